#include "core/runtime/runtime.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "core/runtime/blocking.h"

namespace corvanite {

namespace {
std::size_t cores() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime(std::size_t io_threads, std::size_t blocking_threads)
    : io_(static_cast<int>(io_threads == 0 ? cores() : io_threads)),
      work_(boost::asio::make_work_guard(io_)),
      blocking_(blocking_threads == 0 ? cores() : blocking_threads) {
  const std::size_t count = io_threads == 0 ? cores() : io_threads;
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  blocking_.stop();
  blocking_.join();
}

boost::asio::thread_pool& blocking_pool(Runtime& runtime) { return runtime.blocking_pool(); }

void post_blocking_job(boost::asio::thread_pool& pool, std::move_only_function<void()> job) {
  boost::asio::post(pool, [job = std::move(job)]() mutable { job(); });
}

}  // namespace corvanite
