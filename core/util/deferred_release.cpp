#include "core/util/deferred_release.h"

#include <utility>

namespace corvanite {

DeferredRelease::~DeferredRelease() {
  // The thread drops what is still waiting before it ends.
  worker_.stop();
  waiting_.clear();
}

void DeferredRelease::release(std::vector<std::shared_ptr<const void>> held) {
  std::erase_if(held, [](const std::shared_ptr<const void>& one) { return !one; });
  if (held.empty()) return;
  // Without a thread (none could be made, or the release is ending) `held` is dropped
  // below, on this thread.
  (void)worker_.hand_over([&] {
    waiting_.insert(waiting_.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
    held.clear();
  });
}

void DeferredRelease::run() {
  auto lock = worker_.lock();
  for (;;) {
    (void)worker_.wait(lock, [this] { return !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and nothing left
    std::vector<std::shared_ptr<const void>> dropping = std::move(waiting_);
    waiting_.clear();
    lock.unlock();
    dropping.clear();  // the owners' destructors run here, outside the lock
    lock.lock();
  }
}

}  // namespace corvanite
