#include "core/servers/http1/http1_connection.h"

#include <array>
#include <ctime>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http.hpp>

#include "core/runtime/awaitable_tuple.h"
#include "core/servers/http1/answer_writer.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! Bytes asked of the socket per read at most, as the HTTP reads ask.
constexpr std::size_t kReadSize = 65536;

//! A head or body the parser refused (as opposed to a closed or timed-out connection).
bool is_parse_error(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

//! An HTTP/1.1 request that waits for "100 Continue" before it sends its body.
bool expects_continue(const http::request_header<>& head) {
  const auto expect = head.find(http::field::expect);
  if (expect == head.end() || head.version() < 11) return false;
  const std::string_view value(expect->value().data(), expect->value().size());
  return equal_ignoring_ascii_case(value, "100-continue");
}

}  // namespace

void limit_request_parser(Http1RequestParser& parser, const Http1Options& options) {
  parser.header_limit(options.header_limit);
  parser.body_limit(options.body_limit);
}

std::optional<Http1Refusal> head_read_refusal(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return Http1Refusal::BodyTooLarge;
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return Http1Refusal::HeadTooLarge;
  if (ec && is_parse_error(ec)) return Http1Refusal::MalformedHead;
  return std::nullopt;
}

std::optional<Http1Refusal> body_read_refusal(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return Http1Refusal::BodyTooLarge;
  if (ec && is_parse_error(ec)) return Http1Refusal::MalformedBody;
  return std::nullopt;
}

bool host_not_one(const Http1Request::header_type& head, const Http1Options& options) {
  const auto hosts = head.count(http::field::host);
  return hosts > 1 || (hosts == 0 && (head.version() >= 11 || options.host_required_for_http10));
}

struct ReadDeadline::State {
  explicit State(tcp::socket& s) : socket(&s), timer(s.get_executor()) {}
  //! Waits until the due time; once the timer has come to it, the deadline fires. A wait
  //! that ends before the due time (the due time moved later meanwhile) starts again.
  void wait(std::shared_ptr<State> self) {
    waiting = true;
    timer.expires_at(due);
    timer.async_wait([self = std::move(self)](boost::system::error_code ec) {
      // Aborted: the wait was replaced by an earlier one, or the deadline went away.
      if (ec == asio::error::operation_aborted) return;
      self->waiting = false;
      if (self->socket == nullptr || self->due == kNever) return;
      if (asio::steady_timer::clock_type::now() < self->due) {
        self->wait(self);
        return;
      }
      self->due = kNever;
      self->fired = true;
      boost::system::error_code ignored;
      self->socket->cancel(ignored);
    });
  }
  static constexpr auto kNever = asio::steady_timer::time_point::max();
  tcp::socket* socket;
  asio::steady_timer timer;
  asio::steady_timer::time_point due = kNever;  //!< kNever: disarmed
  bool waiting = false;  //!< a wait is pending on the timer, ending at its expiry
  bool fired = false;
};

ReadDeadline::ReadDeadline(tcp::socket& socket) : state_(std::make_shared<State>(socket)) {}

ReadDeadline::~ReadDeadline() {
  state_->socket = nullptr;
  state_->timer.cancel();
}

void ReadDeadline::arm(std::chrono::milliseconds after) {
  state_->fired = false;
  if (after.count() <= 0) {
    state_->due = State::kNever;
    return;
  }
  state_->due = asio::steady_timer::clock_type::now() + after;
  // A pending wait that ends no later than the new due time finds it and waits on.
  if (state_->waiting && state_->timer.expiry() <= state_->due) return;
  state_->wait(state_);
}

void ReadDeadline::disarm() { state_->due = State::kNever; }

bool ReadDeadline::fired() const { return state_->fired; }

Http1Answer Http1Service::field_refusal() {
  Http1Answer answer{http::status::request_header_fields_too_large, 11};
  answer.set(http::field::content_type, "text/plain; charset=utf-8");
  answer.set(http::field::date, http_date());
  answer.body() = kHeaderFieldTooLargeText;
  answer.keep_alive(false);
  return answer;
}

asio::awaitable<Http1Next> Http1Service::serve_streaming(Http1RequestParser& parser, Http1Exchange& exchange) {
  (void)parser;
  (void)exchange;
  co_return Http1Next::Close;
}

const std::string& http_date() {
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

asio::awaitable<void> linger_close(tcp::socket& socket, ReadDeadline& deadline) {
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

asio::awaitable<void> refuse_and_close(tcp::socket& socket, ReadDeadline& deadline, Http1Answer& answer,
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

asio::awaitable<void> serve_http1_connection(tcp::socket socket, ServerConnection connection,
                                             std::shared_ptr<Http1Service> service, Http1Options options) {
  ReadDeadline deadline(socket);
  boost::beast::flat_buffer buffer;
  std::string answer_head;
  Http1Exchange exchange{socket, deadline, connection, answer_head, buffer};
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
      const auto space = buffer.prepare(boost::beast::read_size(buffer, kReadSize));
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
      if (options.continue_expected_bodies && expects_continue(head)) {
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
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

ConnectionHandler http1_connection_handler(std::shared_ptr<Http1Service> service, Http1Options options) {
  return [service = std::move(service), options](tcp::socket socket, ServerConnection connection) {
    return serve_http1_connection(std::move(socket), connection, service, options);
  };
}

}  // namespace corvanite
