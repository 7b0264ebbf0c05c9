/*
 * Records changes under the worker's lock, while run() on the worker thread turns each burst into
 * one reload_ call. A set first_ marks a waiting burst, and the two time points give its deadline.
 */
#include "core/storage/collections_fs/reload_coalescer.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace corvanite {

ReloadCoalescer::ReloadCoalescer(Reload reload, std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
    : reload_(std::move(reload)), quiet_(quiet), longest_(longest) {}

ReloadCoalescer::~ReloadCoalescer() { worker_.stop(); }

void ReloadCoalescer::changed(const std::filesystem::path& path) {
  const auto now = std::chrono::steady_clock::now();
  (void)worker_.hand_over([&] {
    if (!first_) {
      first_ = path;
      burst_start_ = now;
    }
    last_change_ = now;
  });
}

void ReloadCoalescer::run() {
  auto lock = worker_.lock();
  for (;;) {
    if (!worker_.wait(lock, [&] { return first_.has_value(); })) return;
    // Wait until the changes pause for `quiet_`, or `longest_` after the first.
    for (;;) {
      // Worked out anew after each wake-up. With 45 ms and 1 s, changes at 0 and 30 ms give 75 ms;
      // a burst still going at 980 ms ends at 1000, not 1025.
      const auto deadline = std::min(last_change_ + quiet_, burst_start_ + longest_);
      if (std::chrono::steady_clock::now() >= deadline) break;
      if (!worker_.wait_until(lock, deadline)) return;
    }
    const std::filesystem::path first = std::move(*first_);
    // A moved-from optional still holds a value, so without the reset the next wait would see a
    // burst at once.
    first_.reset();
    // Released during the reload so that changed() can record the next burst meanwhile.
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
