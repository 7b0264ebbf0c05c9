#include "core/protocols/live/live_sessions.h"

#include <array>
#include <chrono>
#include <vector>

#include "core/protocols/protocol_context.h"
#include "core/protocols/grpc/call/call_registry.h"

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

void live_session_started(const LiveSessionRegistry& registry, std::uint64_t number) {
  std::lock_guard lock(registry.shared->mutex);
  registry.shared->running.emplace(number, nullptr);
}

void live_session_spawned(const LiveSessionRegistry& registry, std::uint64_t number,
                          std::shared_ptr<LiveAbortHandle> task) {
  std::lock_guard lock(registry.shared->mutex);
  // A task that has already ended has removed its entry: it stays removed.
  if (auto it = registry.shared->running.find(number); it != registry.shared->running.end()) it->second = std::move(task);
}

void live_session_ended(const LiveSessionRegistry& registry, std::uint64_t number) {
  std::shared_ptr<LiveAbortHandle> task;  // let go after the lock
  {
    std::lock_guard lock(registry.shared->mutex);
    auto it = registry.shared->running.find(number);
    if (it == registry.shared->running.end()) return;
    task = std::move(it->second);
    registry.shared->running.erase(it);
  }
  registry.shared->ended.notify_all();
}

namespace {

//! Waits until the registry's sessions have all ended or `deadline` has passed; whether
//! they have.
bool wait_live_sessions_ended(const LiveSessionRegistry& registry, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(registry.shared->mutex);
  return registry.shared->ended.wait_until(lock, deadline, [&] { return registry.shared->running.empty(); });
}

}  // namespace

LiveSessions::LiveSessions() : grpc_calls(std::make_shared<GrpcCallRegistry>()) {}

LiveSessions::~LiveSessions() { end_live_sessions(*this); }

void end_live_sessions(LiveSessions& live) {
  if (live.grpc_calls) end_grpc_calls(*live.grpc_calls);
  using Clock = std::chrono::steady_clock;
  // Long enough for a closing handshake with a peer that answers; a peer that does not
  // is not waited for.
  constexpr auto kGrace = std::chrono::seconds(2);
  constexpr auto kAbortWait = std::chrono::seconds(5);
  const std::array<const LiveSessionRegistry*, 4> registries{&live.mqtt, &live.socketio, &live.graphql,
                                                             &live.websocket};
  for (const LiveSessionRegistry* registry : registries) {
    LiveSessionMap removed;
    {
      std::lock_guard lock(registry->shared->mutex);
      removed.swap(registry->shared->sessions);
    }
    for (auto& [id, handle] : removed) end_live_session(std::move(handle));
  }
  const auto grace_end = Clock::now() + kGrace;
  for (const LiveSessionRegistry* registry : registries) {
    if (wait_live_sessions_ended(*registry, grace_end)) continue;
    std::vector<std::shared_ptr<LiveAbortHandle>> tasks;
    {
      std::lock_guard lock(registry->shared->mutex);
      for (const auto& [number, task] : registry->shared->running) {
        if (task) tasks.push_back(task);
      }
    }
    for (const auto& task : tasks) task->abort();
    (void)wait_live_sessions_ended(*registry, Clock::now() + kAbortWait);
  }
}

Status live_close_tab(const ProtocolContext& engine, std::string session_id) {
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
