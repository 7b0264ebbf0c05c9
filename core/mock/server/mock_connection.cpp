/*
 * Answers the HTTP requests of one mock server connection. serve_mock_connection makes one
 * MockConnectionService per socket and hands both to the HTTP/1.1 loop, which goes through
 * check_head, serve and refusal. check_head reserves budget for the announced body, and that share
 * outlives the call, so serve and refusal both give it back. A reply is written by a short path
 * that puts its head straight into a string, or as a library answer when that path declines.
 */
#include "core/mock/server/mock_connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/chaos/connection_abort.h"
#include "core/mock/answer/answer_headers.h"
#include "core/mock/server/mock_server.h"
#include "core/servers/http1/head_rows.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ordered_json = nlohmann::ordered_json;

namespace {

// Version 11 is HTTP/1.1 in the library's numbering. The message goes through the JSON library, so
// quotes in it are escaped. Date is left to the callers.
Http1Answer json_error_answer(unsigned status, std::string message) {
  Http1Answer answer{static_cast<http::status>(status), 11};
  answer.set(http::field::content_type, "application/json");
  answer.body() = ordered_json{{"error", std::move(message)}}.dump();
  return answer;
}

// Keeps the status line at three digits: 0 and 1000 are sent as 200, while 100 and 999 pass
// unchanged.
unsigned sent_status(std::uint16_t status) { return status >= 100 && status <= 999 ? status : 200; }

}  // namespace

Http1Options mock_http1_options(const ServerLimits& limits) {
  Http1Options options;
  options.header_limit = 417792;
  options.body_limit = kMockBodyLimit;
  options.idle_timeout = limits.idle_timeout;
  options.head_timeout = limits.head_timeout;
  options.body_timeout = limits.body_timeout;
  options.continue_expected_bodies = true;
  return options;
}

Http1Answer mock_http1_answer(const MockReply& reply) {
  const MockAnswer& answer = reply.answer;
  Http1Answer out{static_cast<http::status>(sent_status(answer.status)), reply.version};
  append_header_rows(out, answer.headers());
  // Comes after the rows are in, so that a Date among them is found and kept.
  if (out.find(http::field::date) == out.end()) out.set(http::field::date, http_date());
  out.body() = answer.body;
  out.keep_alive(reply.keep_alive);
  // Comes after the body is set, as the framing depends on its size.
  prepare_answer_payload(out);
  return out;
}

bool write_mock_reply_head(const MockReply& reply, std::string& out) {
  const MockAnswer& answer = reply.answer;
  // A null head_rows() means there is no ready text, and the header list is passed instead. Both
  // calls give the full body size, also for a HEAD request, whose body serve leaves out.
  if (const std::string* lines = answer.head_rows()) {
    return write_plain_answer_head(sent_status(answer.status), reply.version, reply.keep_alive, *lines,
                                   answer.body.size(), out);
  }
  return write_plain_answer_head(sent_status(answer.status), reply.version, reply.keep_alive, answer.headers(),
                                 answer.body.size(), out);
}

namespace {

//! The body bytes a head announces: its Content-Length, or the whole limit for a chunked
//! body (its length is known only once it is read).
std::uint64_t mock_announced_body_bytes(const Http1Request& head) {
  if (head.chunked()) return kMockBodyLimit;
  const auto length = head.find(http::field::content_length);
  // Neither chunked nor a length means that no body is announced, so nothing is reserved.
  if (length == head.end()) return 0;
  std::uint64_t value = 0;
  for (char c : length->value()) {
    // Checking the size before multiplying rules out overflow: with the limit at 52,428,800 (50
    // MiB), the largest result is 524,288,009. Any character other than a digit counts as the
    // whole limit.
    if (c < '0' || c > '9' || value > kMockBodyLimit) return kMockBodyLimit;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The last digit can still carry the value past the limit: 60000000 leaves the loop whole and is
  // cut to 52428800 here.
  return std::min(value, kMockBodyLimit);
}

//! Counts the connection in the server's `active_connections` while it lives.
class MockConnectionCount {
 public:
  explicit MockConnectionCount(MockServer& server) : server_(server) {
    server_.active_connections.fetch_add(1, std::memory_order_relaxed);
  }
  ~MockConnectionCount() { server_.active_connections.fetch_sub(1, std::memory_order_relaxed); }
  // A copy would subtract a second time for a single add.
  MockConnectionCount(const MockConnectionCount&) = delete;
  MockConnectionCount& operator=(const MockConnectionCount&) = delete;

 private:
  // A plain reference: the server must outlive the count, which the shared pointer held by
  // serve_mock_connection sees to.
  MockServer& server_;
};

// `started_` and `share_` belong to the request in hand and are set anew by check_head, so one
// service can take only one request at a time.
class MockConnectionService final : public Http1Service {
 public:
  MockConnectionService(std::shared_ptr<MockServer> server, asio::ip::address client, asio::thread_pool& blocking)
      : server_(std::move(server)), client_(std::move(client)), client_ip_(client_.to_string()), blocking_(blocking) {}

  Http1Answer refusal(Http1Refusal why, std::string_view detail) override {
    // A request refused after its head was checked may still hold budget for its body.
    share_.release();
    Http1Answer answer = [&] {
      switch (why) {
        case Http1Refusal::BodyTooLarge:
          // The division turns the byte limit into whole units: 52,428,800 gives 50.
          return json_error_answer(413, fmt::format("Bodies larger than {} MB are not accepted",
                                                    kMockBodyLimit / (1024 * 1024)));
        case Http1Refusal::MalformedBody:
          return json_error_answer(400, fmt::format("Could not read the body: {}", detail));
        case Http1Refusal::HeadTooLarge: return json_error_answer(431, "The request head is too large");
        case Http1Refusal::HostNotOne:
          return json_error_answer(400, "An HTTP/1.1 request needs exactly one Host header");
        // Leaves the switch for the general answer below. Without a default case, the compiler can
        // warn when a new reason is not handled.
        case Http1Refusal::MalformedHead: break;
      }
      return json_error_answer(400, fmt::format("Could not read the request: {}", detail));
    }();
    answer.set(http::field::date, http_date());
    // After a request that could not be read properly, the start of the next one on this
    // connection may be unknown.
    answer.keep_alive(false);
    return answer;
  }

  std::optional<Http1Answer> check_head(const Http1Request& head) override {
    // Taken at the head, so the time passed on with the request includes the wait for its body.
    started_ = std::chrono::steady_clock::now();
    // Reserves by the announced size, so a body that does not fit the shared budget is turned away
    // before it is read and not midway.
    if (!share_.take(server_->bodies, mock_announced_body_bytes(head))) {
      Http1Answer answer =
          json_error_answer(503, "The mock servers are reading too many request bodies at once; try again");
      answer.set(http::field::date, http_date());
      return answer;
    }
    return std::nullopt;
  }

  asio::awaitable<Http1Next> serve(Http1Request request, Http1Exchange& exchange) override {
    // Read now because `request` is moved into `incoming` below.
    const bool head_only = request.method() == http::verb::head;
    // Named before the wait: GCC 12 destroys a temporary argument of a co_await twice.
    MockIncoming incoming{std::move(request), client_, client_ip_, started_, &share_};
    auto reply = co_await mock_handle_request(*server_, std::move(incoming), blocking_);
    // Given back before the reply is written, so a client that reads slowly does not hold budget
    // that other bodies need.
    share_.release();
    if (!reply) {
      // No reply means a drop fault: the socket is reset here, and TakenOver tells the loop that
      // the connection is already dealt with.
      abort_connection(exchange.socket);
      co_return Http1Next::TakenOver;
    }
    // The usual answer's head is written straight from its rows; any other answer is
    // built and written by the HTTP library.
    if (write_mock_reply_head(*reply, exchange.answer_head)) {
      // A view into `reply`, which must stay alive until the write is done. It is empty for HEAD,
      // though the head still announces the full length.
      const std::string_view body = head_only ? std::string_view() : std::string_view(reply->answer.body);
      Http1AnswerWrite write = start_http1_write(exchange.socket, exchange.answer_head, body);
      bool written = !write.error;
      // Waits only when the first attempt left something unsent. finish_http1_answer returns true
      // on failure, hence the negation.
      if (write.pending()) written = !co_await finish_http1_answer(exchange.socket, write);
      co_return written && reply->keep_alive ? Http1Next::KeepAlive : Http1Next::Close;
    }
    const Http1Answer answer = mock_http1_answer(*reply);
    const auto failed = co_await write_http1_answer(exchange.socket, answer, head_only, exchange.answer_head);
    // A failed write closes the connection whatever keep-alive says, since the client may have
    // received part of an answer.
    co_return failed || !answer.keep_alive() ? Http1Next::Close : Http1Next::KeepAlive;
  }

 private:
  std::shared_ptr<MockServer> server_;
  // Must be declared before `client_ip_`, which is built from it: members are initialised in the
  // order of their declaration.
  asio::ip::address client_;
  std::string client_ip_;
  asio::thread_pool& blocking_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  BodyBudgetShare share_;
};

}  // namespace

asio::awaitable<void> serve_mock_connection(tcp::socket socket, ServerConnection connection,
                                            std::shared_ptr<MockServer> server, Http1Options options,
                                            asio::thread_pool& blocking) {
  // The server may go away between accepting the socket and locking the weak pointer. Returning
  // destroys the socket, which closes it.
  if (!server) co_return;
  MockConnectionCount counted(*server);
  boost::system::error_code ec;
  // Asked while the socket is still here, as it is moved into the loop below. A client that has
  // already left may give an error, and its connection ends without an answer.
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) co_return;
  auto service = std::make_shared<MockConnectionService>(server, peer.address(), blocking);
  co_await serve_http1_connection(std::move(socket), connection, std::move(service), options);
}

}  // namespace corvanite
