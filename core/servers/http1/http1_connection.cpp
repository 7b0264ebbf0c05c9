#include "core/servers/http1/http1_connection.h"

#include <array>
#include <ctime>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

//! A head or body the parser refused (as opposed to a closed or timed-out connection).
bool is_parse_error(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

struct ReadDeadline::State {
  explicit State(tcp::socket& s) : socket(&s), timer(s.get_executor()) {}
  tcp::socket* socket;
  asio::steady_timer timer;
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
    state_->timer.cancel();
    return;
  }
  state_->timer.expires_after(after);
  state_->timer.async_wait([state = state_](boost::system::error_code ec) {
    if (ec || state->socket == nullptr) return;
    state->fired = true;
    boost::system::error_code ignored;
    state->socket->cancel(ignored);
  });
}

void ReadDeadline::disarm() { state_->timer.cancel(); }

bool ReadDeadline::fired() const { return state_->fired; }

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
  Http1Exchange exchange{socket, deadline, connection};
  auto refuse = [&](Http1Refusal why, std::string_view detail) -> asio::awaitable<void> {
    Http1Answer answer = service->refusal(why, detail);
    co_await refuse_and_close(socket, deadline, answer, false);
  };
  for (;;) {
    connection.ticket.set_waiting(true);
    if (buffer.size() == 0) {
      deadline.arm(options.idle_timeout);
      auto [ec] = co_await socket.async_wait(tcp::socket::wait_read, kTuple);
      if (ec || deadline.fired() || !socket.is_open()) break;
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(options.header_limit);
    parser.body_limit(options.body_limit);
    deadline.arm(options.head_timeout);
    auto [hec, hn] = co_await http::async_read_header(socket, buffer, parser, kTuple);
    if (hec == http::error::header_limit || hec == http::error::buffer_overflow) {
      co_await refuse(Http1Refusal::HeadTooLarge, hec.message());
      break;
    }
    if (hec && is_parse_error(hec) && !deadline.fired()) {
      co_await refuse(Http1Refusal::MalformedHead, hec.message());
      break;
    }
    if (hec || deadline.fired()) break;
    connection.ticket.set_waiting(false);
    const auto& head = parser.get();
    const bool head_only = head.method() == http::verb::head;
    const auto hosts = head.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && (head.version() >= 11 || options.host_required_for_http10))) {
      co_await refuse(Http1Refusal::HostNotOne, {});
      break;
    }
    if (auto refused = service->check_head(head)) {
      co_await refuse_and_close(socket, deadline, *refused, head_only);
      break;
    }
    if (!parser.is_done()) {
      deadline.arm(options.body_timeout);
      auto [bec, bn] = co_await http::async_read(socket, buffer, parser, kTuple);
      if (bec == http::error::body_limit) {
        co_await refuse(Http1Refusal::BodyTooLarge, bec.message());
        break;
      }
      if (bec && is_parse_error(bec) && !deadline.fired()) {
        co_await refuse(Http1Refusal::MalformedBody, bec.message());
        break;
      }
      if (bec || deadline.fired()) break;
    }
    deadline.disarm();
    connection.requests_handled.fetch_add(1, std::memory_order_relaxed);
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
