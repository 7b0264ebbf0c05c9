#pragma once
// The application's asynchronous runtime: one multi-threaded io_context for network
// work and coroutines, and a pool of blocking workers for disk and CPU-heavy work.

#include <cstddef>
#include <exception>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error.h"

namespace corvanite {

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

  //! Stops the io threads and the pool and waits for them; idempotent.
  void shutdown();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

//! Runs `work` (returning Result<T>) on the blocking pool and resumes the caller on its
//! own executor. A worker that throws is reported as Internal "Worker task failed: <what>".
template <class F>
auto spawn_blocking(boost::asio::thread_pool& pool, F work)
    -> boost::asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  // GCC 12 destroys a temporary closure with captures twice when it stands inside a
  // co_await expression; the job and the spawned operation are therefore named locals.
  // Callers must do the same: name the `work` closure before `co_await spawn_blocking(…)`.
  auto job = [work = std::move(work)]() mutable -> boost::asio::awaitable<R> { co_return work(); };
  try {
    auto running = boost::asio::co_spawn(pool, std::move(job), boost::asio::use_awaitable);
    co_return co_await std::move(running);
  } catch (const std::exception& e) {
    co_return std::unexpected(CoreError{CoreErrorKind::Internal, std::string("Worker task failed: ") + e.what()});
  }
}

}  // namespace corvanite
