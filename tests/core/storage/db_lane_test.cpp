// A job run in place on an idle database lane: it runs on its caller's thread, the jobs
// posted while it runs wait for it and then run in their order on the lane's thread, and
// a lane busy with its own work queues the job behind that work instead. Timed jobs run
// in their time, and a lane let go by a job still runs what is queued.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/db_lane.h"
#include "tests/support/poll_until.h"
#include "tests/core/storage/busy_lane.h"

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

// The lane let go in a job run in place, with a job queued behind it: that job still runs,
// once the job in place has returned, on the lane's thread.
TEST(DbLaneInPlace, AJobQueuedBehindOneInPlaceThatDropsTheLaneStillRunsAfterIt) {
  auto lane = std::make_shared<DbLane>();
  DbLane* raw = lane.get();
  LaneJournal journal;
  std::promise<void> inside;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::thread caller([&, held = std::move(lane)]() mutable {
    EXPECT_TRUE(raw->run_here_or_post([&, held = std::move(held)]() mutable {
      inside.set_value();
      (void)released.wait_for(10s);
      held.reset();
      journal.note(0);
    }));
  });
  ASSERT_EQ(inside.get_future().wait_for(10s), std::future_status::ready);
  raw->post([&] { journal.note(1); });
  release.set_value();
  caller.join();
  ASSERT_TRUE(testing::poll_until([&] {
    std::lock_guard lock(journal.mutex);
    return journal.order.size() == 2;
  }));
  std::lock_guard lock(journal.mutex);
  EXPECT_EQ(journal.order, (std::vector<int>{0, 1}));
  EXPECT_NE(journal.threads[1], journal.threads[0]);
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

// A timed job whose time has come is queued ahead of a job posted after that time, whether
// or not the lane's thread has looked at the clock since: a thread that has not yet been
// scheduled (a busy or small machine) must not let the later post overtake it.
TEST(DbLaneOrder, ATimedJobDueBeforeAPostRunsBeforeIt) {
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    DbLane lane;
    LaneJournal journal;
    lane.post_after(0ms, [&] { journal.note(0); });
    lane.post([&] { journal.note(1); });
    // In place only if the lane has run both already.
    (void)lane.run_here_or_post([&] { journal.note(2); });
    std::promise<void> drained;
    lane.post([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(journal.mutex);
    ASSERT_EQ(journal.order, (std::vector<int>{0, 1, 2}));
  }
}

// A timed job due sooner than the one the idle lane sleeps until wakes it: it does not
// wait for the later one's time.
TEST(DbLaneOrder, ATimedJobDueSoonerThanTheOneWaitedForRunsInItsTime) {
  DbLane lane;
  std::atomic<bool> later_ran{false};
  std::atomic<bool> sooner_ran{false};
  lane.post_after(1h, [&] { later_ran = true; });
  // The lane's thread is up and asleep until then.
  std::promise<void> idle;
  lane.post([&] { idle.set_value(); });
  ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
  lane.post_after(5ms, [&] { sooner_ran = true; });
  EXPECT_TRUE(testing::poll_until([&] { return sooner_ran.load(); }));
  EXPECT_FALSE(later_ran.load());
}

// Many threads post, post timed jobs that are due at once, and run jobs in place, while
// the lane batches what queues up: every job runs exactly once, never two at a time, and
// each thread's jobs run in the order it handed them over.
TEST(DbLaneOrder, ManyPostingThreadsSeeEveryJobRunOnceInTheirOrder) {
  DbLane lane;
  std::atomic<int> batches{0};
  lane.set_batch_runner([&batches](std::span<DbLane::Job> jobs) {
    batches.fetch_add(1);
    for (auto& job : jobs) {
      job();
      job = nullptr;
    }
    return Status{};
  });
  constexpr int kThreads = 8;
  constexpr int kJobs = 2'000;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int j = 0; j < kJobs; ++j) {
        auto job = [&, t, j] {
          if (running.fetch_add(1) != 0) overlapped = true;
          seen[t].push_back(j);
          running.fetch_sub(1);
        };
        switch ((j + t) % 3) {
          case 0: lane.post(std::move(job)); break;
          case 1: (void)lane.run_here_or_post(std::move(job)); break;
          default: lane.post_after(0ms, std::move(job)); break;
        }
      }
    });
  }
  for (auto& poster : posters) poster.join();
  std::promise<void> drained;
  lane.post([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(overlapped.load());
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kJobs));
    for (int j = 0; j < kJobs; ++j) ASSERT_EQ(seen[t][j], j);
  }
}

// What waits for a batch's end hears whether its work was kept: the failure the batch
// runner returned (its shared commit failed), else success; alone, a job's waiters hear
// success at once.
TEST(DbLaneOrder, WaitersOfABatchHearItsFailure) {
  DbLane lane;
  lane.set_batch_runner([](std::span<DbLane::Job> jobs) -> Status {
    for (auto& job : jobs) {
      job();
      job = nullptr;
    }
    return std::unexpected(CoreError{CoreErrorKind::StorageError, "not committed"});
  });
  testing::BusyLane busy(lane);
  ASSERT_TRUE(busy.busy());
  std::vector<std::string> heard(3);
  std::promise<void> all_heard;
  std::atomic<int> left{3};
  for (int i = 0; i < 3; ++i) {
    lane.post([&, i] {
      DbLane::when_batch_done([&, i](const Status& batch) {
        heard[i] = batch ? "ok" : batch.error().message;
        if (left.fetch_sub(1) == 1) all_heard.set_value();
      });
    });
  }
  busy.release();
  ASSERT_EQ(all_heard.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(heard, (std::vector<std::string>{"not committed", "not committed", "not committed"}));
  std::string alone;
  DbLane idle;
  EXPECT_TRUE(idle.run_here_or_post([&] {
    DbLane::when_batch_done([&](const Status& batch) { alone = batch ? "ok" : batch.error().message; });
  }));
  EXPECT_EQ(alone, "ok");
}

}  // namespace
}  // namespace corvanite
