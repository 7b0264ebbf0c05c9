#include "core/storage/record_locks.h"

namespace corvanite {

RecordLocks::Held RecordLocks::lock(std::string_view key) {
  std::shared_ptr<std::mutex> mutex;
  {
    std::lock_guard guard(mutex_);
    auto it = locks_.find(key);
    if (it != locks_.end()) mutex = it->second.lock();
    if (!mutex) {
      mutex = std::make_shared<std::mutex>();
      locks_.insert_or_assign(std::string(key), mutex);
    }
    // Entries of records nobody holds any more are dropped as the map is used.
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
  }
  return Held(std::move(mutex));
}

RecordLocks& record_save_locks() {
  static RecordLocks locks;
  return locks;
}

}  // namespace corvanite
