#pragma once
// One blocking job shared by every coroutine that asks for it while it runs: the first
// caller starts it on the blocking pool, the callers that arrive before it ends suspend
// (no thread waits), and each resumes on its own executor with a copy of the one result.
// A caller that arrives after the job ended starts the next one. Used where many tasks may
// ask at once for something slow that must be made once, such as the capture proxy's
// root certificate authority (keychain, database and key generation).

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error.h"
#include "core/runtime/blocking.h"

namespace corvanite {

//! T is a Result<…>: a job that throws gives Internal "Worker task failed: <what>".
template <class T>
class SharedBlockingJob {
 public:
  //! Joins the job that runs, or starts `work` (returning T) on `pool` when none runs;
  //! `work` is dropped unused when a job is already running. As with spawn_blocking, the
  //! wait cannot be interrupted, and the `work` closure must be a named local at the
  //! caller (GCC 12 and closures inside co_await).
  template <class F>
  boost::asio::awaitable<T> join(boost::asio::thread_pool& pool, F work) {
    auto initiate = [state = state_, &pool](auto handler, F job) {
      auto resume = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
      Waiter waiter = [handler = std::move(handler), resume = std::move(resume)](const T& result) mutable {
        auto executor = resume.get_executor();
        boost::asio::dispatch(executor, [handler = std::move(handler), result = T(result)]() mutable {
          std::move(handler)(std::move(result));
        });
      };
      bool starts = false;
      {
        std::lock_guard lock(state->mutex);
        state->waiters.push_back(std::move(waiter));
        starts = !state->running;
        state->running = true;
      }
      if (!starts) return;
      post_blocking_job(pool, [state, job = std::move(job)]() mutable {
        const T result = [&job]() -> T {
          try {
            return job();
          } catch (const std::exception& e) {
            return std::unexpected(CoreError{CoreErrorKind::Internal, std::string("Worker task failed: ") + e.what()});
          }
        }();
        std::vector<Waiter> waiters;
        {
          std::lock_guard lock(state->mutex);
          waiters.swap(state->waiters);
          state->running = false;
        }
        for (auto& resume_waiter : waiters) resume_waiter(result);
      });
    };
    auto waiting = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
        std::move(initiate), boost::asio::use_awaitable, std::move(work));
    co_return co_await std::move(waiting);
  }

 private:
  using Waiter = std::move_only_function<void(const T&)>;
  struct State {
    std::mutex mutex;
    bool running = false;          //!< a job is queued or running
    std::vector<Waiter> waiters;   //!< the callers of the running job, in arrival order
  };
  //! Shared with the running job, so that it may finish after its owner is gone.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvanite
