#include "core/storage/db_lane.h"

#include <utility>

namespace corvanite {

namespace {

//! The state of the lane whose thread this is, if any.
thread_local const void* this_threads_lane = nullptr;
//! The end of the batch this thread runs: what waits for it, and whether its work was kept.
struct BatchEnd {
  std::vector<DbLane::BatchDone> waiting;
  Status outcome;
};

//! The end of the batch this thread runs, if it runs one.
thread_local BatchEnd* this_threads_batch_done = nullptr;

}  // namespace

DbLane::DbLane() {
  auto state = std::make_shared<State>();
  state_ = state.get();
  worker_ = std::make_shared<WorkerThread>([state](WorkerThread::Shared& worker) { run(*state, worker); });
}

// The worker's last holder stops it once this is done: the lane, or a job run in place
// that let go of the lane. On the lane's own thread it does not wait for itself: the body
// runs what is left and returns alone, holding the state.
DbLane::~DbLane() {
  {
    const auto lock = worker_->lock();
    state_->stopping = true;
  }
  worker_->wake();
}

void DbLane::queue_due_locked(State& state, std::chrono::steady_clock::time_point now) {
  while (!state.later.empty() && state.later.begin()->first <= now) {
    state.jobs.push_back(std::move(state.later.begin()->second));
    state.later.erase(state.later.begin());
  }
}

void DbLane::post(Job job) {
  State& state = *state_;
  const bool queued = worker_->hand_over([&] {
    if (!state.later.empty()) queue_due_locked(state, std::chrono::steady_clock::now());
    state.jobs.push_back(std::move(job));
  });
  if (!queued) job();  // no thread to be had
}

void DbLane::post_after(std::chrono::milliseconds delay, Job job) {
  State& state = *state_;
  // Without a thread it is dropped, as it would be at the lane's end.
  (void)worker_->hand_over([&] { state.later.emplace(std::chrono::steady_clock::now() + delay, std::move(job)); });
}

bool DbLane::run_here_or_post(Job job) {
  // The worker, and with its body the state, stay while the job runs: the job may let go
  // of the lane's last holder.
  const std::shared_ptr<WorkerThread> worker = worker_;
  State& state = *state_;
  bool here = false;
  {
    const auto lock = worker->lock();
    if (!state.later.empty()) queue_due_locked(state, std::chrono::steady_clock::now());
    here = !state.busy && state.jobs.empty();
    if (here) state.busy = true;
  }
  if (!here) {
    post(std::move(job));
    return false;
  }
  // While the job runs this thread counts as the lane's, and runs no batch of another lane.
  const void* lane_before = std::exchange(this_threads_lane, &state);
  BatchEnd* batch_before = std::exchange(this_threads_batch_done, nullptr);
  struct Release {
    WorkerThread& worker;
    State& state;
    const void* lane_before;
    BatchEnd* batch_before;
    ~Release() {
      this_threads_lane = lane_before;
      this_threads_batch_done = batch_before;
      bool waited_for = false;
      {
        const auto lock = worker.lock();
        state.busy = false;
        waited_for = state.waits_for_caller;
      }
      // Only a lane thread that waits for this job is woken: one that sleeps until its
      // next job or its next timed one was woken by the post that queued it.
      if (waited_for) worker.wake();
    }
  } release{*worker, state, lane_before, batch_before};
  job();
  job = nullptr;  // what the job held goes before the lane is let go
  return true;
}

bool DbLane::runs_on_lane() const noexcept { return this_threads_lane == state_; }

void DbLane::set_batch_runner(BatchRunner runner) {
  auto shared = std::make_shared<const BatchRunner>(std::move(runner));
  const auto lock = worker_->lock();
  state_->batch_runner = std::move(shared);
}

void DbLane::when_batch_done(Job then) {
  if (this_threads_batch_done == nullptr) {
    then();
    return;
  }
  this_threads_batch_done->waiting.push_back([then = std::move(then)](const Status&) mutable { then(); });
}

void DbLane::when_batch_done(BatchDone then) {
  if (this_threads_batch_done != nullptr) this_threads_batch_done->waiting.push_back(std::move(then));
  else then(Status{});
}

void DbLane::fail_batch(CoreError error) {
  BatchEnd* end = this_threads_batch_done;
  if (end != nullptr && end->outcome) end->outcome = std::unexpected(std::move(error));
}

void DbLane::run(State& state, WorkerThread::Shared& worker) {
  this_threads_lane = &state;
  std::vector<Job> batch;
  BatchEnd done;
  auto lock = worker.lock();
  for (;;) {
    // Jobs whose time has come join the queue in their order.
    queue_due_locked(state, std::chrono::steady_clock::now());
    if (state.busy) {
      // A caller runs a job in place: the lane's work waits for it. (The worker is not
      // stopped meanwhile: the caller holds it.)
      state.waits_for_caller = true;
      (void)worker.wait(lock, [&] { return !state.busy; });
      state.waits_for_caller = false;
      continue;
    }
    if (state.jobs.empty()) {
      if (state.stopping) break;
      if (state.later.empty()) {
        (void)worker.wait(lock, [&] { return !state.jobs.empty() || !state.later.empty() || state.stopping; });
      } else {
        // A copy: a post while this waits may queue that job and free its entry.
        const auto next_due = state.later.begin()->first;
        (void)worker.wait_until(lock, next_due, [&] {
          return !state.jobs.empty() || state.stopping || state.later.empty() || state.later.begin()->first < next_due;
        });
      }
      continue;
    }
    // Everything queued now is one batch.
    for (auto& job : state.jobs) batch.push_back(std::move(job));
    state.jobs.clear();
    state.busy = true;
    const std::shared_ptr<const BatchRunner> runner = batch.size() > 1 ? state.batch_runner : nullptr;
    lock.unlock();
    if (runner) {
      this_threads_batch_done = &done;
      try {
        Status kept = (*runner)(std::span<Job>(batch));
        if (!kept) fail_batch(std::move(kept).error());
      } catch (...) {
        // A runner that failed to begin or end its batch: the jobs' callers still resume.
      }
      this_threads_batch_done = nullptr;
    } else {
      for (auto& job : batch) {
        job();
        job = nullptr;
      }
    }
    batch.clear();  // what the jobs held goes before the next wait
    for (auto& then : done.waiting) {
      then(done.outcome);
      then = nullptr;
    }
    done.waiting.clear();
    done.outcome = Status{};
    lock.lock();
    state.busy = false;
  }
  // What still waits for its time goes without running, outside the lock.
  auto dropped = std::move(state.later);
  state.later.clear();
  lock.unlock();
}

}  // namespace corvanite
