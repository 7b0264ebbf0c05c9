// The running data runs as their task group holds them, on threads of their own: cancels
// from several threads reach each run once, whether it has started or not, a run that
// has ended cannot be cancelled, and the stop ends every run and refuses new ones.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/runner/data_driven/running_data_runs.h"
#include "core/runtime/task_group.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

struct RunsSeen {
  std::atomic<int> ended{0};
  std::atomic<int> ended_cancelled{0};
};

//! A run as the loop behaves: it asks before its wait, waits a minute at most, and takes
//! itself out of the running runs at its end.
asio::awaitable<void> minute_run(RunningDataRuns& runs, std::string id, RunsSeen& seen) {
  if (!co_await task_cancelled()) {
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::minutes(1));
    (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  if (co_await task_cancelled()) ++seen.ended_cancelled;
  runs.remove(id);
  ++seen.ended;
}

class RunningDataRunsTest : public ::testing::Test {
 protected:
  RunningDataRunsTest() {
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~RunningDataRunsTest() override {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  bool spawn(const std::string& id) { return runs_.spawn(id, asio::make_strand(io_), minute_run(runs_, id, seen_)); }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
  RunningDataRuns runs_;
  RunsSeen seen_;
};

TEST_F(RunningDataRunsTest, CancelsFromSeveralThreadsEndEachRunOnce) {
  constexpr int kRuns = 64;
  std::vector<std::string> ids;
  for (int i = 0; i < kRuns; ++i) ids.push_back("run-" + std::to_string(i));
  // Two threads start the runs while two cancel them: a cancel lands before a run's first
  // step, in its wait, or finds no run yet.
  std::atomic<int> cancelled{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t) {
    callers.emplace_back([&, t] {
      for (int i = t; i < kRuns; i += 2) EXPECT_TRUE(spawn(ids[i]));
    });
  }
  for (int t = 0; t < 2; ++t) {
    callers.emplace_back([&] {
      for (const auto& id : ids) cancelled += runs_.cancel(id) ? 1 : 0;
    });
  }
  for (auto& caller : callers) caller.join();
  // Those no cancel found yet are cancelled now.
  for (const auto& id : ids) (void)runs_.cancel(id);
  ASSERT_TRUE(testing::poll_until([&] { return seen_.ended == kRuns; }, std::chrono::seconds(20)));
  EXPECT_EQ(seen_.ended_cancelled, kRuns);
  EXPECT_TRUE(runs_.empty());
  for (const auto& id : ids) EXPECT_FALSE(runs_.cancel(id)) << id;
}

TEST_F(RunningDataRunsTest, TheStopEndsEveryRunAndRefusesNewOnes) {
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(spawn("run-" + std::to_string(i)));
  runs_.stop(std::chrono::seconds(20));
  EXPECT_EQ(seen_.ended, 16);
  EXPECT_EQ(seen_.ended_cancelled, 16);
  EXPECT_TRUE(runs_.empty());
  EXPECT_TRUE(runs_.stopped());
  EXPECT_FALSE(spawn("late"));
  EXPECT_FALSE(runs_.cancel("late"));
}

}  // namespace
}  // namespace corvanite
