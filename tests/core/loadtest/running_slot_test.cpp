// The one running load test: claims, cancels by id, a cancel that comes before the run's
// task has started or from another thread, and the versioned values the control loop
// publishes to its virtual users.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/run/running_slot.h"
#include "core/loadtest/run/watch_value.h"
#include "core/runtime/task_group.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

TEST(ActiveLoadTestSlot, ClaimReleaseCancelAndRunningId) {
  ActiveLoadTest slot;
  EXPECT_EQ(slot.running_id(), std::nullopt);
  EXPECT_FALSE(slot.cancel("a")) << "no run";
  ASSERT_TRUE(slot.claim("a"));
  EXPECT_EQ(slot.running_id(), "a");
  auto second = slot.claim("b");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(second.error().message, "A load test is already running. Stop it before starting another.");
  EXPECT_FALSE(slot.cancel("b")) << "another id";
  EXPECT_TRUE(slot.cancel("a"));
  EXPECT_TRUE(slot.cancel("a")) << "again, until the run has ended";
  slot.release();
  EXPECT_EQ(slot.running_id(), std::nullopt);
  EXPECT_TRUE(slot.claim("c")) << "a new claim right after the release";
}

//! How the run task saw its cancellation: at its start, and through how many waits.
struct SlotTaskSeen {
  std::atomic<bool> cancelled_at_start{false};
  std::atomic<int> waits_ended{0};
  std::atomic<bool> done{false};
};

//! Reports a cancellation at its start; else waits a minute, then 300 ms, counting the
//! waits a cancellation ended (only a second one could end the second).
asio::awaitable<void> slot_task(SlotTaskSeen& seen) {
  if (co_await task_cancelled()) {
    seen.cancelled_at_start = true;
    seen.done = true;
    co_return;
  }
  asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::minutes(1));
  auto [first] = co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
  if (first == asio::error::operation_aborted) ++seen.waits_ended;
  wait.expires_after(std::chrono::milliseconds(300));
  auto [second] = co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
  if (second == asio::error::operation_aborted) ++seen.waits_ended;
  seen.done = true;
}

TEST(ActiveLoadTestSlot, ACancelWhileTheTargetIsPreparedStartsTheTaskCancelled) {
  asio::io_context io;
  ActiveLoadTest slot;
  ASSERT_TRUE(slot.claim("a"));
  EXPECT_TRUE(slot.cancel("a")) << "before the task exists";
  SlotTaskSeen seen;
  ASSERT_TRUE(slot.start(asio::make_strand(io), slot_task(seen)));
  io.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(seen.done);
  EXPECT_TRUE(seen.cancelled_at_start) << "the task still ran, and knew";
}

TEST(ActiveLoadTestConcurrency, ACancelFromAnotherThreadEndsTheTasksWaitOnce) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run_for(std::chrono::seconds(30)); });
  ActiveLoadTest slot;
  ASSERT_TRUE(slot.claim("a"));
  SlotTaskSeen seen;
  ASSERT_TRUE(slot.start(asio::make_strand(io), slot_task(seen)));
  // Whether the task waits already or not yet, the cancel reaches it (at its start or in
  // its wait); a second cancel changes nothing.
  EXPECT_TRUE(slot.cancel("a"));
  EXPECT_TRUE(slot.cancel("a"));
  for (int i = 0; i < 1000 && !seen.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(seen.done);
  EXPECT_EQ(seen.waits_ended + (seen.cancelled_at_start ? 1 : 0), 1);
  work.reset();
  io.stop();
  runner.join();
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
        if (slot.claim(std::to_string(t))) ++won;
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(won.load(), 1) << "round " << round;
  }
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
