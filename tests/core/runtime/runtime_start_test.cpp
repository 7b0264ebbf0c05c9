// The runtime's threads start beside its constructor, or on start() when it is made with
// Threads::OnStart: work handed to it at once still runs on the configured number of
// threads, and a runtime shut down at once (or never started) stops. Send lanes are taken
// in turn, and each runs its work on one thread of its own. Work added with
// before_shutdown runs first on shutdown, while the threads still run.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

// The threads that ran `jobs` jobs posted to one side. Each job holds its thread until
// `hold_until` jobs have started, so with `hold_until` equal to the side's thread count the
// set is complete only when all of its threads run.
template <typename ExecutorOrPool>
std::set<std::thread::id> thread_ids_seen(ExecutorOrPool&& executor_or_pool, std::size_t jobs,
                                          std::size_t hold_until) {
  auto mutex = std::make_shared<std::mutex>();
  auto seen = std::make_shared<std::set<std::thread::id>>();
  auto arrived = std::make_shared<std::atomic<std::size_t>>(0);
  std::vector<std::future<void>> done;
  for (std::size_t i = 0; i < jobs; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    asio::post(executor_or_pool, [=] {
      {
        std::lock_guard lock(*mutex);
        seen->insert(std::this_thread::get_id());
      }
      ++*arrived;
      // Bounded wait for the others: a missing thread fails the count.
      corvanite::testing::poll_until([&] { return arrived->load() >= hold_until; }, std::chrono::seconds(10),
                                     std::chrono::milliseconds(1));
      finished->set_value();
    });
  }
  for (auto& f : done) f.wait();
  std::lock_guard lock(*mutex);
  return *seen;
}

// Each side gets one job per thread, each holding its thread until all have started.
template <typename ExecutorOrPool>
std::size_t threads_seen(ExecutorOrPool&& executor_or_pool, std::size_t threads) {
  return thread_ids_seen(executor_or_pool, threads, threads).size();
}

TEST(RuntimeStart, WorkPostedAtOnceRunsOnEveryConfiguredThread) {
  constexpr std::size_t kIoThreads = 3;
  constexpr std::size_t kBlockingThreads = 4;
  Runtime runtime(kIoThreads, kBlockingThreads);

  EXPECT_EQ(threads_seen(runtime.executor(), kIoThreads), kIoThreads);
  EXPECT_EQ(threads_seen(runtime.blocking_pool(), kBlockingThreads), kBlockingThreads);
  runtime.shutdown();
}

TEST(RuntimeStart, WorkPostedBeforeStartWaitsAndThenRunsOnEveryConfiguredThread) {
  constexpr std::size_t kIoThreads = 2;
  constexpr std::size_t kBlockingThreads = 3;
  Runtime runtime(kIoThreads, kBlockingThreads, Runtime::Threads::OnStart);
  std::atomic<int> ran{0};
  std::promise<void> io_ran;
  std::promise<void> blocking_ran;
  asio::post(runtime.executor(), [&] {
    ++ran;
    io_ran.set_value();
  });
  asio::post(runtime.blocking_pool(), [&] {
    ++ran;
    blocking_ran.set_value();
  });
  // No thread exists to run them yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ran.load(), 0);

  runtime.start();
  runtime.start();  // a second call does nothing
  EXPECT_EQ(io_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(blocking_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(threads_seen(runtime.executor(), kIoThreads), kIoThreads);
  EXPECT_EQ(threads_seen(runtime.blocking_pool(), kBlockingThreads), kBlockingThreads);
  runtime.shutdown();
}

// Io threads beyond the CPUs the process may run on would only take turns on them.
TEST(RuntimeStart, TheIoPoolHasAThreadPerCpuTheProcessMayRunOnAndAtLeastTwo) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  std::size_t on_one_cpu = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return;
    Runtime pinned(0, 1);
    on_one_cpu = pinned.io_thread_count();
    pinned.shutdown();
  }).join();
  EXPECT_EQ(on_one_cpu, 2u);
  Runtime unpinned(0, 1);
  const auto expected = std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&allowed)), 2,
                                                std::max(2u, std::thread::hardware_concurrency()));
  EXPECT_EQ(unpinned.io_thread_count(), expected);
  unpinned.shutdown();
}

TEST(RuntimeStart, EachSendLaneRunsOnOneThreadOfItsOwnAndLanesAreTakenInTurn) {
  Runtime runtime(4, 1);  // two lanes
  asio::io_context* taken[4];
  for (auto*& lane : taken) lane = &runtime.send_lane();
  EXPECT_NE(taken[0], taken[1]);
  EXPECT_EQ(taken[0], taken[2]);
  EXPECT_EQ(taken[1], taken[3]);
  EXPECT_NE(taken[0], &runtime.io());
  // A caller on a lane keeps it; any other caller gets the next lane in turn.
  EXPECT_EQ(&runtime.send_lane(taken[1]->get_executor()), taken[1]);
  EXPECT_EQ(&runtime.send_lane(asio::make_strand(*taken[1])), taken[1]);
  EXPECT_EQ(&runtime.send_lane(runtime.io().get_executor()), taken[0]);
  EXPECT_EQ(&runtime.send_lane(runtime.io().get_executor()), taken[1]);

  const auto first = thread_ids_seen(*taken[0], 50, 1);
  const auto second = thread_ids_seen(*taken[1], 50, 1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(*first.begin(), *second.begin());
  runtime.shutdown();
}

TEST(RuntimeStart, ShutdownRightAfterConstructionStopsEveryThread) {
  for (int round = 0; round < 20; ++round) {
    Runtime runtime(2, 2);
    runtime.shutdown();
    runtime.shutdown();  // a second call does nothing
  }
  for (int round = 0; round < 20; ++round) {
    Runtime runtime(2, 2);  // the destructor shuts it down
  }
}

TEST(RuntimeStart, RuntimeNeverStartedShutsDownAndStaysStopped) {
  std::atomic<bool> ran{false};
  {
    Runtime runtime(2, 2, Runtime::Threads::OnStart);
    asio::post(runtime.executor(), [&] { ran = true; });
    asio::post(runtime.blocking_pool(), [&] { ran = true; });
    runtime.shutdown();
    runtime.start();  // after shutdown: no thread starts
    runtime.shutdown();
  }
  {
    Runtime runtime(2, 2, Runtime::Threads::OnStart);  // the destructor shuts it down
    asio::post(runtime.executor(), [&] { ran = true; });
  }
  EXPECT_FALSE(ran.load());
}

TEST(RuntimeStart, WorkBeforeShutdownRunsInOrderWhileTheThreadsStillRun) {
  Runtime runtime(2, 1);
  std::string order;
  // Each piece waits (bounded) for a job on the io threads and on the blocking pool: both
  // finish only while their threads still run.
  auto add = [&](char name) {
    runtime.before_shutdown([&, name] {
      auto io_ran = std::make_shared<std::promise<void>>();
      auto pool_ran = std::make_shared<std::promise<void>>();
      asio::post(runtime.executor(), [io_ran] { io_ran->set_value(); });
      asio::post(runtime.blocking_pool(), [pool_ran] { pool_ran->set_value(); });
      const bool both = io_ran->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                        pool_ran->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      order += both ? name : '!';
    });
  };
  add('a');
  add('b');
  runtime.shutdown();
  EXPECT_EQ(order, "ab");
  runtime.before_shutdown([&] { order += 'c'; });  // too late: never run
  runtime.shutdown();
  EXPECT_EQ(order, "ab");
}

// Work on the runtime's own threads often holds a reference to it (an engine's copy in a
// job or a coroutine). When such work drops the last one, the runtime still shuts down,
// waiting for every thread, the one that dropped it included, on another thread.
TEST(RuntimeStart, LastReferenceDroppedOnItsOwnThreadShutsItDownElsewhere) {
  const auto drop_last_on = [](auto pick) {
    auto runtime = Runtime::make_shared(2, 2);
    auto shut_down = std::make_shared<std::promise<std::thread::id>>();
    auto shut_down_on = shut_down->get_future();
    runtime->before_shutdown([shut_down] { shut_down->set_value(std::this_thread::get_id()); });
    std::promise<std::thread::id> dropping;
    auto dropped_on = dropping.get_future();
    std::promise<void> others_gone;
    asio::post(pick(*runtime), [held = runtime, others = others_gone.get_future(), &dropping]() mutable {
      EXPECT_TRUE(held->runs_on_this_thread());
      others.wait();
      dropping.set_value(std::this_thread::get_id());
      held.reset();
    });
    EXPECT_FALSE(runtime->runs_on_this_thread());
    runtime.reset();
    others_gone.set_value();
    EXPECT_EQ(shut_down_on.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(shut_down_on.get(), dropped_on.get());
  };
  drop_last_on([](Runtime& runtime) { return runtime.executor(); });
  drop_last_on([](Runtime& runtime) { return runtime.blocking_pool().get_executor(); });
  drop_last_on([](Runtime& runtime) { return runtime.send_lane().get_executor(); });
}

}  // namespace
}  // namespace corvanite
