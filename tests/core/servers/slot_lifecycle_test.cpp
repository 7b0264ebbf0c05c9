// The slot's asynchronous start and stop against real loopback listeners: the bound port,
// the last bind error and the status hook; start and stop one after the other; the stop
// hook; and the busy answers every kind writes.

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"
#include "tests/core/http/run_sync.h"

namespace corvanite {
namespace {

// Gives each test its own runtime and at most one current slot, with counters fed by the slot's
// hooks. The hooks capture the fixture, so the slot has to be stopped and the runtime shut down
// before the members go away.
class SlotLifecycle : public ::testing::Test {
 protected:
  // The slot stops while the runtime can still run its work. A test that made no slot leaves the
  // pointer null.
  void TearDown() override {
    if (slot_) slot_->stop();
    runtime_->shutdown();
  }

  //! A slot whose connections are closed at once; it counts its status reports and stops.
  std::shared_ptr<LocalServer> make_slot() {
    LocalServerSpec spec;
    spec.id = "counting";
    spec.name = "Counting Server";
    spec.bind_failure.address_in_use = "Port {port} is taken";
    spec.bind_failure.other = "Could not listen on {addr}: {err}";
    // Counts the services made, which lets a test tell a start that got as far as a service from
    // one that was refused or found the slot running.
    spec.make_service = [this](const ServerStart&) -> Result<ConnectionHandler> {
      ++services_;
      // The handler owns the socket by value, so returning at once destroys it and closes the
      // connection.
      return ConnectionHandler([](boost::asio::ip::tcp::socket, ServerConnection) -> boost::asio::awaitable<void> {
        co_return;
      });
    };
    // Reads the view through the fixture's pointer, which is set below before any caller can start
    // the slot. The lock is held across no suspension.
    spec.on_status = [this](Runtime&) -> boost::asio::awaitable<void> {
      std::lock_guard lock(statuses_mutex_);
      statuses_.push_back(slot_->view());
      co_return;
    };
    spec.on_stop = [this] { ++stops_; };
    // A second call would replace the pointer, and teardown would then stop only the newer slot.
    slot_ = std::make_shared<LocalServer>(runtime_, std::move(spec));
    return slot_;
  }

  // Declared before the slot, so the fixture's own reference to it is released after the slot's.
  std::shared_ptr<Runtime> runtime_ = std::make_shared<Runtime>(2, 2);
  std::shared_ptr<LocalServer> slot_;
  std::atomic<int> services_{0};
  std::atomic<int> stops_{0};
  std::mutex statuses_mutex_;
  std::vector<LocalServerView> statuses_;  //!< read once the starts have ended
};

TEST_F(SlotLifecycle, AStartRecordsThePortOrTheBindErrorAndTellsTheStatus) {
  auto slot = make_slot();
  // Port 0 lets the system pick a free port. The acceptor stays open to the end of the test, so
  // that port remains taken for both later uses.
  boost::asio::ip::tcp::acceptor taken(runtime_->io(), {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t taken_port = taken.local_endpoint().port();

  const auto refused = testing::run_sync(*runtime_, slot->start_on(taken_port, false));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(refused.error().message, "Port " + std::to_string(taken_port) + " is taken");
  // The failed start has returned and its report is already here, so the list can be read without
  // the lock.
  ASSERT_EQ(statuses_.size(), 1u);
  EXPECT_FALSE(statuses_[0].running);
  EXPECT_EQ(statuses_[0].port, taken_port);
  EXPECT_EQ(statuses_[0].last_error, refused.error().message);
  // A refused bind must not reach the service factory.
  EXPECT_EQ(services_.load(), 0);

  // The same slot starts after its failure: the earlier error is cleared, and the view shows the
  // port really bound rather than the 0 asked for.
  const auto started = testing::run_sync(*runtime_, slot->start_on(0, false));
  ASSERT_TRUE(started.has_value()) << started.error().message;
  EXPECT_TRUE(started->started);
  EXPECT_TRUE(started->view.running);
  EXPECT_NE(started->view.port, 0);
  EXPECT_EQ(started->view.last_error, std::nullopt);
  ASSERT_EQ(statuses_.size(), 2u);
  EXPECT_EQ(statuses_[1].port, started->view.port);
  EXPECT_EQ(services_.load(), 1);

  // A running slot is left as it is, on its port, and tells nothing.
  const auto again = testing::run_sync(*runtime_, slot->start_on(taken_port, false));
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->started);
  EXPECT_EQ(again->view.port, started->view.port);
  EXPECT_EQ(statuses_.size(), 2u);
  EXPECT_EQ(services_.load(), 1);

  testing::run_sync(*runtime_, slot->stop_and_wait());
  EXPECT_EQ(stops_.load(), 1);
  EXPECT_FALSE(slot->running());
  // The port is free once the stop has returned.
  boost::asio::ip::tcp::acceptor rebound(runtime_->io());
  boost::system::error_code ec;
  rebound.open(boost::asio::ip::tcp::v4(), ec);
  // Binds without the address-reuse option, so a listener still open on the port would make this
  // fail. The error code is overwritten by each call; a failed open would show up here as a failed
  // bind.
  rebound.bind({boost::asio::ip::make_address("127.0.0.1"), started->view.port}, ec);
  EXPECT_FALSE(ec) << ec.message();
  rebound.close();
  // A stopped slot does not run its stop hook again.
  testing::run_sync(*runtime_, slot->stop_and_wait());
  EXPECT_EQ(stops_.load(), 1);
}

// Eight starts and eight stops are launched before any is awaited, so they can overlap. The order
// they run in is not fixed, so the test compares counts instead of expecting a set number of
// binds.
TEST_F(SlotLifecycle, StartsAndStopsFromManyCoroutinesRunOneAfterTheOther) {
  auto slot = make_slot();
  std::vector<std::future<Result<LocalServer::Started>>> starts;
  std::vector<std::future<void>> stops;
  for (int i = 0; i < 8; ++i) {
    starts.push_back(testing::start(*runtime_, slot->start_on(0, false)));
    stops.push_back(testing::start(*runtime_, slot->stop_and_wait()));
  }
  int started = 0;
  for (auto& start : starts) {
    const auto result = testing::finish(start);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // A start that finds the slot running still succeeds but reports started as false. If two
    // starts run before a stop, they add one here, one service and one stop.
    started += result->started ? 1 : 0;
  }
  for (auto& stop : stops) testing::finish(stop);
  // Every start that bound made one service and every stop of a running slot ran its
  // hook once: the two counts match the starts that bound.
  EXPECT_GE(started, 1);
  EXPECT_EQ(services_.load(), started);
  // The last operation to run may have been a start, leaving the slot up. This stop evens the
  // counts in that case and adds nothing if the slot is already down.
  testing::run_sync(*runtime_, slot->stop_and_wait());
  EXPECT_EQ(stops_.load(), started);
}

// Whole answers are compared, so header order, name spelling and line endings all count. Extra
// headers come between the content type and the content length, and the length is that of the body
// alone: 19 for "Service Unavailable".
TEST(BusyAnswer, EveryKindsAnswerIsByteForByteWhatItWas) {
  struct Case {
    std::string built;
    std::string_view expected;
  };
  const Case cases[] = {
      {busy_answer_text("application/json", R"({"error":"The test server has as many connections as it takes"})",
                        BusyAnswerNames::LowerCase),
       "HTTP/1.1 503 Service Unavailable\r\ncontent-type: application/json\r\ncontent-length: 63\r\n"
       "connection: close\r\n\r\n"
       R"({"error":"The test server has as many connections as it takes"})"},
      {busy_answer_text("text/plain; charset=utf-8", "Corvanite proxy: too many client connections are open",
                        BusyAnswerNames::LowerCase, {{"x-corvanite-proxy", "error"}}),
       "HTTP/1.1 503 Service Unavailable\r\ncontent-type: text/plain; charset=utf-8\r\nx-corvanite-proxy: error\r\n"
       "content-length: 53\r\nconnection: close\r\n\r\nCorvanite proxy: too many client connections are open"},
      {busy_answer_text("application/json", R"({"error":"The receiver is busy; try again"})",
                        BusyAnswerNames::Capitalised, {{"Access-Control-Allow-Origin", "*"}}),
       "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
       "Content-Length: 43\r\nConnection: close\r\n\r\n"
       R"({"error":"The receiver is busy; try again"})"},
      {busy_answer_text("application/json", R"({"error":"The mock server is busy; try again"})",
                        BusyAnswerNames::Capitalised),
       "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: 46\r\n"
       "Connection: close\r\n\r\n"
       R"({"error":"The mock server is busy; try again"})"},
      {busy_answer_text("text/plain; charset=utf-8", "Service Unavailable", BusyAnswerNames::LowerCase),
       "HTTP/1.1 503 Service Unavailable\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 19\r\n"
       "connection: close\r\n\r\nService Unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

}  // namespace
}  // namespace corvanite
