// A server's tasks on a real multi-threaded runtime: stopping the group ends tasks that
// wait on anything, tasks cancelled before they started never run, a stopped group runs
// nothing new, and one task can be cancelled alone. A task that reports how it ended
// starts all the same, and finds its cancellation come.

#include <atomic>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/runtime/task_group.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::atomic<int> g_started{0};

//! Waits an hour unless cancelled; counts how it ended.
asio::awaitable<void> wait_an_hour(std::atomic<int>& aborted, std::atomic<int>& finished) {
  ++g_started;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec == asio::error::operation_aborted) ++aborted;
  // After the cancellation the task goes on by its own rules: a short wait still runs.
  asio::steady_timer after(co_await asio::this_coro::executor, 1ms);
  co_await after.async_wait(asio::as_tuple(asio::use_awaitable));
  ++finished;
}

TEST(TaskGroup, StopEndsEveryTaskAndRefusesNewOnes) {
  Runtime runtime(4, 1);
  auto group = TaskGroup::create();
  std::atomic<int> aborted{0}, finished{0};
  g_started = 0;
  for (int i = 0; i < 200; ++i) group->spawn(asio::make_strand(runtime.io()), wait_an_hour(aborted, finished));
  EXPECT_EQ(group->size(), 200u);
  // Every task waits on its timer before the stop (a task cancelled before its start
  // never runs: the next test shows that).
  for (int i = 0; i < 5000 && g_started < 200; ++i) group->wait_empty(1ms);
  ASSERT_EQ(g_started, 200);
  group->stop();
  ASSERT_TRUE(group->wait_empty(5s));
  EXPECT_EQ(aborted, 200);
  EXPECT_EQ(finished, 200);

  std::atomic<int> late{0};
  auto handle = group->spawn(asio::make_strand(runtime.io()), wait_an_hour(late, late));
  handle.cancel();  // an empty handle does nothing
  EXPECT_EQ(group->size(), 0u);
  EXPECT_TRUE(group->wait_empty(0ms));
  EXPECT_EQ(late, 0);
}

TEST(TaskGroup, OneTaskIsCancelledAloneAndACancelBeforeItsStartMeansItNeverRuns) {
  Runtime runtime(2, 1, Runtime::Threads::OnStart);
  auto group = TaskGroup::create();
  std::atomic<int> aborted{0}, finished{0};
  // No thread runs yet: the first task is cancelled before it has started.
  auto first = group->spawn(asio::make_strand(runtime.io()), wait_an_hour(aborted, finished));
  first.cancel();
  auto second = group->spawn(asio::make_strand(runtime.io()), wait_an_hour(aborted, finished));
  runtime.start();
  for (int i = 0; i < 500 && group->size() != 1; ++i) group->wait_empty(10ms);
  EXPECT_EQ(group->size(), 1u);
  EXPECT_EQ(finished, 0);
  second.cancel();
  ASSERT_TRUE(group->wait_empty(5s));
  EXPECT_EQ(aborted, 1);
  EXPECT_EQ(finished, 1);
}

//! What a reporting task saw: its cancellation at its start, and how an hour's wait ended.
struct StartSeen {
  std::atomic<int> ran{0};
  std::atomic<int> cancelled_at_start{0};
  std::atomic<int> wait_aborted{0};
};

asio::awaitable<void> report_how_it_started(StartSeen& seen, bool wait) {
  ++seen.ran;
  if (co_await task_cancelled()) ++seen.cancelled_at_start;
  if (!wait) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec == asio::error::operation_aborted) ++seen.wait_aborted;
}

TEST(TaskGroup, AReportingTaskCancelledBeforeItsStartRunsWithItsCancellationCome) {
  Runtime runtime(2, 1, Runtime::Threads::OnStart);
  auto group = TaskGroup::create();
  StartSeen cancelled, stopped, running;
  // No thread runs yet: one is cancelled alone, one by the group's stop, before either starts.
  auto first = group->spawn_reporting(asio::make_strand(runtime.io()), report_how_it_started(cancelled, false));
  EXPECT_TRUE(first.taken());
  first.cancel();
  runtime.start();
  ASSERT_TRUE(group->wait_empty(5s));
  EXPECT_EQ(cancelled.ran, 1);
  EXPECT_EQ(cancelled.cancelled_at_start, 1);

  auto waiting = group->spawn_reporting(asio::make_strand(runtime.io()), report_how_it_started(running, true));
  for (int i = 0; i < 500 && running.ran == 0; ++i) group->wait_empty(10ms);
  ASSERT_EQ(running.ran, 1);
  EXPECT_EQ(running.cancelled_at_start, 0) << "a task not cancelled starts as any other";
  group->stop();
  ASSERT_TRUE(group->wait_empty(5s));
  EXPECT_EQ(running.wait_aborted, 1);

  // A stopped group refuses a reporting task too.
  auto refused = group->spawn_reporting(asio::make_strand(runtime.io()), report_how_it_started(stopped, false));
  EXPECT_FALSE(refused.taken());
  EXPECT_TRUE(group->wait_empty(0ms));
  EXPECT_EQ(stopped.ran, 0);
}

TEST(TaskGroup, AReportingTaskOfAGroupStoppedBeforeItsStartRunsCancelled) {
  Runtime runtime(2, 1, Runtime::Threads::OnStart);
  auto group = TaskGroup::create();
  StartSeen seen;
  group->spawn_reporting(asio::make_strand(runtime.io()), report_how_it_started(seen, false));
  group->stop();
  runtime.start();
  ASSERT_TRUE(group->wait_empty(5s));
  EXPECT_EQ(seen.ran, 1);
  EXPECT_EQ(seen.cancelled_at_start, 1);
}

}  // namespace
}  // namespace corvanite
