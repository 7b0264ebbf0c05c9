// A job run in place on an idle database lane: it runs on its caller's thread, the jobs
// posted while it runs wait for it and then run in their order on the lane's thread, and
// a lane busy with its own work queues the job behind that work instead.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/db_lane.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

//! The order in which a lane's jobs ran, and the threads they ran on.
struct LaneJournal {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  void note(int job) {
    std::lock_guard lock(mutex);
    order.push_back(job);
    threads.push_back(std::this_thread::get_id());
  }
};

TEST(DbLaneInPlace, AJobOnAnIdleLaneRunsOnItsCallersThreadAndCountsAsTheLanes) {
  DbLane lane;
  std::thread::id ran_on;
  bool on_lane = false;
  bool finished_at_once = false;
  const bool here = lane.run_here_or_post([&] {
    ran_on = std::this_thread::get_id();
    on_lane = lane.runs_on_lane();
    // Nothing is batched around it: what waits for its end runs at once.
    DbLane::when_batch_done([&] { finished_at_once = true; });
  });
  EXPECT_TRUE(here);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(on_lane);
  EXPECT_TRUE(finished_at_once);
  EXPECT_FALSE(lane.runs_on_lane());
}

TEST(DbLaneInPlace, JobsPostedWhileOneRunsInPlaceWaitForItAndKeepTheirOrder) {
  DbLane lane;
  LaneJournal journal;
  std::promise<void> inside;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::thread caller([&] {
    (void)lane.run_here_or_post([&] {
      inside.set_value();
      (void)released.wait_for(10s);
      journal.note(0);
    });
  });
  ASSERT_EQ(inside.get_future().wait_for(10s), std::future_status::ready);
  // The lane is held: a post waits, and so does a job that asks to run in place.
  lane.post([&] { journal.note(1); });
  EXPECT_FALSE(lane.run_here_or_post([&] { journal.note(2); }));
  lane.post_after(0ms, [&] { journal.note(3); });
  // The lane's thread was woken by the first post: run early, job 1 would come before 0.
  release.set_value();
  caller.join();
  std::promise<void> drained;
  lane.post([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard lock(journal.mutex);
  EXPECT_EQ(journal.order, (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(journal.threads.size(), 4u);
  EXPECT_NE(journal.threads[1], journal.threads[0]);
  EXPECT_EQ(journal.threads[2], journal.threads[1]);
}

TEST(DbLaneInPlace, ALaneBusyOnItsThreadQueuesTheJobBehindItsWork) {
  DbLane lane;
  LaneJournal journal;
  std::promise<void> inside;
  std::promise<void> release;
  auto released = release.get_future().share();
  lane.post([&] {
    inside.set_value();
    (void)released.wait_for(10s);
    journal.note(0);
  });
  ASSERT_EQ(inside.get_future().wait_for(10s), std::future_status::ready);
  std::promise<void> second_ran;
  EXPECT_FALSE(lane.run_here_or_post([&] {
    journal.note(1);
    second_ran.set_value();
  }));
  release.set_value();
  ASSERT_EQ(second_ran.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard lock(journal.mutex);
  EXPECT_EQ(journal.order, (std::vector<int>{0, 1}));
  EXPECT_NE(journal.threads[1], std::this_thread::get_id());
}

TEST(DbLaneInPlace, AJobInPlaceMayDropTheLanesLastHolder) {
  auto lane = std::make_shared<DbLane>();
  // The lane's thread is running (waiting for the job posted later) when the job drops it.
  std::atomic<bool> later_ran{false};
  lane->post_after(10min, [&] { later_ran = true; });
  DbLane* raw = lane.get();
  EXPECT_TRUE(raw->run_here_or_post([held = std::move(lane)]() mutable { held.reset(); }));
  EXPECT_FALSE(later_ran.load());
}

TEST(DbLaneInPlace, ConcurrentCallersEachRunTheirJobExactlyOnceInPostOrderPerCaller) {
  DbLane lane;
  constexpr int kCallers = 4;
  constexpr int kJobs = 200;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::vector<int>> seen(kCallers);
  std::atomic<int> ran{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int j = 0; j < kJobs; ++j) {
        (void)lane.run_here_or_post([&, c, j] {
          if (running.fetch_add(1) != 0) overlapped = true;
          seen[c].push_back(j);
          running.fetch_sub(1);
          ran.fetch_add(1);
        });
      }
    });
  }
  for (auto& caller : callers) caller.join();
  std::promise<void> drained;
  lane.post([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ran.load(), kCallers * kJobs);
  EXPECT_FALSE(overlapped.load());
  for (int c = 0; c < kCallers; ++c) {
    SCOPED_TRACE(c);
    ASSERT_EQ(seen[c].size(), static_cast<std::size_t>(kJobs));
    for (int j = 0; j < kJobs; ++j) EXPECT_EQ(seen[c][j], j);
  }
}

}  // namespace
}  // namespace corvanite
