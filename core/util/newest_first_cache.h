#pragma once
// A small cache of shared values by key: newest first, at most a fixed number of entries
// and, when given a byte budget, at most that many bytes together (as the caller counts
// each value), the one stored longest ago forgotten first however often it was read. A
// value over the budget on its own stays only while it is the newest. One mutex, held for
// one walk or one update, never across a wait.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

template <class T, std::size_t Capacity = 16>
class NewestFirstCache {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  explicit NewestFirstCache(std::uint64_t byte_budget = std::numeric_limits<std::uint64_t>::max())
      : byte_budget_(byte_budget) {}

  //! The value stored under `key`, or null. A lookup does not reorder the entries.
  std::shared_ptr<const T> get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.key == key) return entry.value;
    }
    return nullptr;
  }

  //! Stores the value at the front, replacing one under the same key, and drops the
  //! entries stored longest ago while more than the capacity are held or, of two or more,
  //! their `bytes` exceed the budget.
  void put(std::string key, std::shared_ptr<const T> value, std::uint64_t bytes = 0) {
    std::deque<Entry> dropped;  // released after the lock: a value may be large
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->key == key) {
        held_bytes_ -= it->bytes;
        dropped.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    held_bytes_ += bytes;
    entries_.push_front(Entry{std::move(key), std::move(value), bytes});
    while (entries_.size() > kCapacity || (entries_.size() > 1 && held_bytes_ > byte_budget_)) {
      held_bytes_ -= entries_.back().bytes;
      dropped.push_back(std::move(entries_.back()));
      entries_.pop_back();
    }
  }

  //! The keys, newest first.
  std::vector<std::string> keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& entry : entries_) out.push_back(entry.key);
    return out;
  }

  //! The bytes the held values count against the budget.
  std::uint64_t held_bytes() const {
    std::lock_guard lock(mutex_);
    return held_bytes_;
  }

  std::uint64_t byte_budget() const { return byte_budget_; }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const T> value;
    std::uint64_t bytes = 0;
  };
  const std::uint64_t byte_budget_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  //!< most recently stored first
  std::uint64_t held_bytes_ = 0;
};

}  // namespace corvanite
