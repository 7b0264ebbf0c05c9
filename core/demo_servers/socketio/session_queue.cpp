/*
 * Adds a count of waiting bytes to the live queue and keeps task handles by key. Senders add to
 * the count before queuing and the receiver subtracts on taking, so a message already being
 * written no longer counts.
 */
#include "core/demo_servers/socketio/session_queue.h"

namespace corvanite {

std::optional<SessionOutgoing> SessionReceiver::try_receive() {
  auto item = queue_.try_receive();
  if (item && bound_) bound_->queued_bytes.fetch_sub(item->bytes.size());
  return item;
}

std::pair<SessionSender, SessionReceiver> make_session_queue(std::shared_ptr<LiveWaker> waker,
                                                             std::shared_ptr<SessionQueueBound> bound) {
  auto [sender, receiver] = make_live_queue<SessionOutgoing>(std::move(waker));
  return {SessionSender{std::move(sender), bound}, SessionReceiver(std::move(receiver), bound)};
}

bool queue_outgoing(const SessionSender& sender, SessionOutgoing item) {
  // Read now, because the send below moves the item away.
  const std::uint64_t size = item.bytes.size();
  // Counted before the send, so that the reader never subtracts bytes not yet added.
  if (sender.bound) sender.bound->queued_bytes.fetch_add(size);
  if (!sender.queue.send(std::move(item))) {
    if (sender.bound) sender.bound->queued_bytes.fetch_sub(size);
    return false;
  }
  auto& bound = sender.bound;
  // Reaching the limit exactly is still allowed. exchange returns the old flag, so of several
  // concurrent senders just one runs the action.
  if (bound && bound->queued_bytes.load() > bound->limit_bytes && !bound->exceeded.exchange(true) &&
      bound->on_exceeded) {
    bound->on_exceeded();
  }
  return true;
}

std::shared_ptr<LiveAbortHandle> replace_session_task(SessionTaskMap& tasks, const std::string& key,
                                                      std::shared_ptr<LiveAbortHandle> handle) {
  // A new key gets a null slot here, which is then what the caller receives.
  auto& slot = tasks[key];
  return std::exchange(slot, std::move(handle));
}

std::shared_ptr<LiveAbortHandle> take_session_task(SessionTaskMap& tasks, const std::string& key) {
  auto node = tasks.extract(key);
  return node ? std::move(node.mapped()) : nullptr;
}

void drop_session_tasks(SessionTaskMap& tasks) { tasks.clear(); }

}  // namespace corvanite
