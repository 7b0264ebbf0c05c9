#include "core/proxy/upstream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <fmt/core.h>

#include "core/http/dns.h"
#include "core/http/tls/tls_inspection.h"
#include "core/http/transport_connect.h"
#include "core/proxy/byte_splice.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_settings.h"
#include "core/proxy/stop_signal.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_deadline.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

//! The one kind the dial task marks a refused device with; every other failure is
//! NetworkError with the system's text.
constexpr CoreErrorKind kOnThisComputerKind = CoreErrorKind::AuthError;

std::uint32_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed.count() <= 0) return 0;
  return saturated_u32(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

//! How a connect started on a non-blocking socket stands: done (`ec` its outcome) or
//! still in progress.
enum class ConnectState { Done, InProgress };

//! Asks the kernel once more how the socket's connect stands: a second connect answers
//! at once that it completed, failed (its error) or is still on its way.
ConnectState connect_again(tcp::socket& socket, const tcp::endpoint& endpoint, boost::system::error_code& ec) {
  ec = {};
  if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
    return ConnectState::Done;
  }
  const int error = errno;
  if (error == EISCONN) return ConnectState::Done;
  if (error == EALREADY || error == EINPROGRESS || error == EINTR) return ConnectState::InProgress;
  ec = boost::system::error_code(error, asio::error::get_system_category());
  return ConnectState::Done;
}

//! Opens `socket` with TCP no-delay on and starts its connect to `endpoint`. Towards this
//! computer the connect has mostly completed (or been refused) by the time the call
//! returns, which one more connect tells without waiting on the socket.
ConnectState start_origin_connect(tcp::socket& socket, const tcp::endpoint& endpoint, boost::system::error_code& ec) {
  socket.open(endpoint.protocol(), ec);
  if (ec) return ConnectState::Done;
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.native_non_blocking(true, ec);
  if (ec) return ConnectState::Done;
  if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
    return ConnectState::Done;
  }
  const int error = errno;
  if (error != EINPROGRESS && error != EINTR) {
    ec = boost::system::error_code(error, asio::error::get_system_category());
    return ConnectState::Done;
  }
  return connect_again(socket, endpoint, ec);
}

//! Bounds the waits of one connect: each ends with the socket writable, its error or a
//! close, and a connect the kernel still calls in progress after that many is a failure.
constexpr int kMaxConnectWaits = 64;

//! Waits until a connect in progress has ended; its outcome. A close of the socket (the
//! time limit) or a cancellation ends the wait with the wait's error.
asio::awaitable<boost::system::error_code> finish_origin_connect(tcp::socket& socket, tcp::endpoint endpoint) {
  boost::system::error_code ec;
  for (int wait = 0; wait < kMaxConnectWaits; ++wait) {
    auto [wait_error] = co_await socket.async_wait(tcp::socket::wait_write, kTuple);
    if (wait_error) co_return wait_error;
    if (connect_again(socket, endpoint, ec) == ConnectState::Done) co_return ec;
  }
  co_return asio::error::timed_out;
}

//! A connect of `socket` to `endpoint` with TCP no-delay on: settled without a wait when
//! the kernel has already settled it, else waited for.
asio::awaitable<boost::system::error_code> connect_origin_socket(tcp::socket& socket, tcp::endpoint endpoint) {
  boost::system::error_code ec;
  if (start_origin_connect(socket, endpoint, ec) == ConnectState::Done) co_return ec;
  auto finishing = finish_origin_connect(socket, endpoint);
  co_return co_await std::move(finishing);
}

//! The socket travels by pointer: the deadline's result must be default-constructible.
asio::awaitable<Result<std::unique_ptr<tcp::socket>>> dial_origin_task(Runtime& runtime, asio::any_io_executor executor,
                                                      std::string host, std::uint16_t port,
                                                      bool client_on_this_computer) {
  std::vector<HopDnsOverride> no_overrides;
  std::vector<std::string> system_servers;
  auto resolving = resolve_target_host(runtime, host, port, std::move(no_overrides), std::move(system_servers));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());
  if (!client_on_this_computer) {
    for (const auto& address : resolved->addresses) {
      if (is_this_computer_only_address(address)) co_return make_error(kOnThisComputerKind, "");
    }
  }
  boost::system::error_code last = asio::error::host_not_found;
  for (const auto& address : resolved->addresses) {
    auto socket = std::make_unique<tcp::socket>(executor);
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto connecting = connect_origin_socket(*socket, tcp::endpoint(address, port));
    const boost::system::error_code ec = co_await std::move(connecting);
    if (!ec) co_return std::move(socket);
    last = ec;
  }
  co_return make_error(CoreErrorKind::NetworkError, last.message());
}

//! The host as the proxy's texts show it with a port: an IPv6 literal in brackets.
std::string host_and_port(std::string_view host, std::uint16_t port) {
  const bool bare_ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  return bare_ipv6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

bool is_visible_ascii_or_tab(std::string_view text) {
  for (const unsigned char c : text) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

bool is_header_token(std::string_view text) {
  if (text.empty()) return false;
  for (const unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool ok = alnum || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

//! What an IP literal's connect and its timer share: the timer closes the socket when it
//! passes first, and finds none once the connect has ended.
struct LiteralDialWatch {
  tcp::socket* socket = nullptr;
  bool expired = false;
};

//! What a TLS handshake with an origin and its timer share: the socket's number while the
//! handshake may still use it (-1 after), and whether the timer cut it.
struct HandshakeWatch {
  int fd = -1;
  bool expired = false;
};

//! Clears the watch's socket when the dial ends, however it ends.
struct LiteralDialEnd {
  std::shared_ptr<LiteralDialWatch> watch;
  ~LiteralDialEnd() { watch->socket = nullptr; }
};

}  // namespace

bool is_this_computer_only_address(const asio::ip::address& address) {
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return is_this_computer_only_address(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
    return v6.is_loopback() || v6.is_unspecified() || v6.is_link_local();
  }
  const auto bytes = address.to_v4().to_bytes();
  return bytes[0] == 127 || address.to_v4().is_unspecified() || (bytes[0] == 169 && bytes[1] == 254);
}

std::string on_this_computer_text(std::string_view host, std::uint16_t port) {
  return fmt::format("{} is on this computer; other devices may not reach it through the proxy",
                     host_and_port(host, port));
}

namespace {

//! The dial of an IP literal, which needs no resolver: its one connect on `executor` (the
//! connection's strand, where the timer's handler runs too) under a timer of its own.
asio::awaitable<std::expected<tcp::socket, OriginDialError>> dial_ip_literal(const asio::any_io_executor& executor,
                                                                            const asio::ip::address& address,
                                                                            std::uint16_t port,
                                                                            bool client_on_this_computer,
                                                                            std::chrono::milliseconds limit) {
  if (!client_on_this_computer && is_this_computer_only_address(address)) {
    co_return std::unexpected(OriginDialError{OriginDialFailure::OnThisComputer, {}});
  }
  tcp::socket socket(executor);
  const tcp::endpoint endpoint(address, port);
  boost::system::error_code ec;
  // Settled at once (mostly so towards this computer): no timer is needed.
  if (start_origin_connect(socket, endpoint, ec) == ConnectState::Done) {
    if (ec) co_return std::unexpected(OriginDialError{OriginDialFailure::Failed, ec.message()});
    co_return std::move(socket);
  }
  auto watch = std::make_shared<LiteralDialWatch>();
  watch->socket = &socket;
  const LiteralDialEnd ends{watch};
  asio::steady_timer timer(executor, limit);
  timer.async_wait([watch](const boost::system::error_code& ec) {
    if (ec || !watch->socket) return;
    watch->expired = true;
    boost::system::error_code ignored;
    watch->socket->close(ignored);
  });
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  auto finishing = finish_origin_connect(socket, endpoint);
  ec = co_await std::move(finishing);
  watch->socket = nullptr;
  timer.cancel();
  if (watch->expired) co_return std::unexpected(OriginDialError{OriginDialFailure::TimedOut, {}});
  if (ec) co_return std::unexpected(OriginDialError{OriginDialFailure::Failed, ec.message()});
  co_return std::move(socket);
}

}  // namespace

asio::awaitable<std::expected<tcp::socket, OriginDialError>> dial_origin(Runtime& runtime,
                                                                        const asio::any_io_executor& executor,
                                                                        std::string host, std::uint16_t port,
                                                                        bool client_on_this_computer,
                                                                        std::chrono::milliseconds limit) {
  if (const auto literal = parse_ip_literal(strip_brackets(host))) {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto dialing = dial_ip_literal(executor, *literal, port, client_on_this_computer, limit);
    co_return co_await std::move(dialing);
  }
  // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
  auto dial = dial_origin_task(runtime, executor, std::move(host), port, client_on_this_computer);
  std::string failure_text = "the connect failed";
  auto dialed = co_await await_task_with_deadline(runtime, std::move(dial), static_cast<std::uint32_t>(limit.count()),
                                                  std::move(failure_text));
  if (!dialed) co_return std::unexpected(OriginDialError{OriginDialFailure::TimedOut, {}});
  if (!*dialed) {
    const CoreError& error = dialed->error();
    if (error.kind == kOnThisComputerKind) co_return std::unexpected(OriginDialError{OriginDialFailure::OnThisComputer, {}});
    co_return std::unexpected(OriginDialError{OriginDialFailure::Failed, error.message});
  }
  co_return std::move(*dialed->value());
}

Http1Client open_http1_client(HopStream stream) { return Http1Client{std::move(stream), {}}; }

asio::awaitable<std::expected<UpstreamConnection, UpstreamFailure>> connect_upstream(ProxyServer& server,
                                                                                    Runtime& runtime,
                                                                                    std::string_view scheme,
                                                                                    std::string host,
                                                                                    std::uint16_t port,
                                                                                    bool client_on_this_computer) {
  const auto start = std::chrono::steady_clock::now();
  const auto executor = co_await asio::this_coro::executor;
  auto dialed = co_await dial_origin(runtime, executor, host, port, client_on_this_computer, server.origin_limit.load());
  if (!dialed) {
    switch (dialed.error().kind) {
      case OriginDialFailure::TimedOut:
        co_return std::unexpected(UpstreamFailure{502, fmt::format("timed out connecting to {}:{}", host, port)});
      case OriginDialFailure::OnThisComputer:
        co_return std::unexpected(UpstreamFailure{403, on_this_computer_text(host, port)});
      case OriginDialFailure::Failed:
        break;
    }
    co_return std::unexpected(
        UpstreamFailure{502, fmt::format("could not connect to {}:{}: {}", host, port, dialed.error().detail)});
  }
  UpstreamConnection connection{open_http1_client(HopStream(std::move(*dialed))), whole_ms_since(start), {}};
  if (scheme != "https") co_return connection;

  const ProxyRequestSettings settings = co_await proxy_request_settings(server, runtime.blocking_pool(), host);
  TlsClientOptions options;
  options.alpn_protocols = {"http/1.1"};
  options.allow_insecure_tls = settings.upstream_insecure;
  const auto tls_start = std::chrono::steady_clock::now();
  tcp::socket socket = std::move(connection.client.stream.lowest_layer());
  // Each request still gets a connection of its own; its handshake resumes the last
  // session with the same origin under the same certificate check.
  TlsResumption resumption{server.origin_tls_sessions,
                           fmt::format("{}|{}|{}", host, port, settings.upstream_insecure ? "unchecked" : "checked")};
  // The handshake runs here, on the connection's strand, under a timer of its own: when
  // the limit passes first, the socket is cut, which ends the handshake's wait at once.
  auto watch = std::make_shared<HandshakeWatch>();
  watch->fd = socket.native_handle();
  asio::steady_timer timer(executor, server.origin_limit.load());
  timer.async_wait([watch](const boost::system::error_code& ec) {
    if (ec || watch->fd < 0) return;
    watch->expired = true;
    ::shutdown(watch->fd, SHUT_RDWR);
  });
  Result<TlsConnected> shaken = make_error(CoreErrorKind::Internal, "the TLS handshake failed");
  try {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    // The exchange shows nothing of the origin's certificates: none is described.
    auto handshake = tls_client_handshake(runtime, std::move(socket), options, host, std::move(resumption),
                                          TlsPeerReport::Skipped);
    shaken = co_await std::move(handshake);
  } catch (...) {
    // An unexpected failure of the handshake's code is the one Internal text above.
  }
  // A failed handshake has closed its socket by now: the timer must not touch the number.
  watch->fd = -1;
  timer.cancel();
  if (watch->expired) co_return std::unexpected(UpstreamFailure{502, fmt::format("TLS handshake with {} timed out", host)});
  if (!shaken) {
    const CoreError& error = shaken.error();
    // The server name's refusal is a text of its own, without the kind's phrase.
    if (error.kind == CoreErrorKind::InvalidConfig && error.message.ends_with("is not a valid TLS server name")) {
      co_return std::unexpected(UpstreamFailure{502, error.message});
    }
    co_return std::unexpected(UpstreamFailure{502, origin_tls_failure_text(error)});
  }
  connection.client = open_http1_client(HopStream(std::move(shaken->stream)));
  connection.tls_ms = whole_ms_since(tls_start);
  co_return connection;
}

std::string origin_tls_failure_text(const CoreError& error) {
  constexpr std::string_view kProxyTrustHint =
      "Turn on \"Accept invalid server certificates\" in the Capture Proxy sidebar to forward to it anyway";
  // Every refusal of the certificate check begins so; the other failures have no switch.
  if (error.kind != CoreErrorKind::TlsError || !error.message.starts_with("TLS certificate ")) return error.display();
  CoreError named = error;
  std::string& text = named.message;
  if (const auto at = text.find(kSendRoadTrustHint); at != std::string::npos) {
    text.replace(at, kSendRoadTrustHint.size(), kProxyTrustHint);
  } else {
    // Before the host the handshake names at the end ("… [api.test]").
    const auto host = text.ends_with(']') ? text.rfind(" [") : std::string::npos;
    text.insert(host == std::string::npos ? text.size() : host, fmt::format(". {}", kProxyTrustHint));
  }
  return named.display();
}

namespace {

//! The hop-by-hop headers that always go, whatever Connection lists.
constexpr std::string_view kHopByHopNames[] = {"connection", "proxy-connection", "keep-alive",
                                               "proxy-authenticate", "proxy-authorization", "te",
                                               "trailer", "transfer-encoding", "upgrade"};

//! The names the Connection headers of `headers` list (lower case, values of visible
//! ASCII and tabs only), without "close", "keep-alive", "upgrade" and empty tokens.
std::vector<std::string> names_connection_lists(const http::fields& headers) {
  std::vector<std::string> listed;
  // A head's few fields in their order, each already named by the parser: a walk costs
  // less than the set's look-up by name.
  for (const auto& field : headers) {
    if (field.name() != http::field::connection) continue;
    const std::string_view value(field.value().data(), field.value().size());
    if (!is_visible_ascii_or_tab(value)) continue;
    for (std::string_view rest = value; !rest.empty();) {
      const auto comma = rest.find(',');
      const std::string token = ascii_lower(trim_ascii_whitespace(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (token.empty() || token == "close" || token == "keep-alive" || token == "upgrade") continue;
      listed.push_back(token);
    }
  }
  return listed;
}

//! The first Upgrade value, when there is one.
std::optional<std::string> first_upgrade_value(const http::fields& headers) {
  const auto found = headers.find(http::field::upgrade);
  if (found == headers.end()) return std::nullopt;
  return std::string(found->value());
}

}  // namespace

void strip_hop_by_hop_headers(http::fields& headers, bool keep_upgrade) {
  const std::vector<std::string> listed = names_connection_lists(headers);
  const std::optional<std::string> upgrade = first_upgrade_value(headers);
  for (const std::string_view name : kHopByHopNames) headers.erase(name);
  for (const std::string& name : listed) {
    if (is_header_token(name)) headers.erase(name);
  }
  if (keep_upgrade && upgrade) {
    headers.insert("upgrade", *upgrade);
    headers.insert("connection", "upgrade");
  }
}

http::fields forwarded_head_fields(const http::fields& head, bool keep_upgrade) {
  std::vector<std::string> listed = names_connection_lists(head);
  std::erase_if(listed, [](const std::string& name) { return !is_header_token(name); });
  const std::optional<std::string> upgrade = keep_upgrade ? first_upgrade_value(head) : std::nullopt;
  http::fields forwarded;
  std::string lowered;
  for (const auto& field : head) {
    lowered.assign(field.name_string().data(), field.name_string().size());
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto named = [&lowered](std::string_view name) { return name == lowered; };
    if (std::ranges::any_of(kHopByHopNames, named) || std::ranges::any_of(listed, named)) continue;
    // The parser has already told which known field the name is: no second look-up.
    forwarded.insert(field.name(), lowered, field.value());
  }
  if (upgrade) {
    forwarded.insert("upgrade", *upgrade);
    forwarded.insert("connection", "upgrade");
  }
  return forwarded;
}

http::fields lower_case_header_names(const http::fields& headers) {
  http::fields lowered;
  for (const auto& field : headers) {
    lowered.insert(ascii_lower(std::string_view(field.name_string().data(), field.name_string().size())),
                   field.value());
  }
  return lowered;
}

asio::awaitable<void> proxy_splice_upgrade(HopStream client, std::string client_first, HopStream origin,
                                           std::string origin_first, std::shared_ptr<ProxyStopSignal> stop) {
  SpliceEnds ends{std::move(client), std::move(origin), std::move(client_first), std::move(origin_first)};
  (void)co_await splice_both_ways(std::move(ends), std::move(stop));
}

asio::awaitable<void> proxy_splice_upgrade(InterceptedTlsStream& client, std::string client_first, HopStream origin,
                                           std::string origin_first, std::shared_ptr<ProxyStopSignal> stop) {
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  auto splicing = splice_both_ways(client, std::move(client_first), std::move(origin), std::move(origin_first),
                                   std::move(stop));
  (void)co_await std::move(splicing);
}

}  // namespace corvanite
