/*
 * Starts jobs on the pool up to a limit and queues the rest; each job that ends starts the oldest
 * waiting one.
 */
#include "core/runtime/blocking_lane.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace corvanite {

// With `limit` 0, 8 threads give 7, and 0 or 1 give 1.
BlockingLane::BlockingLane(boost::asio::thread_pool& pool, std::size_t pool_threads, std::size_t limit)
    : pool_(pool), limit_(limit != 0 ? limit : std::max<std::size_t>(1, pool_threads > 1 ? pool_threads - 1 : 1)) {}

void BlockingLane::post(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running >= limit_) {
      state_->waiting.push_back(std::move(job));
      return;
    }
    ++state_->running;
  }
  run(pool_, state_, std::move(job));
}

// Static over shared state, so a posted job may outlive the lane, but not the pool.
void BlockingLane::run(boost::asio::thread_pool& pool, std::shared_ptr<State> state,
                       std::move_only_function<void()> job) {
  boost::asio::post(pool, [&pool, state = std::move(state), job = std::move(job)]() mutable {
    job();
    std::move_only_function<void()> next;
    {
      std::lock_guard lock(state->mutex);
      // Checked under the mutex `post` queues under, so no job is left waiting with none running
      // to start it.
      if (state->waiting.empty()) {
        --state->running;
        return;
      }
      next = std::move(state->waiting.front());
      state->waiting.pop_front();
    }
    // The place passes to the next job; the running count stays.
    run(pool, std::move(state), std::move(next));
  });
}

}  // namespace corvanite
