#pragma once
// The events of one live session as a test sees them: every entry, subscription list and
// the closing event, with bounded waits.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocols/live/live_types.h"

namespace corvanite::testing {

//! Collects a session's events; every wait is bounded (20 s). The sink shares the
//! collected events, so a session that outlives the log's owner writes into memory that
//! is still there.
class LiveEventLog {
 public:
  LiveEventSink sink() {
    return [state = state_](LiveEvent event) {
      std::lock_guard lock(state->mutex);
      state->events.push_back(std::move(event));
      state->changed.notify_all();
    };
  }

  std::optional<LiveClosedEvent> wait_closed(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return closed_locked().has_value(); });
    return closed_locked();
  }

  //! The first entry (in order) that matches, once one has arrived.
  template <class Pred>
  std::optional<LiveEntry> wait_entry(Pred pred) {
    std::unique_lock lock(state_->mutex);
    std::optional<LiveEntry> found;
    state_->changed.wait_for(lock, std::chrono::seconds(20), [&] {
      found = find_locked(pred);
      return found.has_value();
    });
    return found;
  }

  //! The first `subscriptions` event that matches.
  template <class Pred>
  std::optional<std::vector<LiveSubscription>> wait_subscriptions(Pred pred) {
    std::unique_lock lock(state_->mutex);
    std::optional<std::vector<LiveSubscription>> found;
    state_->changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& event : state_->events) {
        if (const auto* s = std::get_if<LiveSubscriptionsEvent>(&event); s && pred(s->subscriptions)) {
          found = s->subscriptions;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  //! Waits (at most 20 s) until `n` entries of that kind have arrived.
  bool wait_entries(std::string_view kind, std::size_t n) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(20), [&] {
      std::size_t found = 0;
      auto count = [&](const LiveEntry& entry) {
        found += entry.kind == kind;
        return false;
      };
      find_locked(count);
      return found >= n;
    });
  }

  //! The entries' kinds, in order.
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& entry : entries()) out.push_back(entry.kind);
    return out;
  }

  std::vector<LiveEvent> events() {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }

  std::vector<LiveEntry> entries() {
    std::lock_guard lock(state_->mutex);
    std::vector<LiveEntry> out;
    for (const auto& event : state_->events) {
      if (const auto* batch = std::get_if<LiveEntriesEvent>(&event)) {
        out.insert(out.end(), batch->entries.begin(), batch->entries.end());
      }
    }
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LiveEvent> events;
  };

  std::optional<LiveClosedEvent> closed_locked() const {
    for (const auto& event : state_->events) {
      if (const auto* closed = std::get_if<LiveClosedEvent>(&event)) return *closed;
    }
    return std::nullopt;
  }
  template <class Pred>
  std::optional<LiveEntry> find_locked(Pred& pred) const {
    for (const auto& event : state_->events) {
      if (const auto* batch = std::get_if<LiveEntriesEvent>(&event)) {
        for (const auto& entry : batch->entries) {
          if (pred(entry)) return entry;
        }
      }
    }
    return std::nullopt;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvanite::testing
