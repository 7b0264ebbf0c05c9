// The worker type the application's helper threads are built on: no thread before the
// first hand-over, one thread for all of them, a stop that ends every wait and waits for
// the body, and hand-overs refused from then on (the caller keeps its work). A worker
// stopped on its own thread lets its body return alone. The pool form: a few threads on
// one body and one lock, all started by the first hand-over, all woken and joined by the
// stop.

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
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

//! A queue of jobs taken one at a time by a pool of threads, each job run outside the
//! lock; at the stop the body either runs what is still queued or drops it.
struct PoolDrain {
  enum class AtStop { run_the_rest, drop_the_rest };
  explicit PoolDrain(std::size_t threads, AtStop rule = AtStop::drop_the_rest)
      : rule(rule), worker{[this] { run(); }, threads} {}

  const AtStop rule;
  std::vector<std::move_only_function<void()>> queued;  // guarded by the worker's lock
  std::size_t waiting = 0;                             // guarded by the worker's lock
  std::set<std::thread::id> threads;                   // guarded by the worker's lock
  std::atomic<int> returned{0};
  WorkerThread worker;

  void run() {
    auto lock = worker.lock();
    threads.insert(std::this_thread::get_id());
    for (;;) {
      ++waiting;
      const bool open = worker.wait(lock, [this] { return !queued.empty(); });
      --waiting;
      if (queued.empty() || (!open && rule == AtStop::drop_the_rest)) break;
      auto job = std::move(queued.back());
      queued.pop_back();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    ++returned;
  }
  bool give(std::move_only_function<void()> job) {
    return worker.hand_over([&] { queued.push_back(std::move(job)); });
  }
  std::size_t left() {
    auto lock = worker.lock();
    return queued.size();
  }
};

TEST(WorkerThread, APoolRunsEveryJobHandedOverOnceOnAllItsThreadsAtOnce) {
  constexpr std::size_t kThreads = 4;
  PoolDrain pool(kThreads);
  EXPECT_FALSE(pool.worker.started());
  // The first jobs each hold their thread until all of them run at once: only a pool
  // whose every thread was started by the first hand-over gets past them.
  std::atomic<std::size_t> inside{0};
  std::atomic<bool> all_at_once{true};
  for (std::size_t i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(pool.give([&] {
      ++inside;
      if (!testing::poll_until([&] { return inside.load() == kThreads; }, std::chrono::seconds(10),
                               std::chrono::milliseconds(1))) {
        all_at_once = false;
      }
    }));
  }
  EXPECT_TRUE(pool.worker.started());
  constexpr int kJobs = 2000;
  std::vector<std::atomic<int>> runs(kJobs);
  for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(pool.give([&runs, i] { ++runs[i]; }));
  ASSERT_TRUE(testing::poll_until([&] { return pool.left() == 0; }));
  pool.worker.stop();
  EXPECT_TRUE(all_at_once);
  EXPECT_EQ(pool.returned, static_cast<int>(kThreads));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
  EXPECT_EQ(pool.threads.size(), kThreads);
  EXPECT_FALSE(pool.threads.contains(std::this_thread::get_id()));
  EXPECT_FALSE(pool.worker.started());
  EXPECT_FALSE(pool.give([] {}));
}

TEST(WorkerThread, AStopWakesEveryThreadOfAPoolThatWaitsAndJoinsThemAll) {
  PoolDrain pool(3);
  ASSERT_TRUE(pool.give([] {}));
  ASSERT_TRUE(testing::poll_until([&] {
    auto lock = pool.worker.lock();
    return pool.waiting == 3 && pool.queued.empty();
  }));
  pool.worker.stop();
  EXPECT_EQ(pool.returned, 3);  // joined: every body has returned once stop() does
}

// What the pool does with work still queued at its stop is its body's rule: here the
// threads are busy when the stop comes, and once they are let go they either run the
// rest or leave it.
TEST(WorkerThread, WorkQueuedAtAPoolsStopIsRunOrDroppedAsItsBodySays) {
  struct Case {
    const char* name;
    PoolDrain::AtStop rule;
    int ran;
  };
  constexpr int kBusy = 2;
  constexpr int kQueued = 5;
  for (const Case& c : {Case{"run the rest", PoolDrain::AtStop::run_the_rest, kBusy + kQueued},
                        Case{"drop the rest", PoolDrain::AtStop::drop_the_rest, kBusy}}) {
    SCOPED_TRACE(c.name);
    PoolDrain pool(kBusy, c.rule);
    std::atomic<bool> gate{false};
    std::atomic<int> busy{0};
    std::atomic<int> ran{0};
    for (int i = 0; i < kBusy; ++i) {
      ASSERT_TRUE(pool.give([&] {
        ++busy;
        testing::poll_until([&] { return gate.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(1));
        ++ran;
      }));
    }
    ASSERT_TRUE(testing::poll_until([&] { return busy.load() == kBusy; }));
    for (int i = 0; i < kQueued; ++i) ASSERT_TRUE(pool.give([&] { ++ran; }));
    std::thread stopper([&] { pool.worker.stop(); });
    // The stop has come once hand-overs are refused; only then are the threads let go.
    ASSERT_TRUE(testing::poll_until([&] { return !pool.worker.hand_over([] {}); }));
    gate = true;
    stopper.join();
    EXPECT_EQ(ran.load(), c.ran);
    EXPECT_EQ(pool.left(), static_cast<std::size_t>(kBusy + kQueued - c.ran));
    EXPECT_EQ(pool.returned, kBusy);
  }
}

// The owner of a pool let go by a job on one of its threads: that stop joins the other
// threads and lets the one it runs on return alone.
TEST(WorkerThread, APoolLetGoOnOneOfItsThreadsJoinsTheOthersAndLetsThatOneReturnAlone) {
  constexpr int kThreads = 3;
  struct Owner {
    struct State {
      std::vector<std::move_only_function<void()>> queued;  // guarded by the worker's lock
      std::atomic<int> returned{0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    WorkerThread worker{[state = state](WorkerThread::Shared& shared) {
                          auto lock = shared.lock();
                          while (shared.wait(lock, [&] { return !state->queued.empty(); })) {
                            auto job = std::move(state->queued.back());
                            state->queued.pop_back();
                            lock.unlock();
                            job();
                            job = nullptr;
                            lock.lock();
                          }
                          ++state->returned;
                        },
                        kThreads};
  };
  auto holder = std::make_shared<std::unique_ptr<Owner>>(std::make_unique<Owner>());
  const std::shared_ptr<Owner::State> state = (*holder)->state;
  std::atomic<int> returned_when_let_go{-1};
  ASSERT_TRUE((*holder)->worker.hand_over([&] {
    state->queued.push_back([holder, &state, &returned_when_let_go] {
      holder->reset();
      returned_when_let_go = state->returned.load();
    });
  }));
  ASSERT_TRUE(testing::poll_until([&] { return state->returned.load() == kThreads; }));
  EXPECT_EQ(returned_when_let_go, kThreads - 1);
  EXPECT_EQ(*holder, nullptr);
}

}  // namespace
}  // namespace corvanite
