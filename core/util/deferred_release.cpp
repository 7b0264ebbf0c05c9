#include "core/util/deferred_release.h"

#include <system_error>
#include <utility>

namespace corvanite {

DeferredRelease::~DeferredRelease() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  waiting_.clear();
}

void DeferredRelease::release(std::vector<std::shared_ptr<const void>> held) {
  std::erase_if(held, [](const std::shared_ptr<const void>& one) { return !one; });
  if (held.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (!started_ && !stopping_) {
      started_ = true;
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        // No thread: `held` is dropped below, on this thread, as without this.
      }
    }
    if (thread_.joinable() && !stopping_) {
      waiting_.insert(waiting_.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
      held.clear();
    }
  }
  if (held.empty()) wake_.notify_one();
}

void DeferredRelease::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and nothing left
    std::vector<std::shared_ptr<const void>> dropping = std::move(waiting_);
    waiting_.clear();
    lock.unlock();
    dropping.clear();  // the owners' destructors run here, outside the lock
    lock.lock();
  }
}

}  // namespace corvanite
