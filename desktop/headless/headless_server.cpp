/*
 * Turns one loopback port into both a static page server and the entrance to the command bridge.
 * `start` builds a single shared `Impl`, which holds the settings and is also the HTTP service,
 * and hands it to a `LocalServer` slot that drives the connections. A request's Host is judged in
 * `check_head`; `serve` then sends an upgrade to the bridge session and anything else to the asset
 * table. The token and the port live in `Impl` and are read by the checks, so both are set before
 * a connection handler exists.
 */
#include "desktop/headless/headless_server.h"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <fmt/core.h>
#include <openssl/crypto.h>

#include "core/servers/http1/http1_connection.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/servers/local_server.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "desktop/headless/bridge_session.h"
#include "desktop/shell/page_policy.h"

namespace corvanite::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

//! The page needs a handful of connections (its files and one WebSocket); the cap keeps
//! a flood of idle sockets from taking the process's descriptors.
constexpr ServerLimits kHeadlessLimits{.max_connections = 256,
                                       .idle_timeout = std::chrono::seconds(60),
                                       .head_timeout = std::chrono::seconds(30),
                                       .body_timeout = std::chrono::seconds(30)};

}  // namespace

namespace {

// Closes the connection after the answer. `prepare_payload` works out Content-Length from the
// body, so it has to come after the body is set.
Http1Answer plain_response(unsigned version, http::status status, std::string_view text) {
  Http1Answer res{status, version};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.body() = text;
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

}  // namespace

struct HeadlessServer::Impl : Http1Service {
  CallRouter router;
  BridgeTimeouts bridge_timeouts;
  std::shared_ptr<const AssetTable> assets;
  std::string token;
  // Stays 0 until the slot calls `make_service`; the Host and Origin checks, the page headers and
  // `url()` all read it.
  std::uint16_t port = 0;

  // The match is exact, port included: with port 8080, "localhost:8080" passes, while "localhost",
  // "localhost:8081" and an empty Host do not.
  bool host_allowed(std::string_view host) const {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }
  bool origin_allowed(std::string_view origin) const {
    return origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port);
  }
  //! The offered subprotocol that carries the right token, or empty.
  std::string token_protocol(std::string_view offered) const {
    const std::string expected = std::string(kTokenProtocolPrefix) + token;
    std::size_t start = 0;
    // For "a, corvanite.T" the first item is "a" and `start` becomes 2; the second is trimmed to
    // "corvanite.T", and with no comma left `end` is the size, 14. `start` is then 15, which ends
    // the loop. An empty offer gets one pass with an empty item, which cannot match because
    // `expected` has at least the prefix.
    while (start <= offered.size()) {
      auto end = offered.find(',', start);
      if (end == std::string_view::npos) end = offered.size();
      auto item = offered.substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      // The sizes are compared first because `CRYPTO_memcmp` reads `expected.size()` bytes from
      // both sides. Its running time does not depend on where the bytes differ, so timing does not
      // tell how much of a guess was right.
      if (item.size() == expected.size() && CRYPTO_memcmp(item.data(), expected.data(), expected.size()) == 0)
        return expected;
      start = end + 1;
    }
    return {};
  }

  // No request is passed in whose version could be echoed, so these answers state HTTP/1.1 (11).
  Http1Answer refusal(Http1Refusal why, std::string_view) override {
    switch (why) {
      case Http1Refusal::HeadTooLarge:
        return plain_response(11, http::status::request_header_fields_too_large, "Request Header Fields Too Large");
      case Http1Refusal::BodyTooLarge:
        return plain_response(11, http::status::payload_too_large, "Payload Too Large");
      case Http1Refusal::MalformedHead:
      case Http1Refusal::HostNotOne:
      case Http1Refusal::MalformedBody:
        break;
    }
    return plain_response(11, http::status::bad_request, "Bad Request");
  }

  //! The Host must be this server's loopback address (no DNS rebinding).
  std::optional<Http1Answer> check_head(const Http1Request& head) override {
    // `serve` does not look at Host itself and relies on this check; `nullopt` lets the request go
    // on.
    if (!host_allowed(head[http::field::host])) return plain_response(head.version(), http::status::forbidden, "Forbidden");
    return std::nullopt;
  }

  asio::awaitable<Http1Next> serve(Http1Request req, Http1Exchange& exchange) override;
};

namespace {

//! Writes an answer within the head deadline (a page that stops reading is let go).
template <class Message>
asio::awaitable<bool> write_answer(Http1Exchange& exchange, Message& message) {
  exchange.deadline.arm(kHeadlessLimits.head_timeout);
  auto [ec, n] = co_await http::async_write(exchange.socket, message, kTuple);
  exchange.deadline.disarm();
  // A deadline that fired counts as failure even if the write reported no error, so the caller
  // does not reuse the connection.
  co_return !ec && !exchange.deadline.fired();
}

}  // namespace

asio::awaitable<Http1Next> HeadlessServer::Impl::serve(Http1Request req, Http1Exchange& exchange) {
  if (websocket::is_upgrade(req)) {
    std::string protocol = token_protocol(req[http::field::sec_websocket_protocol]);
    // The target must be exactly "/ipc", so a query string is refused too, and a missing Origin
    // reads as empty and fails. One answer covers all three conditions and does not say which one
    // failed.
    if (req.target() != "/ipc" || !origin_allowed(req[http::field::origin]) || protocol.empty()) {
      auto answer = plain_response(req.version(), http::status::forbidden, "Forbidden");
      co_await write_answer(exchange, answer);
      co_return Http1Next::Close;
    }
    // The session takes `req` by reference; it stays valid because this coroutine's frame owns the
    // request and is suspended until the session ends.
    co_await serve_bridge_session(req, exchange, std::move(protocol), router, bridge_timeouts);
    co_return Http1Next::TakenOver;
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    auto answer = plain_response(req.version(), http::status::method_not_allowed, "Method Not Allowed");
    co_await write_answer(exchange, answer);
    co_return Http1Next::Close;
  }
  PageResponse page = answer_page_request(*assets, std::string_view(req.target().data(), req.target().size()));
  http::response<http::vector_body<std::uint8_t>> res{static_cast<http::status>(page.status), req.version()};
  res.set(http::field::content_type, page.content_type);
  res.set(http::field::cache_control, "no-cache");
  // The page's WebSocket is named for both loopback spellings of this server.
  const std::string bridge_sources = fmt::format("ws://127.0.0.1:{} ws://localhost:{}", port, port);
  // The headers are computed from `page.body`, so this must run before the body is moved out
  // below.
  for (const auto& [name, value] : page_security_headers(page.body, page.content_type, bridge_sources)) {
    res.set(name, value);
  }
  res.keep_alive(req.keep_alive());
  if (req.method() == http::verb::get) res.body() = std::move(page.body);
  res.prepare_payload();
  // A HEAD answer has an empty body, for which `prepare_payload` sets a length of 0. This puts
  // back the size a GET would report, say 1200 for a 1200-byte page. It can read `page.body`
  // because only GET moves it away.
  if (req.method() == http::verb::head) res.content_length(page.body.size());
  if (!co_await write_answer(exchange, res)) co_return Http1Next::Close;
  co_return res.keep_alive() ? Http1Next::KeepAlive : Http1Next::Close;
}

Result<std::string> new_launch_token() {
  // Hex digits contain no comma or space, so the token survives the splitting and trimming in
  // `token_protocol` and needs no escaping in the URL.
  auto bytes = secure_random_bytes(32);
  if (!bytes) return make_error(CoreErrorKind::Internal, "The system's random source gave no launch token");
  return hex_encode(*bytes);
}

Result<std::unique_ptr<HeadlessServer>> HeadlessServer::start(Runtime& runtime, CallRouter router,
                                                               std::shared_ptr<const AssetTable> assets,
                                                               std::uint16_t port, BridgeTimeouts bridge_timeouts) {
  // Shared between the returned server and the slot's connection handler, so neither depends on
  // the other to keep it alive.
  auto impl = std::make_shared<Impl>();
  impl->router = std::move(router);
  impl->bridge_timeouts = bridge_timeouts;
  impl->assets = std::move(assets);
  // Without a token this returns before anything listens.
  impl->token = CORV_TRY(new_launch_token());
  LocalServerSpec spec;
  spec.id = "headless-bridge";
  spec.name = "Headless Bridge";
  spec.port = port;
  spec.limits = kHeadlessLimits;
  spec.bind_failure.address_in_use = "Cannot listen on {addr}: {err}";
  spec.bind_failure.other = spec.bind_failure.address_in_use;
  spec.refusal_answer =
      busy_answer_text("text/plain; charset=utf-8", "Service Unavailable", BusyAnswerNames::LowerCase);
  spec.make_service = [impl](const ServerStart& start) -> Result<ConnectionHandler> {
    impl->port = start.port;
    return http1_connection_handler(impl, Http1Options{.header_limit = 8192,
                                                       .body_limit = 64 * 1024,
                                                       .host_required_for_http10 = true,
                                                       .idle_timeout = start.limits.idle_timeout,
                                                       .head_timeout = start.limits.head_timeout,
                                                       .body_timeout = start.limits.body_timeout});
  };
  // The runtime outlives the server (its owner says so): the slot does not own it.
  auto slot = std::make_shared<LocalServer>(std::shared_ptr<Runtime>(std::shared_ptr<Runtime>(), &runtime), std::move(spec));
  // On failure the error is returned and no `HeadlessServer` is made; the local `impl` and `slot`
  // references are released.
  CORV_TRY(slot->start());
  return std::unique_ptr<HeadlessServer>(new HeadlessServer(std::move(impl), std::move(slot)));
}

// Repeats harmlessly after an explicit `stop()`.
HeadlessServer::~HeadlessServer() { stop(); }

std::uint16_t HeadlessServer::port() const { return impl_->port; }
const std::string& HeadlessServer::token() const { return impl_->token; }
// The token sits in the fragment, which browsers keep to themselves, so it is not part of the page
// request.
std::string HeadlessServer::url() const { return fmt::format("http://127.0.0.1:{}/#token={}", impl_->port, impl_->token); }

void HeadlessServer::stop() { slot_->stop(); }

}  // namespace corvanite::desktop
