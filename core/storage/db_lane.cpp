#include "core/storage/db_lane.h"

namespace corvanite {

namespace {

//! The state of the lane whose thread this is, if any.
thread_local const void* this_threads_lane = nullptr;
//! What waits for the end of the batch this thread runs, if it runs one.
thread_local std::vector<DbLane::Job>* this_threads_batch_done = nullptr;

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
void DbLane::post(Job job) {
  std::lock_guard lock(state_->mutex);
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

bool DbLane::runs_on_lane() const noexcept { return this_threads_lane == state_.get(); }

void DbLane::set_batch_runner(BatchRunner runner) {
  auto shared = std::make_shared<const BatchRunner>(std::move(runner));
  std::lock_guard lock(state_->mutex);
  state_->batch_runner = std::move(shared);
}

void DbLane::when_batch_done(Job then) {
  if (this_threads_batch_done != nullptr) this_threads_batch_done->push_back(std::move(then));
  else then();
}

void DbLane::run(std::shared_ptr<State> state) {
  this_threads_lane = state.get();
  std::vector<Job> batch;
  std::vector<Job> done;
  std::unique_lock lock(state->mutex);
  for (;;) {
    // Jobs whose time has come join the queue in their order.
    const auto now = std::chrono::steady_clock::now();
    while (!state->later.empty() && state->later.begin()->first <= now) {
      state->jobs.push_back(std::move(state->later.begin()->second));
      state->later.erase(state->later.begin());
    }
    if (state->jobs.empty()) {
      if (state->stopping) break;
      if (state->later.empty()) {
        state->wake.wait(lock);
      } else {
        state->wake.wait_until(lock, state->later.begin()->first);
      }
      continue;
    }
    // Everything queued now is one batch.
    for (auto& job : state->jobs) batch.push_back(std::move(job));
    state->jobs.clear();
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
    for (auto& then : done) {
      then();
      then = nullptr;
    }
    done.clear();
    lock.lock();
  }
  // What still waits for its time goes without running, outside the lock.
  auto dropped = std::move(state->later);
  state->later.clear();
  lock.unlock();
}

}  // namespace corvanite
