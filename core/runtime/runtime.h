#pragma once
// The application's asynchronous runtime: one multi-threaded io_context for network
// work and coroutines, and a pool of blocking workers for disk and CPU-heavy work.

#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error.h"

namespace corvanite {

class BlockingLane;

class Runtime {
 public:
  //! 0 threads means one per core (at least 2 io threads).
  explicit Runtime(std::size_t io_threads = 0, std::size_t blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  //! The lane of the blocking pool for reading request body files: it never holds every
  //! worker, so a stalled file system cannot freeze the database and history work.
  BlockingLane& body_file_reads() { return *body_file_reads_; }

  //! Stops the io threads and the pool and waits for them; idempotent.
  void shutdown();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_;
  std::unique_ptr<BlockingLane> body_file_reads_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

//! Runs `work` (returning Result<T>) on the blocking pool and resumes the caller on its
//! own executor. A worker that throws is reported as Internal "Worker task failed: <what>".
//! The job cannot be interrupted: a caller cancelled meanwhile resumes when the job ends
//! and learns of the cancellation at its next wait. (No co_spawn here: Boost 1.81 posts
//! the cancellation of a spawned coroutine and may deliver it after the coroutine's state
//! is gone.)
template <class F>
auto spawn_blocking(boost::asio::thread_pool& pool, F work)
    -> boost::asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto initiate = [&pool](auto handler, F job) {
    auto resume = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    boost::asio::post(pool, [handler = std::move(handler), job = std::move(job), resume = std::move(resume)]() mutable {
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
  // GCC 12 destroys a temporary closure with captures twice when it stands inside a
  // co_await expression; the waiting operation is therefore a named local. Callers must
  // do the same: name the `work` closure before `co_await spawn_blocking(…)`.
  auto waiting = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(work));
  co_return co_await std::move(waiting);
}

}  // namespace corvanite
