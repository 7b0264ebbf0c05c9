// The worker type the application's helper threads are built on: no thread before the
// first hand-over, one thread for all of them, a stop that ends every wait and waits for
// the body, and hand-overs refused from then on (the caller keeps its work).

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/worker_thread.h"

namespace corvanite {
namespace {

//! A queue drained by the worker, the shape of the application's workers.
struct Drain {
  std::vector<int> queued;  // guarded by the worker's lock
  std::vector<int> done;    // guarded by the worker's lock
  std::vector<std::thread::id> threads;
  std::atomic<bool> body_returned{false};
  WorkerThread worker{[this] { run(); }};

  void run() {
    auto lock = worker.lock();
    while (worker.wait(lock, [this] { return !queued.empty(); })) {
      for (int one : queued) done.push_back(one);
      queued.clear();
      threads.push_back(std::this_thread::get_id());
    }
    body_returned = true;
  }
  std::size_t done_count() {
    auto lock = worker.lock();
    return done.size();
  }
  bool wait_done(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done_count() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST(WorkerThread, StartsWithTheFirstHandOverAndRunsEveryOneOnOneThread) {
  Drain drain;
  EXPECT_FALSE(drain.worker.started());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(drain.worker.hand_over([&] { drain.queued.push_back(i); }));
  EXPECT_TRUE(drain.worker.started());
  ASSERT_TRUE(drain.wait_done(100));
  drain.worker.stop();
  EXPECT_TRUE(drain.body_returned);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(drain.done[i], i);
  for (const auto& id : drain.threads) EXPECT_EQ(id, drain.threads.front());
  EXPECT_NE(drain.threads.front(), std::this_thread::get_id());
}

TEST(WorkerThread, AStopEndsTheWaitsWaitsForTheBodyAndRefusesLaterHandOvers) {
  struct Case {
    const char* name;
    bool started_first;
  };
  for (const Case& c : {Case{"never started", false}, Case{"started", true}}) {
    SCOPED_TRACE(c.name);
    Drain drain;
    if (c.started_first) {
      ASSERT_TRUE(drain.worker.hand_over([&] { drain.queued.push_back(1); }));
      ASSERT_TRUE(drain.wait_done(1));
    }
    drain.worker.stop();
    drain.worker.stop();  // idempotent
    EXPECT_EQ(drain.body_returned.load(), c.started_first);
    bool changed = false;
    EXPECT_FALSE(drain.worker.hand_over([&] { changed = true; }));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(drain.worker.started());
  }
}

TEST(WorkerThread, ATimedWaitEndsAtItsDeadlineOrAtTheStop) {
  std::atomic<int> timed_out{0};
  std::atomic<bool> stopped_early{false};
  std::atomic<bool> ready{false};
  WorkerThread* self = nullptr;
  WorkerThread worker{[&] {
    auto lock = self->lock();
    if (self->wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) ++timed_out;
    ready = true;
    // Long enough that only the stop ends it.
    stopped_early = !self->wait_until(lock, std::chrono::steady_clock::now() + std::chrono::hours(1));
  }};
  self = &worker;
  ASSERT_TRUE(worker.hand_over([] {}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(ready);
  worker.stop();
  EXPECT_EQ(timed_out, 1);
  EXPECT_TRUE(stopped_early);
}

}  // namespace
}  // namespace corvanite
