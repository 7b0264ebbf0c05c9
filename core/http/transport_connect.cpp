#include "core/http/transport_connect.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <mutex>

#include "core/http/dns.h"
#include "core/http/outbound_proxy/proxy_tunnel.h"
#include "core/http/tls/tls_trust.h"
#include "core/runtime/deadlines.h"
#include "core/runtime/file_reads.h"
#include "core/runtime/lane_wait.h"

namespace corvanite {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

//! One connection attempt may take this long before the next address is tried.
constexpr auto kConnectAttemptLimit = std::chrono::seconds(10);

}  // namespace

std::vector<std::string> alpn_for_http_version(HttpVersionPreference version) {
  switch (version) {
    case HttpVersionPreference::Http1: return {"http/1.1"};
    case HttpVersionPreference::Http2: return {"h2"};
    case HttpVersionPreference::Auto: break;
  }
  return {"h2", "http/1.1"};
}

namespace {

//! One connection attempt against its limit. The limit cancels the attempt from an io
//! thread, so the socket is touched under the lock, and only until the attempt settles.
struct ConnectAttempt {
  std::mutex mutex;
  tcp::socket* socket = nullptr;  //!< none once the attempt has settled
  bool timed_out = false;
};

//! The outcome of a connection that was under way, once its socket is writable.
boost::system::error_code connect_outcome(tcp::socket& socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return {error, asio::error::get_system_category()};
}

//! Opens a socket and starts its connection before asio holds it. asio watches a socket
//! from the moment it holds it, and a socket that has not started to connect reads as
//! hung up, which would wake an io thread for nothing on every connection. Returns
//! in_progress while the connection is under way, no error once it is made.
boost::system::error_code start_connect(tcp::socket& socket, const tcp::endpoint& endpoint) {
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return {errno, asio::error::get_system_category()};
  const int started = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
  const int error = started == 0 ? 0 : errno;
  if (error != 0 && error != EINPROGRESS) {
    ::close(fd);
    return {error, asio::error::get_system_category()};
  }
  boost::system::error_code ec;
  socket.assign(endpoint.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return ec;
  }
  if (error != EINPROGRESS) return {};
  // A connection to this machine is often made by the time connect returns: then no io
  // thread needs to be woken to learn it.
  pollfd writable{fd, POLLOUT, 0};
  if (::poll(&writable, 1, 0) == 1) return connect_outcome(socket);
  return asio::error::in_progress;
}

}  // namespace

asio::awaitable<Result<TcpConnected>> connect_one_by_one(Runtime& runtime,
                                                        const std::vector<asio::ip::address>& addresses,
                                                        std::uint16_t port, const ConnectEvents& events) {
  const auto executor = co_await asio::this_coro::executor;
  const auto start = std::chrono::steady_clock::now();
  Deadlines& deadlines = deadlines_of(runtime);
  std::vector<std::string> notes;
  for (const auto& address : addresses) {
    const std::string where = socket_address_text(address, port);
    tcp::socket socket(executor);
    const auto limit_at = std::chrono::steady_clock::now() + kConnectAttemptLimit;
    boost::system::error_code ec = start_connect(socket, tcp::endpoint(address, port));
    bool timed_out = false;
    if (ec == asio::error::in_progress) {
      // The limit is kept only while the connection is under way: a connection made
      // when connect returns (the usual case on this machine) costs no limit at all.
      auto attempt = std::make_shared<ConnectAttempt>();
      attempt->socket = &socket;
      const auto kept = deadlines.add(limit_at, [attempt] {
        std::lock_guard lock(attempt->mutex);
        if (!attempt->socket) return;
        attempt->timed_out = true;
        boost::system::error_code ignored;
        attempt->socket->cancel(ignored);
      });
      auto [wait_ec] = co_await socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
      ec = wait_ec ? wait_ec : connect_outcome(socket);
      {
        std::lock_guard lock(attempt->mutex);
        attempt->socket = nullptr;
        timed_out = attempt->timed_out;
      }
      deadlines.cancel(kept);
    }
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      co_return make_error(CoreErrorKind::Cancelled, "The connection attempt was cancelled");
    }
    if (ec && timed_out) {
      if (events) events(fmt::format("{} timed out", where));
      notes.push_back(fmt::format("{}: timed out after {}s", where, kConnectAttemptLimit.count()));
      continue;
    }
    if (ec) {
      if (events) events(fmt::format("{} failed: {}", where, ec.message()));
      notes.push_back(fmt::format("{}: {}", where, ec.message()));
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    co_return TcpConnected{std::move(socket), where, micros_between(start, std::chrono::steady_clock::now())};
  }
  co_return make_error(CoreErrorKind::NetworkError,
                       fmt::format("Could not connect to port {} ({})", port, fmt::join(notes, "; ")));
}

namespace {

//! The configuration from the cache, else built on the file-read lane: a CA bundle or key
//! that is a FIFO, a device or on a hung file system never holds the connection's thread.
asio::awaitable<Result<TlsClientSetup>> tls_client_config(Runtime& runtime, const TlsClientOptions& options) {
  if (auto cached = cached_tls_client_config(options)) co_return std::move(*cached);
  const std::chrono::milliseconds timeout = file_read_timeout(runtime);
  auto build = [options](const std::atomic<bool>&) { return build_tls_client_config(options); };
  auto give_up = [timeout](LaneGiveUp reason) -> Result<TlsClientSetup> {
    if (reason == LaneGiveUp::Cancelled) {
      return make_error(CoreErrorKind::Cancelled, "The connection was cancelled while its TLS files were read");
    }
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Cannot read the TLS files (CA bundle, client certificate, key): {}",
                                  lane_give_up_fault(reason, timeout).text));
  };
  co_return co_await run_on_lane_within(file_read_lane(runtime), timeout, std::move(build), std::move(give_up));
}

}  // namespace

// Not a coroutine: an argument made here would be a temporary of the caller's co_await,
// which GCC 12 destroys twice.
asio::awaitable<Result<TlsConnected>> tls_client_handshake(Runtime& runtime, tcp::socket socket,
                                                          const TlsClientOptions& options, std::string host) {
  return tls_client_handshake(runtime, std::move(socket), options, std::move(host), TlsResumption{});
}

asio::awaitable<Result<TlsConnected>> tls_client_handshake(Runtime& runtime, tcp::socket socket,
                                                          const TlsClientOptions& options, std::string host,
                                                          TlsResumption resumption, TlsPeerReport report) {
  auto setup = co_await tls_client_config(runtime, options);
  if (!setup) co_return std::unexpected(std::move(setup).error());
  auto name = tls_server_name(host);
  if (!name) co_return std::unexpected(std::move(name).error());

  // The SSL object takes its own reference to the context; ours ends with this scope.
  SSL_CTX_up_ref(setup->client_config.get());
  asio::ssl::context context(setup->client_config.get());
  auto stream = std::make_unique<HopStream::Tls>(std::move(socket), context);
  if (!attach_tls_verifier(stream->native_handle(), *setup)) {
    ERR_clear_error();
    co_return make_error(CoreErrorKind::Internal, "TLS setup failed: the connection's verifier could not be attached");
  }
  if (!apply_tls_server_name(stream->native_handle(), *name)) {
    ERR_clear_error();
    co_return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is not a valid TLS server name", host));
  }
  if (resumption.store) {
    SSL* ssl = stream->native_handle();
    // With the check off the handshake never fails on the certificate, whatever the
    // mode; without "peer" OpenSSL also resumes a session whose certificate did not
    // verify. Such a session is kept and offered under the unchecked key only.
    if (options.allow_insecure_tls) SSL_set_verify(ssl, SSL_VERIFY_NONE, SSL_get_verify_callback(ssl));
    // A session OpenSSL will not take leaves a full handshake.
    if (!offer_tls_resumption(ssl, resumption)) ERR_clear_error();
  }
  const auto start = std::chrono::steady_clock::now();
  auto [ec] = co_await stream->async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (ec) {
    // The packed OpenSSL code travels in the error code itself (read here, never from
    // the thread's error queue, which may belong to another handshake by now).
    const bool ssl_error = ec.category() == asio::error::get_ssl_category();
    const unsigned long code = ssl_error ? static_cast<unsigned long>(ec.value()) : 0;
    std::string io_text = ec == asio::ssl::error::stream_truncated ? std::string("unexpected end of stream")
                                                                    : ec.message();
    co_return std::unexpected(tls_handshake_error(code, io_text, *setup->verdict, host));
  }
  TlsConnected out;
  out.handshake_us = micros_between(start, std::chrono::steady_clock::now());
  if (report == TlsPeerReport::Described) {
    out.inspection = inspect_peer_certificates(stream->native_handle(), *setup, host);
  }
  out.stream = std::move(stream);
  co_return out;
}

asio::awaitable<Result<TransportConnection>> connect_transport(Runtime& runtime, std::vector<std::string> alpn_protocols,
                                                               std::string host, HopNetwork network,
                                                               std::string client_cert_passphrase, std::uint16_t port,
                                                               bool use_tls) {
  const std::string target(strip_brackets(host));
  auto proxy_found = proxy_target_from_settings(network.proxy_mode, network.proxy_url);
  if (!proxy_found) co_return std::unexpected(std::move(proxy_found).error());
  const std::optional<ProxyTarget> proxy = std::move(*proxy_found);
  const std::string dial_host = proxy ? proxy->host : target;
  const std::uint16_t dial_port = proxy ? proxy->port : port;

  auto resolved = co_await resolve_target_host(runtime, dial_host, dial_port, network.resolve_overrides,
                                               network.dns_servers);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());
  auto connected = co_await connect_one_by_one(runtime, resolved->addresses, dial_port, {});
  if (!connected) co_return std::unexpected(std::move(connected).error());

  std::uint64_t proxy_us = 0;
  if (proxy) {
    const auto start = std::chrono::steady_clock::now();
    if (proxy->kind == ProxyKind::Http) {
      auto tunnel = co_await http_connect_tunnel(connected->socket, *proxy, target, port);
      if (!tunnel) co_return std::unexpected(std::move(tunnel).error());
    } else {
      auto overridden = match_dns_override(network.resolve_overrides, target, port);
      if (!overridden) co_return std::unexpected(std::move(overridden).error());
      const std::string socks_target = *overridden ? ip_text(**overridden) : target;
      auto tunnel = co_await socks5_connect(connected->socket, *proxy, socks_target, port);
      if (!tunnel) co_return std::unexpected(std::move(tunnel).error());
    }
    proxy_us = micros_between(start, std::chrono::steady_clock::now());
  }

  if (!use_tls) {
    co_return TransportConnection{HopStream(std::move(connected->socket)), connected->socket_address, std::nullopt, {},
                                  micros_between({}, std::chrono::steady_clock::time_point{} + resolved->elapsed),
                                  connected->connect_us, proxy_us, 0};
  }
  TlsClientOptions options{network.ca_bundle_path, network.client_cert_path, network.client_key_path,
                           std::move(client_cert_passphrase), std::move(alpn_protocols), network.allow_insecure_tls};
  auto tls = co_await tls_client_handshake(runtime, std::move(connected->socket), options, target);
  if (!tls) co_return std::unexpected(std::move(tls).error());
  std::vector<std::string> warnings;
  if (!tls->inspection.verified) {
    warnings.push_back(fmt::format("TLS certificate not verified (insecure mode): {}",
                                   tls->inspection.verification_error.value_or("")));
  }
  co_return TransportConnection{HopStream(std::move(tls->stream)), connected->socket_address, std::move(tls->inspection),
                                std::move(warnings),
                                micros_between({}, std::chrono::steady_clock::time_point{} + resolved->elapsed),
                                connected->connect_us, proxy_us, tls->handshake_us};
}

}  // namespace corvanite
