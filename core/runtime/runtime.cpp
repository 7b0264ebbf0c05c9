#include "core/runtime/runtime.h"

#include <sched.h>

#include <algorithm>

#include <boost/asio/post.hpp>

#include "core/runtime/blocking.h"
#include "core/runtime/blocking_lane.h"

namespace corvanite {

namespace {
std::size_t cores() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }
//! The CPUs this process may run on (a narrower affinity mask than the machine's, as
//! `taskset` or a container's cpuset gives): more io threads than those only take turns
//! on the same cores, each hand-over between them a wake-up and a switch.
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores();
  return std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&set)), 2, cores());
}
std::size_t pool_threads(std::size_t asked) { return asked == 0 ? cores() : asked; }
//! Half as many send lanes as io threads, and at least one.
std::size_t lane_count(std::size_t io_threads) { return std::max<std::size_t>(1, io_threads / 2); }
//! Workers of the file-read lane: reads of local files take milliseconds, so a few serve
//! every caller; more would only matter while reads hang, and then they would hang too.
constexpr std::size_t kFileReaders = 4;
//! How long one checked read may take by default: a local file of the largest kind reads
//! in well under a second; far more means a hung or very slow file system.
constexpr std::chrono::milliseconds kDefaultFileReadTimeout{10'000};
//! The runtime whose thread this is, if any.
thread_local const Runtime* this_threads_runtime = nullptr;
//! The runtime whose file-read worker this thread is, if any.
thread_local const Runtime* this_threads_file_reads = nullptr;
}  // namespace

std::shared_ptr<Runtime> Runtime::make_shared(std::size_t io_threads, std::size_t blocking_threads, Threads threads) {
  return std::shared_ptr<Runtime>(new Runtime(io_threads, blocking_threads, threads), [](Runtime* runtime) {
    if (runtime->runs_on_this_thread()) {
      // This thread returns to its loop, sees the stop and ends, and is then joined.
      std::thread([runtime] { delete runtime; }).detach();
      return;
    }
    delete runtime;
  });
}

bool Runtime::runs_on_this_thread() const { return this_threads_runtime == this; }

bool Runtime::runs_on_file_reader() const { return this_threads_file_reads == this; }

Runtime::Runtime(std::size_t io_threads, std::size_t blocking_threads, Threads threads)
    : io_thread_count_(io_threads == 0 ? usable_cores() : io_threads),
      blocking_thread_count_(pool_threads(blocking_threads)),
      io_(static_cast<int>(io_thread_count_)),
      work_(boost::asio::make_work_guard(io_)),
      blocking_(0),
      body_file_reads_(std::make_unique<BlockingLane>(blocking_, blocking_thread_count_,
                                                      std::max<std::size_t>(1, blocking_thread_count_ / 2))),
      file_readers_(0),
      file_reads_(std::make_unique<BlockingLane>(file_readers_, kFileReaders, kFileReaders)),
      file_read_timeout_(kDefaultFileReadTimeout) {
  const std::size_t lanes = lane_count(io_thread_count_);
  lanes_.reserve(lanes);
  lane_work_.reserve(lanes);
  for (std::size_t i = 0; i < lanes; ++i) {
    // Run by one thread: work it posts to itself stays on that thread.
    lanes_.push_back(std::make_unique<boost::asio::io_context>(1));
    lane_work_.push_back(boost::asio::make_work_guard(*lanes_.back()));
  }
  if (threads == Threads::Now) start();
}

void Runtime::start() {
  if (stopped_ || starter_.joinable()) return;
  started_.store(true);
  starter_ = std::thread([this] { start_threads(); });
}

void Runtime::start_threads() {
  io_threads_.reserve(io_thread_count_);
  for (std::size_t i = 0; i < io_thread_count_; ++i) {
    io_threads_.emplace_back([this] {
      this_threads_runtime = this;
      io_.run();
    });
  }
  lane_threads_.reserve(lanes_.size());
  for (auto& lane : lanes_) {
    lane_threads_.emplace_back([this, &lane = *lane] {
      this_threads_runtime = this;
      lane.run();
    });
  }
  blocking_threads_.reserve(blocking_thread_count_);
  for (std::size_t i = 0; i < blocking_thread_count_; ++i) {
    blocking_threads_.emplace_back([this] {
      this_threads_runtime = this;
      blocking_.attach();
    });
  }
  file_reader_threads_.reserve(kFileReaders);
  for (std::size_t i = 0; i < kFileReaders; ++i) {
    file_reader_threads_.emplace_back([this] {
      this_threads_runtime = this;
      this_threads_file_reads = this;
      file_readers_.attach();
    });
  }
}

Runtime::~Runtime() { shutdown(); }

boost::asio::io_context& Runtime::send_lane() {
  return *lanes_[next_lane_.fetch_add(1, std::memory_order_relaxed) % lanes_.size()];
}

boost::asio::io_context& Runtime::send_lane(const boost::asio::any_io_executor& caller) {
  const boost::asio::execution_context* context = &boost::asio::query(caller, boost::asio::execution::context);
  for (auto& lane : lanes_) {
    if (lane.get() == context) return *lane;
  }
  return send_lane();
}

void Runtime::before_shutdown(std::move_only_function<void()> work) {
  std::lock_guard lock(before_shutdown_mutex_);
  if (!shutting_down_) before_shutdown_.push_back(std::move(work));
}

void Runtime::shutdown() {
  if (stopped_.exchange(true)) return;
  if (starter_.joinable()) starter_.join();
  stops_->stop_all();
  std::vector<std::move_only_function<void()>> work;
  {
    std::lock_guard lock(before_shutdown_mutex_);
    shutting_down_ = true;
    work.swap(before_shutdown_);
  }
  for (auto& job : work) job();
  work.clear();
  work_.reset();
  lane_work_.clear();
  io_.stop();
  for (auto& lane : lanes_) lane->stop();
  for (auto& thread : io_threads_) {
    if (thread.joinable()) thread.join();
  }
  for (auto& thread : lane_threads_) {
    if (thread.joinable()) thread.join();
  }
  blocking_.stop();
  for (auto& thread : blocking_threads_) {
    if (thread.joinable()) thread.join();
  }
  blocking_.join();
  file_readers_.stop();
  for (auto& thread : file_reader_threads_) {
    if (thread.joinable()) thread.join();
  }
  file_readers_.join();
}

boost::asio::thread_pool& blocking_pool(Runtime& runtime) { return runtime.blocking_pool(); }

BlockingLane& body_file_reads(Runtime& runtime) { return runtime.body_file_reads(); }

void post_blocking_job(boost::asio::thread_pool& pool, std::move_only_function<void()> job) {
  boost::asio::post(pool, [job = std::move(job)]() mutable { job(); });
}

}  // namespace corvanite
