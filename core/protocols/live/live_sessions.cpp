#include "core/protocols/live/live_sessions.h"

#include "core/engine.h"

namespace corvanite {

std::optional<LiveSessionHandle> live_sessions_remove(LiveSessionMap& sessions, const std::string& session_id) {
  auto it = sessions.find(session_id);
  if (it == sessions.end()) return std::nullopt;
  LiveSessionHandle handle = std::move(it->second);
  sessions.erase(it);
  return handle;
}

void live_sessions_remove_if_current(const LiveSessionRegistry& registry, const std::string& session_id,
                                     std::uint64_t number) {
  std::optional<LiveSessionHandle> removed;
  {
    std::lock_guard lock(registry.shared->mutex);
    auto it = registry.shared->sessions.find(session_id);
    if (it != registry.shared->sessions.end() && it->second.number == number) {
      removed = std::move(it->second);
      registry.shared->sessions.erase(it);
    }
  }
  // Dropped here, after the lock: a dropped sender wakes its session.
}

std::uint64_t next_connection_number(const LiveSessionRegistry& registry) {
  return registry.shared->counter.fetch_add(1) + 1;
}

void end_live_session(LiveSessionHandle handle) {
  if (auto* connecting = std::get_if<LiveSessionHandle::Connecting>(&handle.state)) {
    if (connecting->task) connecting->task->abort();
  }
}

std::optional<std::string_view> live_session_state(const LiveSessionRegistry& registry,
                                                   const std::string& session_id) {
  std::lock_guard lock(registry.shared->mutex);
  auto it = registry.shared->sessions.find(session_id);
  if (it == registry.shared->sessions.end()) return std::nullopt;
  return std::holds_alternative<LiveSessionHandle::Connecting>(it->second.state) ? "connecting" : "connected";
}

Status live_close_tab(const CoreEngine& engine, std::string session_id) {
  if (!engine.live) return {};
  for (const LiveSessionRegistry* registry : {&engine.live->mqtt, &engine.live->socketio, &engine.live->graphql}) {
    std::optional<LiveSessionHandle> removed;
    {
      std::lock_guard lock(registry->shared->mutex);
      removed = live_sessions_remove(registry->shared->sessions, session_id);
    }
    if (removed) end_live_session(std::move(*removed));
  }
  return {};
}

}  // namespace corvanite
