#include "core/proxy/interception.h"

#include <sys/socket.h>

#include <optional>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http.hpp>
#include <fmt/core.h>
#include <openssl/ssl.h>

#include "core/http/dns.h"
#include "core/proxy/own_answers.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_settings.h"
#include "core/proxy/replaying_socket.h"
#include "core/proxy/request_framing.h"
#include "core/proxy/request_handler.h"
#include "core/proxy/request_target.h"
#include "core/proxy/stop_signal.h"
#include "core/proxy/store/exchange_store.h"
#include "core/proxy/upstream.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! The handshake error as the exchange shows it: a client that ends the connection
//! during the handshake reads "tls handshake eof".
std::string intercepted_handshake_error(const boost::system::error_code& ec) {
  if (ec == asio::ssl::error::stream_truncated || ec == asio::error::eof) return "tls handshake eof";
  return ec.message();
}

//! The origin-form path of a request inside the TLS: its target's path and query.
std::string intercepted_path(std::string_view target) {
  const auto read = read_proxy_request_target(target);
  if (!read || read->path_and_query.empty()) return "/";
  return read->path_and_query;
}

//! The refusal of a decrypted request's head, if it gets one: the same answers a plain
//! connection of the proxy gives. None for a head that is served, or that ended
//! otherwise (the client gone, the stop, a malformed head), which closes the connection
//! without an answer.
std::optional<Http1Answer> refused_head(const boost::system::error_code& ec, const Http1RequestParser& parser) {
  if (is_header_field_too_large(ec)) {
    return proxy_error_response(431, kProxyFieldTooLargeText);
  }
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    return proxy_error_response(431, kProxyHeadTooLargeText);
  }
  if (ec) return std::nullopt;
  if (const auto unforwardable = unforwardable_framing(parser.get())) return proxy_error_response(400, *unforwardable);
  return std::nullopt;
}

}  // namespace

std::string refused_certificate_text(std::string_view host, std::string_view error) {
  return fmt::format(
      "The client refused the Corvanite certificate for {} ({}). Trust the Corvanite Root CA on this device, or add "
      "{} to Excluded hosts.",
      host, error, host);
}

asio::awaitable<void> proxy_intercept_tls(InterceptedConnect connect) {
  ProxyServer& server = connect.server;
  const auto started = std::chrono::steady_clock::now();
  // The stream takes its own reference to the context.
  SSL_CTX_up_ref(connect.context.get());
  asio::ssl::context context(connect.context.get());
  InterceptedTlsStream tls(ReplayingSocket(std::move(connect.socket), std::move(connect.first_bytes)), context);
  auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::server, kTuple);
  if (hec) {
    const std::string id = begin_connect_exchange(server, connect.host, connect.port, ip_text(connect.client.address()));
    fail_exchange(server, id, refused_certificate_text(connect.host, intercepted_handshake_error(hec)), started);
    boost::system::error_code ignored;
    tls.lowest_layer().close(ignored);
    co_return;
  }

  // The stop ends every wait on the connection at once; dropped before it closes.
  const int fd = tls.lowest_layer().native_handle();
  ProxyStopSignal::Registration registered;
  if (connect.stop) registered = connect.stop->on_raise([fd] { ::shutdown(fd, SHUT_RDWR); });
  ReadDeadline deadline(tls.next_layer().socket());
  boost::beast::flat_buffer buffer;
  const ProxyForwarding forwarding{server, connect.runtime, connect.stop};
  const std::string client_ip = ip_text(connect.client.address());
  // One request per turn, until the client or the stop ends the connection.
  while (!(connect.stop && connect.stop->is_raised())) {
    Http1RequestParser parser;
    parser.header_limit(kOriginHeadLimit);
    auto [ec, n] = co_await http::async_read_header(tls, buffer, parser, kTuple);
    if (auto refused = refused_head(ec, parser)) {
      refused->set(http::field::date, http_date());
      refused->keep_alive(false);
      refused->prepare_payload();
      // The connection ends after the answer, written or not.
      (void)co_await http::async_write(tls, *refused, kTuple);
      break;
    }
    if (ec) break;
    const ProxyRequestSettings settings =
        co_await proxy_request_settings(server, connect.runtime.blocking_pool(), connect.host);
    ForwardTarget target;
    target.host = connect.host;
    target.scheme = "https";
    target.port = connect.port;
    target.path = intercepted_path(std::string_view(parser.get().target()));
    target.decrypted = true;
    target.capture = settings.capture;
    ProxyClientSide<InterceptedTlsStream> client{tls,           buffer,  deadline, connect.body_timeout,
                                                 connect.client, nullptr, false, client_ip};
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto handled = proxy_handle_request(forwarding, parser, target, std::move(client));
    const Http1Next next = co_await std::move(handled);
    if (next != Http1Next::KeepAlive) break;
  }
  registered.reset();
  boost::system::error_code ignored;
  tls.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
  tls.lowest_layer().close(ignored);
}

}  // namespace corvanite
