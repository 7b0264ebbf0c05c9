#pragma once
// The subscribers of one event feed (the capture proxy's, the webhook receiver's, the
// chaos engine's): each is an id and a callback that takes its own copy of an event and
// says whether it could be delivered. A broadcast copies the list under the lock and calls
// the callbacks outside it, so a callback may subscribe or unsubscribe; the subscribers
// that refused are removed once the round is over.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvanite {

template <class Event>
class SubscriberList {
 public:
  //! True when the event was delivered, false when the subscriber can receive no more.
  using Callback = std::function<bool(Event)>;

  //! Adds a subscriber at the end of the list; ids start at 1 and are never reused.
  std::uint64_t add(Callback callback) {
    auto shared = std::make_shared<const Callback>(std::move(callback));
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    entries_.push_back({id, std::move(shared)});
    return id;
  }

  //! Removes the subscriber; false when no subscriber has that id.
  bool remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto before = entries_.size();
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
    return entries_.size() != before;
  }

  //! Hands every current subscriber its own copy of the event, in the order they
  //! subscribed. A subscriber added meanwhile first sees the next event; one removed
  //! meanwhile may still receive this one.
  void broadcast(Event event) {
    std::vector<Entry> round;
    {
      std::lock_guard lock(mutex_);
      round = entries_;
    }
    std::vector<std::uint64_t> refused;
    for (std::size_t i = 0; i < round.size(); ++i) {
      const bool last = i + 1 == round.size();
      const bool delivered = last ? (*round[i].callback)(std::move(event)) : (*round[i].callback)(Event(event));
      if (!delivered) refused.push_back(round[i].id);
    }
    if (refused.empty()) return;
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&refused](const Entry& entry) {
      return std::find(refused.begin(), refused.end(), entry.id) != refused.end();
    });
  }

  //! The ids of the current subscribers, in order.
  std::vector<std::uint64_t> ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.id);
    return out;
  }

 private:
  struct Entry {
    std::uint64_t id = 0;
    std::shared_ptr<const Callback> callback;
  };

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
};

}  // namespace corvanite
