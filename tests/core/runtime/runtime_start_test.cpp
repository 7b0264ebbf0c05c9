// The runtime's threads start beside its constructor: work handed to it at once still
// runs on the configured number of threads, and a runtime shut down at once stops. Send
// lanes are taken in turn, and each runs its work on one thread of its own.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

// Each side gets jobs that hold their thread until every thread of that side holds one,
// so the test passes only when all of the configured threads run.
TEST(RuntimeStart, WorkPostedAtOnceRunsOnEveryConfiguredThread) {
  constexpr std::size_t kIoThreads = 3;
  constexpr std::size_t kBlockingThreads = 4;
  Runtime runtime(kIoThreads, kBlockingThreads);

  auto occupy = [](auto&& executor_or_pool, std::size_t threads) {
    auto mutex = std::make_shared<std::mutex>();
    auto seen = std::make_shared<std::set<std::thread::id>>();
    auto arrived = std::make_shared<std::atomic<std::size_t>>(0);
    std::vector<std::future<void>> done;
    for (std::size_t i = 0; i < threads; ++i) {
      auto finished = std::make_shared<std::promise<void>>();
      done.push_back(finished->get_future());
      asio::post(executor_or_pool, [=] {
        {
          std::lock_guard lock(*mutex);
          seen->insert(std::this_thread::get_id());
        }
        ++*arrived;
        // Bounded wait for the others: a missing thread fails the count below.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived->load() < threads && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        finished->set_value();
      });
    }
    for (auto& f : done) f.wait();
    std::lock_guard lock(*mutex);
    return seen->size();
  };

  EXPECT_EQ(occupy(runtime.executor(), kIoThreads), kIoThreads);
  EXPECT_EQ(occupy(runtime.blocking_pool(), kBlockingThreads), kBlockingThreads);
  runtime.shutdown();
}

TEST(RuntimeStart, EachSendLaneRunsOnOneThreadOfItsOwnAndLanesAreTakenInTurn) {
  Runtime runtime(4, 1);  // two lanes
  asio::io_context* taken[4];
  for (auto*& lane : taken) lane = &runtime.send_lane();
  EXPECT_NE(taken[0], taken[1]);
  EXPECT_EQ(taken[0], taken[2]);
  EXPECT_EQ(taken[1], taken[3]);
  EXPECT_NE(taken[0], &runtime.io());

  auto threads_of = [](asio::io_context& lane) {
    auto mutex = std::make_shared<std::mutex>();
    auto seen = std::make_shared<std::set<std::thread::id>>();
    std::vector<std::future<void>> done;
    for (int i = 0; i < 50; ++i) {
      auto finished = std::make_shared<std::promise<void>>();
      done.push_back(finished->get_future());
      asio::post(lane, [=] {
        std::lock_guard lock(*mutex);
        seen->insert(std::this_thread::get_id());
        finished->set_value();
      });
    }
    for (auto& f : done) f.wait();
    return *seen;
  };
  const auto first = threads_of(*taken[0]);
  const auto second = threads_of(*taken[1]);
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

}  // namespace
}  // namespace corvanite
