#include "core/storage/collections_fs/reload_coalescer.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace corvanite {

ReloadCoalescer::ReloadCoalescer(Reload reload, std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
    : reload_(std::move(reload)), quiet_(quiet), longest_(longest), thread_([this] { run(); }) {}

ReloadCoalescer::~ReloadCoalescer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ReloadCoalescer::changed(const std::filesystem::path& path) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (!first_) {
      first_ = path;
      burst_start_ = now;
    }
    last_change_ = now;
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
