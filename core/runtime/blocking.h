#pragma once
// Blocking work (disk, SQLite, CPU-heavy decoding) run on the blocking pool from a
// coroutine. Kept apart from runtime.h so that its users parse neither the io_context nor
// the thread pool: the job reaches the pool through post_blocking_job (runtime.cpp).

#include <exception>
#include <functional>
#include <string>
#include <type_traits>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

class Runtime;

//! The runtime's pool of blocking workers.
boost::asio::thread_pool& blocking_pool(Runtime& runtime);

//! Queues `job` on `pool`; it runs exactly once on one of the pool's threads.
void post_blocking_job(boost::asio::thread_pool& pool, std::move_only_function<void()> job);

//! Runs `work` (returning Result<T>) through `post`, which queues a job to run exactly once
//! on a thread of its own choosing, and resumes the caller on its own executor. A job that
//! throws is reported as Internal "Worker task failed: <what>". GCC 12 destroys a
//! temporary closure with captures twice when it stands inside a co_await expression; the
//! waiting operation is therefore a named local. Callers must do the same: name the `work`
//! closure before `co_await`.
template <class Post, class F>
auto run_posted(Post post, F work) -> boost::asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto initiate = [&post](auto handler, F job) {
    auto resume = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    post([handler = std::move(handler), job = std::move(job), resume = std::move(resume)]() mutable {
      R result = [&job]() -> R {
        try {
          return job();
        } catch (const std::exception& e) {
          return std::unexpected(CoreError{CoreErrorKind::Internal, std::string("Worker task failed: ") + e.what()});
        }
      }();
      auto executor = resume.get_executor();
      boost::asio::dispatch(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  auto waiting = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(work));
  co_return co_await std::move(waiting);
}

//! Runs `work` (returning Result<T>) on the blocking pool and resumes the caller on its
//! own executor, as run_posted does. The job cannot be interrupted: a caller cancelled
//! meanwhile resumes when the job ends and learns of the cancellation at its next wait.
//! (No co_spawn here: Boost 1.81 posts the cancellation of a spawned coroutine and may
//! deliver it after the coroutine's state is gone.)
template <class F>
auto spawn_blocking(boost::asio::thread_pool& pool, F work) -> boost::asio::awaitable<std::invoke_result_t<F>> {
  return run_posted([&pool](std::move_only_function<void()> job) { post_blocking_job(pool, std::move(job)); },
                    std::move(work));
}

}  // namespace corvanite
