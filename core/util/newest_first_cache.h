#pragma once
// A small cache of shared values by key: newest first, at most a fixed number of entries,
// the one stored longest ago forgotten first however often it was read. One mutex, held
// for one walk or one update, never across a wait.

#include <cstddef>
#include <deque>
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

  //! The value stored under `key`, or null. A lookup does not reorder the entries.
  std::shared_ptr<const T> get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.key == key) return entry.value;
    }
    return nullptr;
  }

  //! Stores the value at the front, replacing one under the same key, and drops the
  //! entries stored longest ago beyond the capacity.
  void put(std::string key, std::shared_ptr<const T> value) {
    std::deque<Entry> dropped;  // released after the lock: a value may be large
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->key == key) {
        dropped.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    entries_.push_front(Entry{std::move(key), std::move(value)});
    while (entries_.size() > kCapacity) {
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

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const T> value;
  };
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  //!< most recently stored first
};

}  // namespace corvanite
