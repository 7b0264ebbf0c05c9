// One blocking job shared by the coroutines that ask while it runs: it runs once for them
// all, they suspend rather than hold a thread, and a caller after its end starts the next.

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/runtime/shared_blocking_job.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

//! A gate the job waits at until the test opens it; a test that ends early opens it, so
//! that the runtime's workers can stop.
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> wait = opened.get_future().share();
  bool is_open = false;
  void open() {
    if (is_open) return;
    is_open = true;
    opened.set_value();
  }
  ~Gate() { open(); }
};

TEST(SharedBlockingJob, CallersThatArriveWhileItRunsShareOneRun) {
  // One io thread runs the callers in the order they were spawned, each up to its wait.
  Runtime runtime(1, 2);
  SharedBlockingJob<Result<int>> job;
  std::atomic<int> runs{0};
  Gate gate;
  constexpr int kCallers = 32;
  std::vector<std::future<Result<int>>> results;
  for (int i = 0; i < kCallers; ++i) {
    results.push_back(asio::co_spawn(
        runtime.io(),
        [&]() -> asio::awaitable<Result<int>> {
          auto work = [&runs, wait = gate.wait] {
            wait.wait();
            return Result<int>(runs.fetch_add(1) + 1);
          };
          co_return co_await job.join(runtime.blocking_pool(), std::move(work));
        },
        asio::use_future));
  }
  // Every caller has joined before the one run may end: this runs after them all.
  std::promise<void> all_joined;
  asio::post(runtime.io(), [&all_joined] { all_joined.set_value(); });
  ASSERT_EQ(all_joined.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  gate.open();
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto value = result.get();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 1);
  }
  EXPECT_EQ(runs.load(), 1);

  // The job has ended: the next caller runs it again.
  auto again = asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<Result<int>> {
        auto work = [&runs] { return Result<int>(runs.fetch_add(1) + 1); };
        co_return co_await job.join(runtime.blocking_pool(), std::move(work));
      },
      asio::use_future);
  ASSERT_EQ(again.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(again.get().value(), 2);
}

// With a single io thread, a caller suspended on the job leaves the thread free.
TEST(SharedBlockingJob, AWaitingCallerLeavesItsIoThreadFree) {
  Runtime runtime(1, 2);
  SharedBlockingJob<Result<int>> job;
  Gate gate;
  auto held = asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<Result<int>> {
        auto work = [wait = gate.wait] {
          wait.wait();
          return Result<int>(7);
        };
        co_return co_await job.join(runtime.blocking_pool(), std::move(work));
      },
      asio::use_future);
  std::promise<void> other_ran;
  asio::post(runtime.io(), [&other_ran] { other_ran.set_value(); });
  EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(held.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  gate.open();
  ASSERT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(held.get().value(), 7);
}

TEST(SharedBlockingJob, AThrowingJobIsAnInternalErrorForEveryCaller) {
  Runtime runtime(2, 2);
  SharedBlockingJob<Result<int>> job;
  auto failed = asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<Result<int>> {
        auto work = []() -> Result<int> { throw std::runtime_error("keyring on fire"); };
        co_return co_await job.join(runtime.blocking_pool(), std::move(work));
      },
      asio::use_future);
  ASSERT_EQ(failed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto value = failed.get();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind, CoreErrorKind::Internal);
  EXPECT_EQ(value.error().message, "Worker task failed: keyring on fire");
}

}  // namespace
}  // namespace corvanite
