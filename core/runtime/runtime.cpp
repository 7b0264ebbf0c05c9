#include "core/runtime/runtime.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "core/runtime/blocking.h"
#include "core/runtime/blocking_lane.h"

namespace corvanite {

namespace {
std::size_t cores() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }
std::size_t pool_threads(std::size_t asked) { return asked == 0 ? cores() : asked; }
}  // namespace

Runtime::Runtime(std::size_t io_threads, std::size_t blocking_threads)
    : io_(static_cast<int>(io_threads == 0 ? cores() : io_threads)),
      work_(boost::asio::make_work_guard(io_)),
      blocking_(pool_threads(blocking_threads)),
      body_file_reads_(std::make_unique<BlockingLane>(blocking_, pool_threads(blocking_threads),
                                                      std::max<std::size_t>(1, pool_threads(blocking_threads) / 2))) {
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

BlockingLane& body_file_reads(Runtime& runtime) { return runtime.body_file_reads(); }

void post_blocking_job(boost::asio::thread_pool& pool, std::move_only_function<void()> job) {
  boost::asio::post(pool, [job = std::move(job)]() mutable { job(); });
}

}  // namespace corvanite
