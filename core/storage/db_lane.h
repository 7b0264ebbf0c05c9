#pragma once
// The lane of the database work that a send waits for (its recording): one thread of its
// own, started on first use, that runs the jobs in the order they came. A send hands its
// work over once and is resumed once, on its own executor, when the work is done; the
// lane's thread stays with the connection's pages and statements, and the jobs queued
// behind one another run back to back without a thread hand-off between them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/runtime/blocking.h"

namespace corvanite {

class DbLane {
 public:
  DbLane() = default;
  //! Runs what is queued, then ends the thread (unless called on it: then it ends alone).
  ~DbLane();
  DbLane(const DbLane&) = delete;
  DbLane& operator=(const DbLane&) = delete;

  //! Queues `job`; it runs exactly once on the lane's thread.
  void post(std::move_only_function<void()> job);
  //! Runs `job` on the lane's thread once `delay` has passed, behind what is queued then;
  //! a job still waiting when the lane ends is dropped without running.
  void post_after(std::chrono::milliseconds delay, std::move_only_function<void()> job);
  //! Whether the calling thread is the lane's.
  bool runs_on_lane() const noexcept;

 private:
  //! Shared with the thread, which may outlive the lane (see the destructor).
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::move_only_function<void()>> jobs;  //!< guarded by mutex
    //! Jobs that wait for their time, by it (guarded by mutex).
    std::multimap<std::chrono::steady_clock::time_point, std::move_only_function<void()>> later;
    bool stopping = false;  //!< guarded by mutex
  };
  static void run(std::shared_ptr<State> state);
  void start_locked();
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  //!< started under the state's mutex by the first post
};

//! Runs `work` (returning Result<T>) on the lane and resumes the caller on its own
//! executor, as spawn_blocking does with the blocking pool (see run_posted).
template <class F>
auto run_on_db_lane(DbLane& lane, F work) -> boost::asio::awaitable<std::invoke_result_t<F>> {
  return run_posted([&lane](std::move_only_function<void()> job) { lane.post(std::move(job)); }, std::move(work));
}

}  // namespace corvanite
