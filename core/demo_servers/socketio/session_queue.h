#pragma once
// What a demo WebSocket session shares with its background tasks: the outgoing queue
// (many senders, the session the one reader, frames kept in the order they were queued)
// and the map of running tasks by key (tick feeds by namespace, operations by id).
//
// The queue may carry a bound in bytes: the session learns when more than that is
// waiting and ends, so a client that stops reading cannot grow it without end.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/protocols/live/live_queue.h"
#include "core/protocols/live/live_sessions.h"

namespace corvanite {

//! One message for the session's WebSocket.
struct SessionOutgoing {
  enum class Kind : std::uint8_t { Text, Binary };
  Kind kind = Kind::Text;
  std::string bytes;  //!< the UTF-8 text or the raw bytes
};

//! The byte count of a bounded queue and what happens when it passes its bound.
struct SessionQueueBound {
  explicit SessionQueueBound(std::uint64_t limit) : limit_bytes(limit) {}
  const std::uint64_t limit_bytes;
  std::atomic<std::uint64_t> queued_bytes{0};
  std::atomic<bool> exceeded{false};
  //! Runs once, on the sending thread, when the queued bytes first pass the bound.
  std::function<void()> on_exceeded;
};

//! A sending end; copies share the queue.
struct SessionSender {
  LiveSender<SessionOutgoing> queue;
  std::shared_ptr<SessionQueueBound> bound;  //!< none: unbounded
};

//! The session's receiving end. Dropping it closes the queue: every later send fails.
class SessionReceiver {
 public:
  SessionReceiver(LiveReceiver<SessionOutgoing> queue, std::shared_ptr<SessionQueueBound> bound)
      : queue_(std::move(queue)), bound_(std::move(bound)) {}
  //! An item is waiting (or every sender has gone).
  bool ready() const { return queue_.ready(); }
  std::optional<SessionOutgoing> try_receive();
  //! More than the bound has been waiting at some point.
  bool exceeded() const { return bound_ && bound_->exceeded.load(); }

 private:
  LiveReceiver<SessionOutgoing> queue_;
  std::shared_ptr<SessionQueueBound> bound_;
};

//! A new queue read through `waker`; `bound` may be null (no bound).
std::pair<SessionSender, SessionReceiver> make_session_queue(std::shared_ptr<LiveWaker> waker,
                                                             std::shared_ptr<SessionQueueBound> bound);

//! Queues one item without waiting; false when the queue is closed (the item is dropped,
//! and the caller has nothing more to do).
bool queue_outgoing(const SessionSender& sender, SessionOutgoing item);

//! Key → abort handle of the running task stored under it; one task per key.
using SessionTaskMap = std::unordered_map<std::string, std::shared_ptr<LiveAbortHandle>>;

//! Stores `handle` under `key` and returns the handle the key held before (the caller
//! aborts it), or null.
std::shared_ptr<LiveAbortHandle> replace_session_task(SessionTaskMap& tasks, const std::string& key,
                                                      std::shared_ptr<LiveAbortHandle> handle);

//! Removes the key's handle and returns it (the caller aborts it), or null.
std::shared_ptr<LiveAbortHandle> take_session_task(SessionTaskMap& tasks, const std::string& key);

//! Releases every key and handle without aborting: each task ends at its next send,
//! which fails once the queue is closed.
void drop_session_tasks(SessionTaskMap& tasks);

}  // namespace corvanite
