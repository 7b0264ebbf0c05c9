// An exception that escapes one connection of a local server, against a real loopback
// server of the spine: that connection ends, one log line tells of it, and the server
// answers the next connection.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "core/runtime/runtime.h"
#include "core/servers/http1/http1_connection.h"
#include "core/servers/local_server.h"
#include "tests/support/field_limit_rows.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

//! Answers 200 "ok", and throws while it serves /throw.
class ThrowingService final : public Http1Service {
 public:
  Http1Answer refusal(Http1Refusal, std::string_view) override {
    Http1Answer answer{http::status::bad_request, 11};
    answer.keep_alive(false);
    return answer;
  }
  boost::asio::awaitable<Http1Next> serve(Http1Request request, Http1Exchange& exchange) override {
    // The throw comes before any co_await and before a byte of an answer is written, so the
    // exception leaves through the awaitable to its awaiter and the client has nothing to read;
    // the test's empty head rests on that.
    if (request.target() == "/throw") throw std::runtime_error("the service broke");
    Http1Answer answer{http::status::ok, request.version()};
    answer.body() = "ok";
    answer.keep_alive(request.keep_alive());
    // Sets Content-Length from the body, so it has to follow the assignment of the body.
    answer.prepare_payload();
    const auto failed = co_await write_http1_answer(exchange.socket, answer, false, exchange.answer_head);
    co_return failed || !answer.keep_alive() ? Http1Next::Close : Http1Next::KeepAlive;
  }
};

class EscapedException : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = spdlog::default_logger();
    // The swap comes before the server is started, so that a line logged through the default
    // logger on a runtime thread lands in log_.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("escaped", log_));
    LocalServerSpec spec;
    spec.id = "throwing";
    spec.name = "Throwing Server";
    spec.make_service = [](const ServerStart&) -> Result<ConnectionHandler> {
      return http1_connection_handler(std::make_shared<ThrowingService>(), Http1Options{});
    };
    server_ = std::make_shared<LocalServer>(runtime_, std::move(spec));
    auto address = server_->start();
    ASSERT_TRUE(address) << address.error().message;
    port_ = address->port;
  }
  // The order matters: the server stops first, then the runtime it was built on, and the old
  // logger returns last, so lines logged during the shutdown still go to the ring.
  void TearDown() override {
    server_->stop();
    runtime_->shutdown();
    spdlog::set_default_logger(previous_);
  }

  // The ring keeps the last 16 lines, more than the one the test expects, so a surplus line shows
  // up in the count. The _mt sink locks, since runtime threads may write while the test thread
  // reads.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<Runtime> runtime_ = std::make_shared<Runtime>(2, 2);
  std::shared_ptr<LocalServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(EscapedException, EndsItsConnectionIsLoggedOnceAndTheServerGoesOn) {
  const auto broken = testing::send_on_new_connection(port_, "GET /throw HTTP/1.1\r\nHost: h\r\n\r\n", true);
  EXPECT_EQ(broken.head, "");
  EXPECT_TRUE(broken.closed);
  const auto next = testing::send_on_new_connection(port_, "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", true);
  EXPECT_EQ(next.status_line(), "HTTP/1.1 200 OK");
  EXPECT_EQ(next.body, "ok");
  const auto lines = log_->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Throwing Server: a connection ended on an unexpected error: the service broke"),
            std::string::npos)
      << lines[0];
  // Polled, because the client can see its socket close before the server has counted the
  // connection out.
  EXPECT_TRUE(testing::poll_until([&] { return server_->view().active_connections == 0; }));
}

}  // namespace
}  // namespace corvanite
