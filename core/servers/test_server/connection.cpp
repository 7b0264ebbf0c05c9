#include "core/servers/test_server/connection.h"

#include <array>
#include <chrono>
#include <ctime>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/servers/test_server/router.h"
#include "core/util/json_text.h"
#include "core/servers/test_server/websocket.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
//! Largest request head: 8 KiB at first, growing to this for one head.
constexpr std::uint32_t kHeaderLimit = 417792;
//! Request bodies are read whole (only the GraphQL endpoint looks at them); beyond
//! this the request is refused and the connection closed.
constexpr std::uint64_t kBodyLimit = 16u << 20;

std::string http_date() {
  thread_local std::time_t cached_at = 0;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cached_at) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached.assign(text, n);
    cached_at = now;
  }
  return cached;
}

asio::awaitable<bool> write_fixed(tcp::socket& socket, DebugResponse& response, bool head) {
  // 1xx, 204 and 304 answers never carry a body (HTTP forbids it, and the serializer
  // refuses one); an asked-for 1xx is the last answer on its connection, since a client
  // reads it as an interim answer and would otherwise wait for a final one.
  const unsigned status = response.message.result_int();
  if (status < 200 || status == 204 || status == 304) {
    response.message.body().clear();
    if (status < 200) response.message.keep_alive(false);
  }
  response.message.prepare_payload();
  if (head) {
    http::response_serializer<http::string_body> serializer{response.message};
    auto [ec, n] = co_await http::async_write_header(socket, serializer, kTuple);
    co_return !ec;
  }
  auto [ec, n] = co_await http::async_write(socket, response.message, kTuple);
  co_return !ec;
}

// Writes the head, then each chunk as it arrives; ends the producer when the client is
// gone. HTTP/1.0 clients get a body that ends with the connection instead of chunks.
asio::awaitable<bool> write_streamed(tcp::socket& socket, DebugResponse& response, bool head, bool http10) {
  auto& channel = *response.stream;
  auto stop_producer = [&channel] {
    channel.cancel();
    channel.close();
  };
  const bool chunked = !response.content_length && !http10;
  if (response.content_length) response.message.content_length(*response.content_length);
  else if (chunked) response.message.chunked(true);
  http::response_serializer<http::string_body> serializer{response.message};
  auto [hec, hn] = co_await http::async_write_header(socket, serializer, kTuple);
  if (hec || head) {
    stop_producer();
    co_return !hec;
  }
  for (;;) {
    auto [rec, chunk] = co_await channel.async_receive(kTuple);
    if (rec || chunk.empty()) break;
    boost::system::error_code wec;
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
  co_return !http10;
}

//! A read deadline: when it passes, the socket's pending operations are cancelled. It
//! lives beside the connection and runs on the connection's strand.
class ReadDeadline {
 public:
  ReadDeadline(tcp::socket& socket) : state_(std::make_shared<State>(socket)) {}
  ~ReadDeadline() {
    state_->socket = nullptr;
    state_->timer.cancel();
  }
  void arm(std::chrono::milliseconds after) {
    state_->fired = false;
    state_->timer.expires_after(after);
    state_->timer.async_wait([state = state_](boost::system::error_code ec) {
      if (ec || state->socket == nullptr) return;
      state->fired = true;
      boost::system::error_code ignored;
      state->socket->cancel(ignored);
    });
  }
  void disarm() { state_->timer.cancel(); }
  bool fired() const { return state_->fired; }

 private:
  struct State {
    explicit State(tcp::socket& s) : socket(&s), timer(s.get_executor()) {}
    tcp::socket* socket;
    asio::steady_timer timer;
    bool fired = false;
  };
  std::shared_ptr<State> state_;
};

DebugResponse refusal(http::status status, std::string_view message) {
  DebugResponse response =
      json_response(status, dump_compact(nlohmann::ordered_json{{"error", std::string(message)}}));
  response.message.keep_alive(false);
  return response;
}

bool is_parse_error(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

//! The answer to a request head that cannot be served, or none.
std::optional<DebugResponse> refuse_head(const http::request_parser<http::string_body>& parser,
                                         const DebugServerContext& context) {
  const auto& head = parser.get();
  const auto hosts = head.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && head.version() >= 11)) {
    return refusal(http::status::bad_request, "An HTTP/1.1 request must carry exactly one Host header");
  }
  // Web pages are refused before anything is read or generated for them.
  if (auto refused = refuse_foreign_request(head, context.port)) {
    refused->message.keep_alive(false);
    return refused;
  }
  return std::nullopt;
}

//! Writes a refusal, then closes gracefully: what the client still sends is read and
//! dropped for a moment, so that it can read the answer instead of a reset.
asio::awaitable<void> refuse_and_close(tcp::socket& socket, ReadDeadline& deadline, DebugResponse& answer, bool head) {
  deadline.disarm();
  if (!co_await write_fixed(socket, answer, head)) co_return;
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  deadline.arm(std::chrono::milliseconds(500));
  std::array<char, 16384> sink;
  for (std::size_t drained = 0; drained < (1u << 20);) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), kTuple);
    if (ec) break;
    drained += n;
  }
}

}  // namespace

asio::awaitable<void> serve_debug_connection(tcp::socket socket, std::shared_ptr<DebugServerContext> context) {
  // Beyond the cap the connection that has waited longest for a request is closed to
  // make room; a process near its descriptor limit takes no more connections.
  // The close may come from another thread after this connection has ended: it goes
  // through the strand and a pointer that the end of this coroutine clears there.
  auto target = std::make_shared<tcp::socket*>(&socket);
  struct ClearTarget {
    std::shared_ptr<tcp::socket*> target;
    ~ClearTarget() { *target = nullptr; }
  } clear_target{target};
  auto ticket = context->connections->admit(socket.native_handle(), [ex = socket.get_executor(), target] {
    asio::post(ex, [target] {
      if (*target == nullptr) return;
      boost::system::error_code ignored;
      (*target)->close(ignored);
    });
  });
  if (!ticket) co_return;
  const ServerLimits& limits = context->limits;
  ReadDeadline deadline(socket);
  boost::beast::flat_buffer buffer;
  for (;;) {
    ticket->set_waiting(true);
    if (buffer.size() == 0) {
      deadline.arm(limits.idle_timeout);
      auto [ec] = co_await socket.async_wait(tcp::socket::wait_read, kTuple);
      if (ec || deadline.fired() || !socket.is_open()) break;
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    deadline.arm(limits.head_timeout);
    auto [hec, hn] = co_await http::async_read_header(socket, buffer, parser, kTuple);
    if (hec == http::error::header_limit || hec == http::error::buffer_overflow) {
      DebugResponse answer = refusal(http::status::request_header_fields_too_large,
                                     "The request head is larger than the test server reads (408 KiB)");
      co_await refuse_and_close(socket, deadline, answer, false);
      break;
    }
    if (hec && is_parse_error(hec) && !deadline.fired()) {
      DebugResponse answer = refusal(http::status::bad_request, "The request is not valid HTTP/1.1: " + hec.message());
      co_await refuse_and_close(socket, deadline, answer, false);
      break;
    }
    if (hec || deadline.fired()) break;
    ticket->set_waiting(false);
    if (auto refused = refuse_head(parser, *context)) {
      co_await refuse_and_close(socket, deadline, *refused, parser.get().method() == http::verb::head);
      break;
    }
    if (!parser.is_done()) {
      deadline.arm(limits.body_timeout);
      auto [bec, bn] = co_await http::async_read(socket, buffer, parser, kTuple);
      if (bec == http::error::body_limit) {
        DebugResponse answer = refusal(http::status::payload_too_large,
                                       "The request body is larger than the test server reads (16 MiB)");
        co_await refuse_and_close(socket, deadline, answer, false);
        break;
      }
      if (bec && is_parse_error(bec) && !deadline.fired()) {
        DebugResponse answer = refusal(http::status::bad_request, "The request body is not valid: " + bec.message());
        co_await refuse_and_close(socket, deadline, answer, false);
        break;
      }
      if (bec || deadline.fired()) break;
    }
    deadline.disarm();
    DebugRequest request = parser.release();
    const bool head = request.method() == http::verb::head;
    DebugResponse response = co_await debug_server_router(request, *context);
    if (response.upgrade) {
      co_await debug_ws_session(std::move(socket), std::move(request), std::move(*response.upgrade));
      co_return;
    }
    response.message.set(http::field::date, http_date());
    const bool ends_with_close = response.stream && !response.content_length && request.version() == 10;
    response.message.keep_alive(request.keep_alive() && !ends_with_close);
    const bool ok = response.stream ? co_await write_streamed(socket, response, head, request.version() == 10)
                                    : co_await write_fixed(socket, response, head);
    if (!ok || !request.keep_alive()) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace corvanite
