/*
 * Answers each parsed request of a connection through the debug router and tells the HTTP/1.x
 * layer whether to keep the connection, close it or forget it. The service's hooks cover refusals,
 * a check on the head and answers given without waiting; serve() takes the requests that go to the
 * router. There the router's response picks the path: a WebSocket session, a body streamed from a
 * channel, or a fixed body. A streamed body is pulled chunk by chunk while its producer pushes
 * into the same channel, so each way out of the writer also stops the producer.
 */
#include "core/demo_servers/test_server/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include "core/runtime/awaitable_tuple.h"
#include "core/servers/http1/answer_writer.h"
#include "core/demo_servers/test_server/router.h"
#include "core/demo_servers/test_server/websocket.h"
#include "core/util/json_text.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {


//! Readies a fixed answer for writing: its date, keep-alive as the request asks, no body
//! where HTTP forbids one, and its length.
void prepare_fixed(const DebugRequest& request, Http1Answer& message) {
  message.set(http::field::date, http_date());
  message.keep_alive(request.keep_alive());
  prepare_answer_payload(message);
}

// Writes the head, then each chunk as it arrives; ends the producer when the client is
// gone. HTTP/1.0 clients get a body that ends with the connection instead of chunks.
asio::awaitable<bool> write_streamed(tcp::socket& socket, DebugResponse& response, bool head, bool http10) {
  auto& channel = *response.stream;
  // cancel() fails a send that is already waiting for room, and close() makes later sends fail at
  // once. Without both, a producer could wait forever on a channel that nobody reads.
  auto stop_producer = [&channel] {
    channel.cancel();
    channel.close();
  };
  // Chunked coding is the fallback for an unknown length and does not exist in HTTP/1.0, where the
  // closing connection marks the end.
  const bool chunked = !response.content_length && !http10;
  if (response.content_length) response.message.content_length(*response.content_length);
  else if (chunked) response.message.chunked(true);
  http::response_serializer<http::string_body> serializer{response.message};
  auto [hec, hn] = co_await http::async_write_header(socket, serializer, kTuple);
  // A HEAD answer stops after the headers, which are the same as for a GET. The producer may
  // already be running, so it is stopped here too.
  if (hec || head) {
    stop_producer();
    co_return !hec;
  }
  for (;;) {
    auto [rec, chunk] = co_await channel.async_receive(kTuple);
    if (rec || chunk.empty()) break;
    boost::system::error_code wec;
    // The chunk lives in the coroutine's frame until the write completes, so the buffer stays
    // valid. Chunked, "hello" goes out as "5", CRLF, "hello", CRLF.
    if (chunked) std::tie(wec, std::ignore) = co_await asio::async_write(socket, http::make_chunk(asio::buffer(chunk)), kTuple);
    else std::tie(wec, std::ignore) = co_await asio::async_write(socket, asio::buffer(chunk), kTuple);
    if (wec) {
      stop_producer();
      co_return false;
    }
  }
  stop_producer();
  if (chunked) {
    auto [ec, n] = co_await asio::async_write(socket, http::make_chunk_last(), kTuple);
    co_return !ec;
  }
  // False for HTTP/1.0 makes serve() close the connection, even when a length was sent.
  co_return !http10;
}

// Refusals end the connection, since part of the refused request may still be unread and would be
// taken for the next one.
Http1Answer refusal_answer(http::status status, std::string_view message) {
  DebugResponse response =
      json_response(status, dump_compact(nlohmann::ordered_json{{"error", std::string(message)}}));
  response.message.keep_alive(false);
  return std::move(response.message);
}

class DebugHttpService final : public Http1Service {
 public:
  explicit DebugHttpService(std::shared_ptr<DebugServerContext> context) : context_(std::move(context)) {}

  // MalformedBody leaves the switch for the last return, which also gives any value without a case
  // an answer. `detail` is used only for the two malformed kinds.
  Http1Answer refusal(Http1Refusal why, std::string_view detail) override {
    switch (why) {
      case Http1Refusal::HeadTooLarge:
        return refusal_answer(http::status::request_header_fields_too_large,
                              "The request head is larger than the test server reads (408 KiB)");
      case Http1Refusal::MalformedHead:
        return refusal_answer(http::status::bad_request, "The request is not valid HTTP/1.1: " + std::string(detail));
      case Http1Refusal::HostNotOne:
        return refusal_answer(http::status::bad_request, "An HTTP/1.1 request must carry exactly one Host header");
      case Http1Refusal::BodyTooLarge:
        return refusal_answer(http::status::payload_too_large,
                              "The request body is larger than the test server reads (16 MiB)");
      case Http1Refusal::MalformedBody:
        break;
    }
    return refusal_answer(http::status::bad_request, "The request body is not valid: " + std::string(detail));
  }

  Http1Answer field_refusal() override {
    return refusal_answer(http::status::request_header_fields_too_large, kHeaderFieldTooLargeText);
  }

  std::optional<Http1Answer> check_head(const Http1Request& head) override {
    // Web pages are refused before anything is read or generated for them.
    if (auto refused = refuse_foreign_request(head, context_->port)) {
      // The body has not been read at this point, so the connection cannot go on to another
      // request.
      refused->message.keep_alive(false);
      return std::move(refused->message);
    }
    return std::nullopt;
  }

  // Runs without suspending, so only answers that need no waiting can come from here. An empty
  // result means that the request still needs an answer.
  std::optional<Http1Answer> answer_at_once(const Http1Request& request) override {
    auto response = debug_server_answer_at_once(request);
    if (!response) return std::nullopt;
    prepare_fixed(request, response->message);
    return std::move(response->message);
  }

  asio::awaitable<Http1Next> serve(Http1Request request, Http1Exchange& exchange) override {
    const bool head = request.method() == http::verb::head;
    DebugResponse response = co_await debug_server_router(request, *context_);
    if (response.upgrade) {
      // The socket and the request are moved into the session, which is awaited to its end.
      // Nothing may use exchange.socket afterwards, and TakenOver tells the caller so.
      co_await debug_ws_session(std::move(exchange.socket), std::move(request), std::move(*response.upgrade),
                                exchange.connection.tasks, context_->deadlines);
      co_return Http1Next::TakenOver;
    }
    bool ok = false;
    if (response.stream) {
      response.message.set(http::field::date, http_date());
      // Version 10 is HTTP/1.0. A 1.0 client that asks for keep-alive but gets a body of unknown
      // length is told "close", and this must be settled before write_streamed sends the headers.
      const bool ends_with_close = !response.content_length && request.version() == 10;
      response.message.keep_alive(request.keep_alive() && !ends_with_close);
      ok = co_await write_streamed(exchange.socket, response, head, request.version() == 10);
    } else {
      prepare_fixed(request, response.message);
      // The writer's result is true on failure, hence the negation.
      ok = !co_await write_http1_answer(exchange.socket, response.message, head, exchange.answer_head);
    }
    co_return ok && response.message.keep_alive() ? Http1Next::KeepAlive : Http1Next::Close;
  }

 private:
  std::shared_ptr<DebugServerContext> context_;
};

}  // namespace

// 417792 is 408 * 1024 and 16u << 20 is 16 MiB. The refusal texts above spell out both sizes, so a
// changed limit needs a changed text.
Http1Options debug_http1_options(const ServerLimits& limits) {
  return Http1Options{.header_limit = 417792,
                      .body_limit = 16u << 20,
                      .host_required_for_http10 = false,
                      .idle_timeout = limits.idle_timeout,
                      .head_timeout = limits.head_timeout,
                      .body_timeout = limits.body_timeout};
}

std::shared_ptr<Http1Service> new_debug_http_service(std::shared_ptr<DebugServerContext> context) {
  return std::make_shared<DebugHttpService>(std::move(context));
}

}  // namespace corvanite
