#include "core/storage/collections_fs/reload_coalescer.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace corvanite {

ReloadCoalescer::ReloadCoalescer(Reload reload, std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
    : reload_(std::move(reload)), quiet_(quiet), longest_(longest) {}

ReloadCoalescer::~ReloadCoalescer() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

void ReloadCoalescer::changed(const std::filesystem::path& path) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!first_) {
      first_ = path;
      burst_start_ = now;
    }
    last_change_ = now;
    // The thread starts with the first change: most runs see none, and a thread made
    // while the application starts costs it time.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

void ReloadCoalescer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || first_.has_value(); });
    if (stopping_) return;
    // Wait until the changes pause for `quiet_`, or `longest_` after the first.
    for (;;) {
      const auto deadline = std::min(last_change_ + quiet_, burst_start_ + longest_);
      if (std::chrono::steady_clock::now() >= deadline) break;
      wake_.wait_until(lock, deadline, [&] { return stopping_; });
      if (stopping_) return;
    }
    const std::filesystem::path first = std::move(*first_);
    first_.reset();
    lock.unlock();
    try {
      reload_(first);
    } catch (const std::exception& e) {
      spdlog::warn("collection reload failed: {}", e.what());
    }
    lock.lock();
  }
}

}  // namespace corvanite
