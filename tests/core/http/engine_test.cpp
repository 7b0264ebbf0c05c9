// The execution driver: the whole-request limit, cancel by key, replacement by a newer
// execution under the same key, and the registry emptied by the task itself.

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <thread>

#include "core/http/engine.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

// Runs the execution driver on a real two-threaded runtime against loopback servers and ends
// requests in each way a caller can: by time limit, by key, by a newer send, by dropping the
// owner, or by an exception. The fixture's start launches an execution and hands back a future,
// leaving the test thread free to interfere while the request hangs. All executions register in
// the shared state's in_flight registry, so most tests finish by checking that it is empty again.
// Tests that cancel by key first wait until the server has seen the request, since a cancel sent
// earlier could find nothing registered.
class EngineTest : public ::testing::Test {
 protected:
  HttpEngineState state;
  Runtime runtime{2, 2};  // destroyed first: its threads are joined before the state goes

  std::future<Result<HopResponse>> start(PreparedRequest request, ExecScope scope = {}) {
    // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters are
    // kept in the coroutine frame, whereas captures would live in the temporary lambda, which is
    // gone once this statement ends and the coroutine is still running.
    return testing::start(runtime, [](Runtime& rt, HttpEngineState& st, ExecScope sc,
                                      PreparedRequest req) -> boost::asio::awaitable<Result<HopResponse>> {
      co_return co_await engine_execute(rt, st, sc, std::move(req));
    }(runtime, state, std::move(scope), std::move(request)));
  }
};

TEST_F(EngineTest, WholeRequestLimitGivesTheTimeoutText) {
  LoopbackServer server(ServerMode::ReadThenHang);
  HopNetwork network;
  // The limit covers the whole request. The server accepts it and stays silent, so nothing else
  // can end the wait, and the error text repeats the configured number.
  network.timeout_ms = 300;
  auto future = start({.id = "tab-t", .method = "GET",
                       .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/", .network = network});
  auto result = testing::finish(future);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(result.error().message, "Request timed out after 300 ms");
  // The entry has to be gone by the time the result is delivered, otherwise this check, made right
  // after the future is ready, would fail now and then.
  EXPECT_EQ(state.in_flight->size(), 0u);
  EXPECT_FALSE(cancel_in_flight_request(state, "tab-t"));
}

TEST_F(EngineTest, CancelAnswersTrueThenFalse) {
  EXPECT_FALSE(cancel_in_flight_request(state, "nobody"));
  LoopbackServer server(ServerMode::ReadThenHang);
  auto future = start({.id = "tab-c", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"});
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_TRUE(cancel_in_flight_request(state, "tab-c"));
  // The first cancel uses up the entry, so a second one answers false even if the task is still
  // unwinding.
  EXPECT_FALSE(cancel_in_flight_request(state, "tab-c"));
  auto result = testing::finish(future);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(result.error().message, "The request was cancelled before it finished");
  EXPECT_EQ(state.in_flight->size(), 0u);
}

TEST_F(EngineTest, ExecutionLabelIsTheKey) {
  LoopbackServer server(ServerMode::ReadThenHang);
  ExecScope scope;
  // A cancel key in the scope takes the place of the request id in the registry: below, "tab-x"
  // finds nothing while "flow-node-7" stops the request.
  scope.cancel_key = "flow-node-7";
  auto future = start({.id = "tab-x", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"},
                      scope);
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_FALSE(cancel_in_flight_request(state, "tab-x"));
  EXPECT_TRUE(cancel_in_flight_request(state, "flow-node-7"));
  EXPECT_EQ(testing::finish(future).error().kind, CoreErrorKind::Cancelled);
}

TEST_F(EngineTest, NewerSendUnderTheSameKeyAbortsTheOlder) {
  LoopbackServer hanging(ServerMode::ReadThenHang);
  LoopbackServer answering(ServerMode::Respond, "HTTP/1.1 204 No Content\r\n\r\n");
  auto first = start({.id = "tab-r", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(hanging.port()) + "/"});
  // The older execution must be registered and in flight before the newer one starts, or there
  // would be nothing to replace.
  ASSERT_TRUE(hanging.wait_for_requests(1));
  auto second = start({.id = "tab-r", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(answering.port()) + "/"});
  auto first_result = testing::finish(first);
  ASSERT_FALSE(first_result);
  // A replaced execution ends with the same text as one cancelled by key; the caller can't tell
  // the two apart from the message.
  EXPECT_EQ(first_result.error().message, "The request was cancelled before it finished");
  auto second_result = testing::finish(second);
  ASSERT_TRUE(second_result) << second_result.error().message;
  EXPECT_EQ(second_result->status, 204);
  EXPECT_EQ(state.in_flight->size(), 0u);
}

TEST_F(EngineTest, DroppingTheOwnerStopsTheWork) {
  LoopbackServer server(ServerMode::ReadThenHang);
  boost::asio::cancellation_signal owner;
  // The owner runs on a strand, and its cancellation is emitted there (slots are not thread-safe).
  auto strand = boost::asio::make_strand(runtime.io());
  // The slot is bound to the completion token, which is how co_spawn connects the owner's signal
  // to the coroutine. The signal has to outlive the wait on the future.
  auto future = boost::asio::co_spawn(
      strand,
      engine_execute(runtime, state, default_exec_scope(),
                     {.id = "tab-o", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"}),
      boost::asio::bind_cancellation_slot(owner.slot(), boost::asio::use_future));
  ASSERT_TRUE(server.wait_for_requests(1));
  // Coroutines started by co_spawn react only to terminal cancellation by default, so a weaker
  // type would not get through.
  boost::asio::post(strand, [&] { owner.emit(boost::asio::cancellation_type::terminal); });
  // The bounded wait turns a task that never stops into a failed assertion instead of a get() that
  // blocks forever.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto result = future.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(state.in_flight->size(), 0u);  // the task had unwound before the owner's wait ended
}

TEST_F(EngineTest, OwnerGoneBeforeTheWaitBeganStillStopsTheWork) {
  LoopbackServer server(ServerMode::ReadThenHang);
  // Nothing waits for the server here, so the emission may land at any early point of the
  // execution. Where exactly depends on thread scheduling, hence the twenty rounds, each with its
  // own signal and strand.
  for (int round = 0; round < 20; ++round) {
    boost::asio::cancellation_signal owner;
    auto strand = boost::asio::make_strand(runtime.io());
    auto future = boost::asio::co_spawn(
        strand,
        engine_execute(runtime, state, default_exec_scope(),
                       {.id = "tab-e", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"}),
        boost::asio::bind_cancellation_slot(owner.slot(), boost::asio::use_future));
    boost::asio::post(strand, [&] { owner.emit(boost::asio::cancellation_type::terminal); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto result = future.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
    EXPECT_EQ(state.in_flight->size(), 0u);
  }
}

TEST_F(EngineTest, PanickingTaskIsReportedAsInternal) {
  SendFunction send = [](std::shared_ptr<TelemetryContext>) -> boost::asio::awaitable<Result<HopResponse>> {
    // The throw happens when the task awaits the send, not when it calls it, because the co_return
    // below makes this lambda a coroutine even though it is never reached.
    throw std::runtime_error("boom \"quoted\"");
    co_return HopResponse{};
  };
  auto result = testing::run_sync(runtime, engine_execute_task(runtime, state, "k", 0, {}, send));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::Internal);
  // The part between prefix and suffix identifies the task and varies, so only the two ends are
  // compared. The suffix also shows that quotes inside the exception text are escaped.
  EXPECT_TRUE(result.error().message.starts_with("HTTP engine task failed: task ")) << result.error().message;
  EXPECT_TRUE(result.error().message.ends_with(R"( panicked with message "boom \"quoted\"")")) << result.error().message;
}

TEST_F(EngineTest, StopLiveStreamOnlyActsWhileAStreamRuns) {
  StreamControl control;
  // With no stream state set, the stop is refused and leaves no reason behind that a later stream
  // could pick up.
  EXPECT_FALSE(stop_live_stream(control, true));
  EXPECT_FALSE(shared_state_read(control));
  control.stream_state = kFiniteStream;
  EXPECT_TRUE(stop_live_stream(control, true));
  // The second call still answers true because a stream is running, but its flag no longer counts:
  // true had already recorded TimedOut.
  EXPECT_TRUE(stop_live_stream(control, false));
  EXPECT_EQ(shared_state_read(control), StopReason::TimedOut);  // the first reason stays
  EXPECT_TRUE(control.stop_signalled);
}

}  // namespace
}  // namespace corvanite
