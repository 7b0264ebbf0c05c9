#pragma once
// The HTTP/1.x connection loop over any stream (http1_connection.h): a TCP socket in the
// product, an in-memory stream in a test. What the loop asks of a stream is what it asks
// of a TCP socket: its asynchronous reads and writes and executor, `cancel(ec)`,
// `shutdown(shutdown_send, ec)` and `is_open()`, and a `start_http1_answer` and
// `finish_http1_answer` that take the stream (answer_writer.h has the socket's; another
// stream's come from its own namespace). Asio-heavy: include only where a loop is built.

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http.hpp>

#include "core/runtime/awaitable_tuple.h"
#include "core/servers/http1/answer_writer.h"
#include "core/servers/http1/http1_connection.h"
#include "core/util/text.h"

namespace corvanite {

namespace http1_loop {

//! Bytes asked of the stream per read at most, as the HTTP reads ask.
inline constexpr std::size_t kReadSize = 65536;
//! What a connection's read buffer holds from its start. A read asks for the buffer's
//! free room (512 bytes at the least), so that an empty buffer would take a request of a
//! few KiB, its head and body, in 512-byte reads: one system call and one pass of the
//! read's handlers each.
inline constexpr std::size_t kConnectionBufferBytes = 8192;

//! A head or body the parser refused (as opposed to a closed or timed-out connection).
bool is_parse_error(const boost::system::error_code& ec);

//! An HTTP/1.1 request that waits for "100 Continue" before it sends its body.
bool expects_continue(const http::request_header<>& head);

}  // namespace http1_loop

template <class Stream>
struct BasicReadDeadline<Stream>::State {
  using Timer = boost::asio::steady_timer;
  explicit State(Stream& s) : socket(&s), timer(s.get_executor()) {}
  //! Waits until the due time; once the timer has come to it, the deadline fires. A wait
  //! that ends before the due time (the due time moved later meanwhile) starts again.
  void wait(std::shared_ptr<State> self) {
    waiting = true;
    timer.expires_at(due);
    timer.async_wait([self = std::move(self)](boost::system::error_code ec) {
      // Aborted: the wait was replaced by an earlier one, or the deadline went away.
      if (ec == boost::asio::error::operation_aborted) return;
      self->waiting = false;
      if (self->socket == nullptr || self->due == kNever) return;
      if (Timer::clock_type::now() < self->due) {
        self->wait(self);
        return;
      }
      self->due = kNever;
      self->fired = true;
      boost::system::error_code ignored;
      self->socket->cancel(ignored);
    });
  }
  static constexpr auto kNever = Timer::time_point::max();
  Stream* socket;
  Timer timer;
  Timer::time_point due = kNever;  //!< kNever: disarmed
  bool waiting = false;  //!< a wait is pending on the timer, ending at its expiry
  bool fired = false;
};

template <class Stream>
BasicReadDeadline<Stream>::BasicReadDeadline(Stream& socket) : state_(std::make_shared<State>(socket)) {}

template <class Stream>
BasicReadDeadline<Stream>::~BasicReadDeadline() {
  state_->socket = nullptr;
  state_->timer.cancel();
}

template <class Stream>
void BasicReadDeadline<Stream>::arm(std::chrono::milliseconds after) {
  state_->fired = false;
  if (after.count() <= 0) {
    state_->due = State::kNever;
    return;
  }
  state_->due = State::Timer::clock_type::now() + after;
  // A pending wait that ends no later than the new due time finds it and waits on.
  if (state_->waiting && state_->timer.expiry() <= state_->due) return;
  state_->wait(state_);
}

template <class Stream>
void BasicReadDeadline<Stream>::disarm() {
  state_->due = State::kNever;
}

template <class Stream>
bool BasicReadDeadline<Stream>::fired() const {
  return state_->fired;
}

template <class Stream>
Http1Answer BasicHttp1Service<Stream>::field_refusal() {
  Http1Answer answer{http::status::request_header_fields_too_large, 11};
  answer.set(http::field::content_type, "text/plain; charset=utf-8");
  answer.set(http::field::date, http_date());
  answer.body() = kHeaderFieldTooLargeText;
  answer.keep_alive(false);
  return answer;
}

template <class Stream>
boost::asio::awaitable<Http1Next> BasicHttp1Service<Stream>::serve_streaming(Http1RequestParser& parser,
                                                                             BasicHttp1Exchange<Stream>& exchange) {
  (void)parser;
  (void)exchange;
  co_return Http1Next::Close;
}

//! After a refusal: the write side is closed and what the client still sends is read
//! and dropped for at most 500 ms and 1 MiB.
template <class Stream>
boost::asio::awaitable<void> linger_close(Stream& socket, BasicReadDeadline<Stream>& deadline) {
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
  deadline.arm(std::chrono::milliseconds(500));
  std::array<char, 16384> sink;
  for (std::size_t drained = 0; drained < (1u << 20);) {
    auto [ec, n] = co_await socket.async_read_some(boost::asio::buffer(sink), kTuple);
    if (ec) break;
    drained += n;
  }
}

//! Writes `answer` (its head only for a HEAD request) with `Connection: close`, then
//! closes gracefully: what the client still sends is read and dropped for a moment, so
//! that it reads the answer instead of a reset.
template <class Stream>
boost::asio::awaitable<void> refuse_and_close(Stream& socket, BasicReadDeadline<Stream>& deadline, Http1Answer& answer,
                                              bool head_only) {
  deadline.disarm();
  answer.keep_alive(false);
  answer.prepare_payload();
  boost::system::error_code ec;
  if (head_only) {
    http::response_serializer<http::string_body> serializer{answer};
    std::tie(ec, std::ignore) = co_await http::async_write_header(socket, serializer, kTuple);
  } else {
    std::tie(ec, std::ignore) = co_await http::async_write(socket, answer, kTuple);
  }
  if (ec) co_return;
  co_await linger_close(socket, deadline);
}

//! Serves requests on `socket` until either side closes the connection, the service
//! takes it over, or a read deadline passes.
template <class Stream>
boost::asio::awaitable<void> serve_http1_stream(Stream socket, ServerConnection connection,
                                                std::shared_ptr<BasicHttp1Service<Stream>> service,
                                                Http1Options options) {
  namespace asio = boost::asio;
  BasicReadDeadline<Stream> deadline(socket);
  boost::beast::flat_buffer buffer;
  buffer.reserve(http1_loop::kConnectionBufferBytes);
  std::string answer_head;
  BasicHttp1Exchange<Stream> exchange{socket, deadline, connection, answer_head, buffer};
  auto refuse = [&](Http1Refusal why, std::string_view detail) -> asio::awaitable<void> {
    Http1Answer answer = service->refusal(why, detail);
    co_await refuse_and_close(socket, deadline, answer, false);
  };
  auto refuse_field = [&]() -> asio::awaitable<void> {
    Http1Answer answer = service->field_refusal();
    co_await refuse_and_close(socket, deadline, answer, false);
  };
  for (;;) {
    connection.ticket.set_waiting(true);
    if (buffer.size() == 0) {
      // The first bytes are read straight away rather than waited for: a wait for
      // readability re-registers the socket with the kernel each time.
      deadline.arm(options.idle_timeout);
      const auto space = buffer.prepare(boost::beast::read_size(buffer, http1_loop::kReadSize));
      auto [ec, n] = co_await socket.async_read_some(space, kTuple);
      buffer.commit(n);
      if (ec || deadline.fired() || !socket.is_open()) break;
    }
    Http1RequestParser parser;
    limit_request_parser(parser, options);
    // A head that has come whole is parsed here; the read below (and its deadline) is
    // for a head still on its way. Both parse alike: the read starts with the same step.
    boost::system::error_code hec;
    buffer.consume(parser.put(buffer.data(), hec));
    if (hec == http::error::need_more) {
      deadline.arm(options.head_timeout);
      std::tie(hec, std::ignore) = co_await http::async_read_header(socket, buffer, parser, kTuple);
    }
    if (is_header_field_too_large(hec)) {
      co_await refuse_field();
      break;
    }
    // A Content-Length past the body limit is refused as soon as the head is read.
    if (const auto why = head_read_refusal(hec); why && (*why != Http1Refusal::MalformedHead || !deadline.fired())) {
      co_await refuse(*why, hec.message());
      break;
    }
    if (hec || deadline.fired()) break;
    connection.ticket.set_waiting(false);
    const auto& head = parser.get();
    const bool head_only = head.method() == http::verb::head;
    if (host_not_one(head, options)) {
      co_await refuse(Http1Refusal::HostNotOne, {});
      break;
    }
    if (auto refused = service->check_head(head)) {
      co_await refuse_and_close(socket, deadline, *refused, head_only);
      break;
    }
    if (service->streams_body(head)) {
      deadline.disarm();
      connection.requests_handled.fetch_add(1, std::memory_order_relaxed);
      const Http1Next next = co_await service->serve_streaming(parser, exchange);
      if (next == Http1Next::TakenOver) co_return;
      if (next == Http1Next::Close) break;
      continue;
    }
    if (!parser.is_done()) {
      if (options.continue_expected_bodies && http1_loop::expects_continue(head)) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [cec, cn] = co_await asio::async_write(socket, asio::buffer(kContinue), kTuple);
        if (cec) break;
      }
      deadline.arm(options.body_timeout);
      auto [bec, bn] = co_await http::async_read(socket, buffer, parser, kTuple);
      if (is_header_field_too_large(bec)) {  // in the trailer
        co_await refuse_field();
        break;
      }
      if (const auto why = body_read_refusal(bec); why && (*why != Http1Refusal::MalformedBody || !deadline.fired())) {
        co_await refuse(*why, bec.message());
        break;
      }
      if (bec || deadline.fired()) break;
    }
    deadline.disarm();
    connection.requests_handled.fetch_add(1, std::memory_order_relaxed);
    if (auto answer = service->answer_at_once(parser.get())) {
      Http1AnswerWrite write = start_http1_answer(socket, *answer, head_only, answer_head);
      bool written = !write.error;
      if (write.pending()) written = !co_await finish_http1_answer(socket, write);
      if (!written || !answer->keep_alive()) break;
      continue;
    }
    const Http1Next next = co_await service->serve(parser.release(), exchange);
    if (next == Http1Next::TakenOver) co_return;
    if (next == Http1Next::Close) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
}

}  // namespace corvanite
