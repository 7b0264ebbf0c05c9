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

DbLane::~DbLane() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (!thread_.joinable()) return;
  // The last holder of the lane may be one of its own jobs: its thread cannot wait for
  // itself, so it runs what is left and ends on its own, holding the state it needs.
  if (runs_on_lane()) thread_.detach();
  else thread_.join();
}

void DbLane::start_locked() {
  if (!thread_.joinable()) thread_ = std::thread([state = state_] { run(state); });
}

// The wake-up is given under the lock: once it is released, the job may run and end the
// lane (its last holder may be the job), so nothing of the lane is touched after it.
void DbLane::queue_due_locked(State& state, std::chrono::steady_clock::time_point now) {
  while (!state.later.empty() && state.later.begin()->first <= now) {
    state.jobs.push_back(std::move(state.later.begin()->second));
    state.later.erase(state.later.begin());
  }
}

void DbLane::post(Job job) {
  std::lock_guard lock(state_->mutex);
  if (!state_->later.empty()) queue_due_locked(*state_, std::chrono::steady_clock::now());
  state_->jobs.push_back(std::move(job));
  start_locked();
  state_->wake.notify_one();
}

void DbLane::post_after(std::chrono::milliseconds delay, Job job) {
  std::lock_guard lock(state_->mutex);
  state_->later.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
  start_locked();
  state_->wake.notify_one();
}

bool DbLane::run_here_or_post(Job job) {
  // The state stays while the job runs: the job may drop the lane's last holder.
  const std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (!state->later.empty()) queue_due_locked(*state, std::chrono::steady_clock::now());
    if (state->busy || !state->jobs.empty()) {
      state->jobs.push_back(std::move(job));
      start_locked();
      state->wake.notify_one();
      return false;
    }
    state->busy = true;
  }
  // While the job runs this thread counts as the lane's (a lane ended by the job detaches
  // its thread instead of waiting for it), and runs no batch of another lane.
  const void* lane_before = std::exchange(this_threads_lane, state.get());
  BatchEnd* batch_before = std::exchange(this_threads_batch_done, nullptr);
  struct Release {
    const std::shared_ptr<State>& state;
    const void* lane_before;
    BatchEnd* batch_before;
    ~Release() {
      this_threads_lane = lane_before;
      this_threads_batch_done = batch_before;
      std::lock_guard lock(state->mutex);
      state->busy = false;
      // Only a lane thread that waits for this job is woken: one that sleeps until its
      // next job or its next timed one was woken by the post that queued it.
      if (state->waits_for_caller) state->wake.notify_one();
    }
  } release{state, lane_before, batch_before};
  job();
  job = nullptr;  // what the job held goes before the lane is let go
  return true;
}

bool DbLane::runs_on_lane() const noexcept { return this_threads_lane == state_.get(); }

void DbLane::set_batch_runner(BatchRunner runner) {
  auto shared = std::make_shared<const BatchRunner>(std::move(runner));
  std::lock_guard lock(state_->mutex);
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

void DbLane::run(std::shared_ptr<State> state) {
  this_threads_lane = state.get();
  std::vector<Job> batch;
  BatchEnd done;
  std::unique_lock lock(state->mutex);
  for (;;) {
    // Jobs whose time has come join the queue in their order.
    queue_due_locked(*state, std::chrono::steady_clock::now());
    if (state->busy) {
      // A caller runs a job in place: the lane's work waits for it.
      state->waits_for_caller = true;
      state->wake.wait(lock);
      state->waits_for_caller = false;
      continue;
    }
    if (state->jobs.empty()) {
      if (state->stopping) break;
      if (state->later.empty()) {
        state->wake.wait(lock);
      } else {
        // A copy: a post while this waits may queue that job and free its entry.
        const auto next_due = state->later.begin()->first;
        state->wake.wait_until(lock, next_due);
      }
      continue;
    }
    // Everything queued now is one batch.
    for (auto& job : state->jobs) batch.push_back(std::move(job));
    state->jobs.clear();
    state->busy = true;
    const std::shared_ptr<const BatchRunner> runner = batch.size() > 1 ? state->batch_runner : nullptr;
    lock.unlock();
    if (runner) {
      this_threads_batch_done = &done;
      try {
        (*runner)(std::span<Job>(batch));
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
    state->busy = false;
  }
  // What still waits for its time goes without running, outside the lock.
  auto dropped = std::move(state->later);
  state->later.clear();
  lock.unlock();
}

}  // namespace corvanite
