#include "core/webhook/receiver_service.h"

#include <chrono>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>

#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/task_group.h"
#include "core/webhook/capture.h"
#include "core/webhook/json_answer.h"
#include "core/webhook/receiver.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! The body bytes one request holds, counted against the receiver's bound while it lives.
class HeldBodyBytes {
 public:
  HeldBodyBytes() = default;
  HeldBodyBytes(const HeldBodyBytes&) = delete;
  HeldBodyBytes& operator=(const HeldBodyBytes&) = delete;
  ~HeldBodyBytes() { release(); }

  //! Counts `bytes` for this request (after letting go of the last one's); false, and
  //! nothing counted, when that would pass the bound.
  bool take(WebhookServer& server, std::uint64_t bytes) {
    release();
    const std::uint64_t limit = server.limits.held_body_bytes;
    const std::uint64_t queued = server.queued_hit_bytes.load(std::memory_order_relaxed);
    std::uint64_t held = server.held_body_bytes.load(std::memory_order_relaxed);
    do {
      if (bytes > limit || queued > limit - bytes || held > limit - bytes - queued) return false;
    } while (!server.held_body_bytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    server_ = &server;
    bytes_ = bytes;
    return true;
  }

  void release() {
    if (server_ != nullptr) server_->held_body_bytes.fetch_sub(bytes_, std::memory_order_relaxed);
    server_ = nullptr;
    bytes_ = 0;
  }

 private:
  WebhookServer* server_ = nullptr;
  std::uint64_t bytes_ = 0;
};

//! The body bytes a head announces: its Content-Length, or the whole limit for a chunked
//! body (its length is known only once it is read).
std::uint64_t announced_body_bytes(const Http1Request& head) {
  if (head.chunked()) return kWebhookBodyLimit;
  const auto length = head.find(http::field::content_length);
  if (length == head.end()) return 0;
  std::uint64_t value = 0;
  for (char c : length->value()) {
    if (c < '0' || c > '9' || value > kWebhookBodyLimit) return kWebhookBodyLimit;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::min(value, kWebhookBodyLimit);
}

bool has_body_coming(const Http1Request& head) {
  return head.chunked() || announced_body_bytes(head) > 0;
}

//! One connection's service: it keeps the request's start time and its held body bytes
//! from the head to the answer.
class WebhookConnectionService final : public Http1Service {
 public:
  WebhookConnectionService(std::shared_ptr<WebhookServer> server, asio::ip::address client)
      : server_(std::move(server)), client_(std::move(client)) {}

  Http1Answer refusal(Http1Refusal why, std::string_view detail) override {
    held_.release();
    Http1Answer answer = [&] {
      switch (why) {
        case Http1Refusal::BodyTooLarge: return body_too_large_answer();
        case Http1Refusal::MalformedBody: return unreadable_body_answer(detail);
        case Http1Refusal::HeadTooLarge:
          return json_refusal(431, "The request head is too large");
        case Http1Refusal::HostNotOne:
          return json_refusal(400, "An HTTP/1.1 request needs exactly one Host header");
        case Http1Refusal::MalformedHead: break;
      }
      return json_refusal(400, "Could not read the request: " + std::string(detail));
    }();
    answer.keep_alive(false);
    return answer;
  }

  std::optional<Http1Answer> check_head(const Http1Request& head) override {
    started_ = std::chrono::steady_clock::now();
    const std::string_view target(head.target().data(), head.target().size());
    const WebhookRoute route = route_webhook_path(split_request_target(target).first);
    // A body for an inbox that is not there is not read: the connection ends after the 404.
    if (route.kind == WebhookRouteKind::Capture && has_body_coming(head) &&
        !webhook_inbox_exists(*server_, route.inbox_id)) {
      return unknown_inbox_answer(route.inbox_id);
    }
    if (!held_.take(*server_, announced_body_bytes(head))) return receiver_busy_answer();
    return std::nullopt;
  }

  asio::awaitable<Http1Next> serve(Http1Request request, Http1Exchange& exchange) override {
    const WebhookRequestTimes times{started_, std::chrono::steady_clock::now()};
    WebhookReply reply = webhook_handle_request(*server_, request, client_, times);
    // The request's bytes are let go of before the wait: the hit keeps its own share.
    const bool keep_alive = request.keep_alive() && reply.answer.keep_alive();
    const bool head_only = request.method() == http::verb::head;
    request = {};
    held_.release();
    if (reply.delay.count() > 0) {
      if (co_await task_cancelled()) co_return Http1Next::Close;  // a stop between two steps
      asio::steady_timer timer(exchange.socket.get_executor(), reply.delay);
      auto [ec] = co_await timer.async_wait(kTuple);
      if (ec) co_return Http1Next::Close;
    }
    reply.answer.keep_alive(keep_alive);
    // The answer goes out in a plain call when the socket takes it whole (the usual case):
    // only what it leaves is awaited.
    Http1AnswerWrite write = start_http1_answer(exchange.socket, reply.answer, head_only, exchange.answer_head);
    bool failed = static_cast<bool>(write.error);
    if (write.pending()) failed = static_cast<bool>(co_await finish_http1_answer(exchange.socket, write));
    co_return failed || !keep_alive ? Http1Next::Close : Http1Next::KeepAlive;
  }

 private:
  static Http1Answer json_refusal(unsigned status, std::string message) {
    return json_response(status, nlohmann::ordered_json{{"error", std::move(message)}});
  }

  std::shared_ptr<WebhookServer> server_;
  asio::ip::address client_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  HeldBodyBytes held_;
};

}  // namespace

Http1Options webhook_http1_options(const ServerLimits& limits) {
  Http1Options options;
  options.body_limit = kWebhookBodyLimit;
  options.idle_timeout = limits.idle_timeout;
  options.head_timeout = limits.head_timeout;
  options.body_timeout = limits.body_timeout;
  options.continue_expected_bodies = true;
  return options;
}

asio::awaitable<void> serve_webhook_connection(tcp::socket socket, ServerConnection connection,
                                               std::shared_ptr<WebhookServer> server, Http1Options options) {
  boost::system::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) co_return;
  auto service = std::make_shared<WebhookConnectionService>(std::move(server), peer.address());
  co_await serve_http1_connection(std::move(socket), connection, std::move(service), options);
}

}  // namespace corvanite
