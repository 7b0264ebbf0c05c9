/*
 * Gives the writers of one key a mutex to hold and a numbered place in line. The lock map keeps
 * only weak pointers, so a mutex lives as long as a Held or a waiting caller shares it, while a
 * numbered call stays in its key's set until its Ticket is destroyed.
 */
#include "core/storage/record_locks.h"

#include <utility>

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
  // Locked with mutex_ released, so that a wait for one record does not stop callers of other
  // keys.
  return Held(std::move(mutex));
}

RecordLocks& record_save_locks() {
  static RecordLocks locks;
  return locks;
}

CallOrder::Ticket CallOrder::take(std::string_view key) {
  std::lock_guard guard(mutex_);
  const std::uint64_t number = ++taken_;
  auto it = waiting_.find(key);
  if (it == waiting_.end()) it = waiting_.emplace(std::string(key), std::set<std::uint64_t>{}).first;
  it->second.insert(number);
  return Ticket(this, std::string(key), number);
}

CallOrder::Ticket::Ticket(Ticket&& other) noexcept
    : order_(std::exchange(other.order_, nullptr)), key_(std::move(other.key_)), number_(other.number_) {}

CallOrder::Ticket::~Ticket() {
  if (order_ == nullptr) return;
  std::lock_guard guard(order_->mutex_);
  auto it = order_->waiting_.find(key_);
  if (it == order_->waiting_.end()) return;
  it->second.erase(number_);
  if (it->second.empty()) order_->waiting_.erase(it);
}

// Numbers rise across all keys, so the smallest in the set is the oldest call: with 3 and 5
// waiting, 5 gets its turn once 3 is erased. A moved-from ticket has no order and does not wait.
bool CallOrder::Ticket::turn() const {
  if (order_ == nullptr) return true;
  std::lock_guard guard(order_->mutex_);
  auto it = order_->waiting_.find(key_);
  return it == order_->waiting_.end() || it->second.empty() || *it->second.begin() == number_;
}

CallOrder& record_call_order() {
  static CallOrder order;
  return order;
}

}  // namespace corvanite
