#include "core/storage/db_lane.h"

namespace corvanite {

namespace {

//! The state of the lane whose thread this is, if any.
thread_local const void* this_threads_lane = nullptr;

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
void DbLane::post(std::move_only_function<void()> job) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  start_locked();
  state_->wake.notify_one();
}

void DbLane::post_after(std::chrono::milliseconds delay, std::move_only_function<void()> job) {
  std::lock_guard lock(state_->mutex);
  state_->later.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
  start_locked();
  state_->wake.notify_one();
}

bool DbLane::runs_on_lane() const noexcept { return this_threads_lane == state_.get(); }

void DbLane::run(std::shared_ptr<State> state) {
  this_threads_lane = state.get();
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
    auto job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before the next wait
    lock.lock();
  }
  // What still waits for its time goes without running, outside the lock.
  auto dropped = std::move(state->later);
  state->later.clear();
  lock.unlock();
}

}  // namespace corvanite
