// The one running load test: claims, cancels by id, a cancel that comes before anybody
// waits, and the versioned values the control loop publishes to its virtual users.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/run/running_slot.h"
#include "core/loadtest/run/watch_value.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

RunningLoadTest new_running_test(std::string id) {
  return {std::move(id), std::make_shared<LoadCancelSignal>(), std::make_shared<std::atomic<bool>>(false)};
}

TEST(ActiveLoadTestSlot, ClaimReleaseCancelAndRunningId) {
  ActiveLoadTest slot;
  EXPECT_EQ(slot.running_id(), std::nullopt);
  EXPECT_FALSE(slot.cancel("a")) << "no run";
  RunningLoadTest run = new_running_test("a");
  ASSERT_TRUE(slot.claim(run));
  EXPECT_EQ(slot.running_id(), "a");
  auto second = slot.claim(new_running_test("b"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(second.error().message, "A load test is already running. Stop it before starting another.");
  EXPECT_FALSE(slot.cancel("b")) << "another id";
  EXPECT_FALSE(run.cancelled->load());
  EXPECT_TRUE(slot.cancel("a"));
  EXPECT_TRUE(run.cancelled->load());
  slot.release();
  EXPECT_EQ(slot.running_id(), std::nullopt);
  EXPECT_TRUE(slot.claim(new_running_test("c"))) << "a new claim right after the release";
}

TEST(ActiveLoadTestSlot, CancelBeforeAnybodyWaitsStaysAsOnePermit) {
  LoadCancelSignal signal;
  signal.notify();
  signal.notify();
  EXPECT_TRUE(signal.try_take());
  EXPECT_FALSE(signal.try_take()) << "at most one stays pending";

  signal.notify();
  asio::io_context io;
  auto waited = asio::co_spawn(io, signal.wait(), asio::use_future);
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the pending one ends the wait";
}

TEST(ActiveLoadTestConcurrency, TwoClaimsAtOnceExactlyOneWins) {
  for (int round = 0; round < 200; ++round) {
    ActiveLoadTest slot;
    std::atomic<int> won{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) {
        }
        if (slot.claim(new_running_test(std::to_string(t)))) ++won;
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(won.load(), 1) << "round " << round;
  }
}

TEST(ActiveLoadTestConcurrency, NotifyFromAnotherThreadWakesTheWaiter) {
  asio::io_context io;
  LoadCancelSignal signal;
  auto waited = asio::co_spawn(io, signal.wait(), asio::use_future);
  std::thread runner([&] { io.run_for(std::chrono::seconds(10)); });
  // The wait is registered once run() has started the coroutine; a notify before it
  // stays as the permit, so either order ends the wait.
  signal.notify();
  EXPECT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  io.stop();
  runner.join();
}

TEST(WatchValueChanges, WaitersSeeTheLatestValueAndCloseEndsWaits) {
  asio::io_context io;
  WatchValue<std::uint32_t> wanted(0);
  const WatchSubscription reader = wanted.subscribe(io.get_executor());
  const auto start = wanted.read();
  auto first = asio::co_spawn(io, wanted.changed(reader, start.version), asio::use_future);
  io.poll();
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "nothing changed yet";
  wanted.publish(5);
  wanted.publish(7);
  io.run_for(std::chrono::seconds(5));
  io.restart();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto seen = first.get();
  EXPECT_EQ(seen.value, 7u) << "the latest value wins";
  EXPECT_EQ(seen.version, start.version + 2);

  auto at_once = asio::co_spawn(io, wanted.changed(reader, start.version), asio::use_future);
  io.run_for(std::chrono::seconds(5));
  io.restart();
  EXPECT_EQ(at_once.get().value, 7u) << "an older version returns at once";

  // The wake-up left over from the second publish does not end a wait for a newer one.
  auto ended = asio::co_spawn(io, wanted.changed(reader, seen.version), asio::use_future);
  io.poll();
  io.restart();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  wanted.close();
  io.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(ended.get().closed);
}

}  // namespace
}  // namespace corvanite
