// The worker type the application's helper threads are built on: no thread before the
// first hand-over, one thread for all of them, a stop that ends every wait and waits for
// the body, and hand-overs refused from then on (the caller keeps its work). A worker
// stopped on its own thread lets its body return alone.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/worker_thread.h"
#include "tests/support/poll_until.h"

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

TEST(WorkerThread, ATimedWaitEndsAtItsDeadlineAtAHandOverOrAtTheStop) {
  std::atomic<int> timed_out{0};
  std::atomic<bool> handed_early{false};
  std::atomic<bool> stopped_early{false};
  std::atomic<bool> ready{false};
  bool handed = false;  // guarded by the worker's lock
  WorkerThread* self = nullptr;
  WorkerThread worker{[&] {
    auto lock = self->lock();
    if (self->wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) ++timed_out;
    ready = true;
    // Long enough that only the hand-over, then only the stop, ends them.
    const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
    handed_early = self->wait(lock, [&] { return handed; }) && handed;
    ready = false;
    stopped_early = !self->wait_until(lock, far);
  }};
  self = &worker;
  ASSERT_TRUE(worker.hand_over([] {}));
  ASSERT_TRUE(testing::poll_until([&] { return ready.load(); }));
  ASSERT_TRUE(worker.hand_over([&] { handed = true; }));
  ASSERT_TRUE(testing::poll_until([&] { return !ready.load(); }));
  worker.stop();
  EXPECT_EQ(timed_out, 1);
  EXPECT_TRUE(handed_early);
  EXPECT_TRUE(stopped_early);
}

// The body's own parts: a timed wait that ends when what it waits for is ready, before
// its deadline, and at the stop.
TEST(WorkerThread, ASharedTimedWaitEndsWhenReadyOrAtTheStop) {
  bool handed = false;  // guarded by the worker's lock
  std::atomic<int> stage{0};
  std::atomic<bool> ended_ready{false};
  std::atomic<bool> ended_stopping{false};
  WorkerThread worker{[&](WorkerThread::Shared& shared) {
    auto lock = shared.lock();
    const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
    stage = 1;
    ended_ready = shared.wait_until(lock, far, [&] { return handed; }) && handed;
    stage = 2;
    ended_stopping = !shared.wait_until(lock, far, [] { return false; });
  }};
  ASSERT_TRUE(worker.hand_over([] {}));
  ASSERT_TRUE(testing::poll_until([&] { return stage.load() == 1; }));
  ASSERT_TRUE(worker.hand_over([&] { handed = true; }));
  ASSERT_TRUE(testing::poll_until([&] { return stage.load() == 2; }));
  worker.stop();
  EXPECT_TRUE(ended_ready);
  EXPECT_TRUE(ended_stopping);
}

// An owner whose last holder is the work its thread does: dropped there, the worker does
// not wait for itself; the body goes on through the parts it was handed, with the state
// it holds, until the stop it then sees.
TEST(WorkerThread, AWorkerLetGoOnItsOwnThreadLetsItsBodyReturnAlone) {
  struct Owner {
    struct State {
      std::vector<std::move_only_function<void()>> queued;  // guarded by the worker's lock
      std::atomic<int> ran{0};
      std::atomic<bool> returned{false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    WorkerThread worker{[state = state](WorkerThread::Shared& shared) {
      auto lock = shared.lock();
      while (shared.wait(lock, [&] { return !state->queued.empty(); })) {
        auto jobs = std::move(state->queued);
        state->queued.clear();
        lock.unlock();
        for (auto& job : jobs) {
          job();
          ++state->ran;
        }
        jobs.clear();
        lock.lock();
      }
      state->returned = true;
    }};
  };
  auto holder = std::make_shared<std::unique_ptr<Owner>>(std::make_unique<Owner>());
  const std::shared_ptr<Owner::State> state = (*holder)->state;
  std::thread::id dropped_on;
  ASSERT_TRUE((*holder)->worker.hand_over([&] {
    state->queued.push_back([holder, &dropped_on] {
      dropped_on = std::this_thread::get_id();
      holder->reset();
    });
  }));
  ASSERT_TRUE(testing::poll_until([&] { return state->returned.load(); }));
  EXPECT_EQ(state->ran, 1);
  EXPECT_NE(dropped_on, std::this_thread::get_id());
  EXPECT_EQ(*holder, nullptr);
}

}  // namespace
}  // namespace corvanite
