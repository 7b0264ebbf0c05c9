#pragma once
// Shared pieces of the Socket.IO client tests: a sink that collects a session's events
// with bounded waits, and the entries seen so far.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/protocols/live/live_types.h"

namespace corvanite::testing {

class LiveEventLog {
 public:
  LiveEventSink sink() {
    return [this](LiveEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      changed_.notify_all();
    };
  }
  //! Every entry delivered so far, in order.
  std::vector<LiveEntry> entries() {
    std::lock_guard lock(mutex_);
    return entries_locked();
  }
  //! Waits (at most 20 s) for an entry that matches.
  std::optional<LiveEntry> wait_entry(const std::function<bool(const LiveEntry&)>& pred) {
    std::unique_lock lock(mutex_);
    std::optional<LiveEntry> found;
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (auto& entry : entries_locked()) {
        if (pred(entry)) {
          found = entry;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  //! Waits (at most 20 s) for the closed event.
  std::optional<LiveClosedEvent> wait_closed() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_locked().has_value(); });
    return closed_locked();
  }
  std::vector<LiveEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::vector<LiveEntry> entries_locked() const {
    std::vector<LiveEntry> out;
    for (const auto& event : events_) {
      if (const auto* batch = std::get_if<LiveEntriesEvent>(&event)) {
        out.insert(out.end(), batch->entries.begin(), batch->entries.end());
      }
    }
    return out;
  }
  std::optional<LiveClosedEvent> closed_locked() const {
    for (const auto& event : events_) {
      if (const auto* closed = std::get_if<LiveClosedEvent>(&event)) return *closed;
    }
    return std::nullopt;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LiveEvent> events_;
};

}  // namespace corvanite::testing
