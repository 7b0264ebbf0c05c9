#pragma once
// A lane of the blocking pool: one kind of work (reading request body files, say) that
// may hold at most `limit` of the pool's threads at once. Jobs beyond that wait in the
// lane, in order, so a kind of work that stalls (a slow or hung file system) can never
// occupy every worker and freeze the database, history and other blocking work.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/cancellation_type.hpp>

#include "core/runtime/blocking.h"

namespace corvanite {

class Runtime;

class BlockingLane {
 public:
  //! `limit` 0 means "all but one of the pool's threads" (at least one).
  BlockingLane(boost::asio::thread_pool& pool, std::size_t pool_threads, std::size_t limit = 0);
  BlockingLane(const BlockingLane&) = delete;
  BlockingLane& operator=(const BlockingLane&) = delete;

  //! Runs `job` on the pool as soon as the lane has a free place.
  void post(std::move_only_function<void()> job);

  std::size_t limit() const { return limit_; }

 private:
  struct State {
    std::mutex mutex;
    std::size_t running = 0;
    std::deque<std::move_only_function<void()>> waiting;
  };
  static void run(boost::asio::thread_pool& pool, std::shared_ptr<State> state, std::move_only_function<void()> job);

  boost::asio::thread_pool& pool_;
  std::size_t limit_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

//! Why a caller gave up waiting on a lane job (core/runtime/lane_wait.h).
enum class LaneGiveUp { TimedOut, Cancelled };

//! The runtime's lane for reading request body files (Runtime::body_file_reads).
BlockingLane& body_file_reads(Runtime& runtime);

//! Runs `work(stop)` (returning Result<T>) in `lane` and resumes the caller on its own
//! executor. When the caller is cancelled (a timeout or a cancel) `stop` becomes true;
//! the job is expected to look at it between steps and end early. The caller still
//! resumes only once the job has returned. A job that throws is reported as Internal
//! "Worker task failed: <what>". As with spawn_blocking, name the `work` closure before
//! the co_await.
template <class F>
auto spawn_stoppable(BlockingLane& lane, F work)
    -> boost::asio::awaitable<std::invoke_result_t<F, const std::atomic<bool>&>> {
  using R = std::invoke_result_t<F, const std::atomic<bool>&>;
  auto initiate = [&lane](auto handler, F job) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([stop](boost::asio::cancellation_type type) {
        if (type != boost::asio::cancellation_type::none) stop->store(true);
      });
    }
    auto resume = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    lane.post([handler = std::move(handler), job = std::move(job), resume = std::move(resume), stop]() mutable {
      R result = [&job, &stop]() -> R {
        try {
          return job(*stop);
        } catch (const std::exception& e) {
          return std::unexpected(CoreError{CoreErrorKind::Internal, std::string("Worker task failed: ") + e.what()});
        }
      }();
      auto executor = resume.get_executor();
      boost::asio::dispatch(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        // The slot is cleared on the caller's executor, where cancellations are emitted.
        auto caller_slot = boost::asio::get_associated_cancellation_slot(handler);
        if (caller_slot.is_connected()) caller_slot.clear();
        std::move(handler)(std::move(result));
      });
    });
  };
  auto waiting = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(work));
  co_return co_await std::move(waiting);
}

}  // namespace corvanite
