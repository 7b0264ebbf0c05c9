/*
 * Keeps track of the engine's calls in two maps under one mutex: `calls` says which call a tab can
 * command, `running` which tasks shutdown must wait for. Entries are moved out under the lock,
 * then aborted or destroyed after it. A task is registered as started, given its handle once
 * spawned, and erased at its end, which wakes the wait in end_grpc_calls.
 */
#include "core/protocols/grpc/call/call_registry.h"

#include <algorithm>
#include <chrono>

namespace corvanite {

// fetch_add returns the old value, so the first id is 1 and 0 stays the mark of an unset entry.
std::uint64_t next_grpc_call_id(GrpcCallRegistry& registry) { return registry.counter.fetch_add(1) + 1; }

bool cancel_grpc_call(GrpcCallRegistry& registry, const std::string& session_id) {
  std::optional<GrpcCallEntry> removed;  // let go after the lock
  bool queued = false;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.calls.find(session_id);
    if (it == registry.calls.end()) return false;
    if (auto* open = std::get_if<GrpcCallEntry::Open>(&it->second.state)) {
      queued = open->commands.send(GrpcCallCommand{GrpcCallCommand::Kind::Cancel, {}, std::nullopt});
    } else {
      removed = std::move(it->second);
      registry.calls.erase(it);
    }
  }
  if (removed) {
    auto& connecting = std::get<GrpcCallEntry::Connecting>(removed->state);
    // Runs after the lock is released, so whatever the abort sets off can take the mutex.
    if (connecting.task) connecting.task->abort();
    return true;
  }
  return queued;
}

void remove_grpc_call_if_current(GrpcCallRegistry& registry, const std::string& session_id, std::uint64_t call_id) {
  std::optional<GrpcCallEntry> removed;  // dropped after the lock: a dropped sender wakes its task
  std::lock_guard lock(registry.mutex);
  auto it = registry.calls.find(session_id);
  // If call 7 ends late, after call 8 took over the tab, the ids differ and the newer entry stays.
  if (it != registry.calls.end() && it->second.call_id == call_id) {
    removed = std::move(it->second);
    registry.calls.erase(it);
  }
}

std::vector<std::string> grpc_call_session_ids(GrpcCallRegistry& registry) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(registry.mutex);
    ids.reserve(registry.calls.size());
    for (const auto& [id, entry] : registry.calls) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void grpc_call_task_started(GrpcCallRegistry& registry, std::uint64_t call_id) {
  std::lock_guard lock(registry.mutex);
  // The null handle holds the place, so this must run before the task can end; otherwise its end
  // would find nothing to erase.
  registry.running.emplace(call_id, nullptr);
}

void grpc_call_task_spawned(GrpcCallRegistry& registry, std::uint64_t call_id, std::shared_ptr<LiveAbortHandle> task) {
  std::lock_guard lock(registry.mutex);
  // A task that has already ended has removed its entry: it stays removed.
  if (auto it = registry.running.find(call_id); it != registry.running.end()) it->second = std::move(task);
}

void grpc_call_task_ended(GrpcCallRegistry& registry, std::uint64_t call_id) {
  std::shared_ptr<LiveAbortHandle> task;  // let go after the lock
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.running.find(call_id);
    if (it == registry.running.end()) return;
    task = std::move(it->second);
    registry.running.erase(it);
  }
  registry.ended.notify_all();
}

void end_grpc_calls(GrpcCallRegistry& registry) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kGrace = std::chrono::seconds(2);
  constexpr auto kAbortWait = std::chrono::seconds(5);
  std::unordered_map<std::string, GrpcCallEntry> removed;
  {
    std::lock_guard lock(registry.mutex);
    removed.swap(registry.calls);
  }
  for (auto& [id, entry] : removed) {
    if (auto* connecting = std::get_if<GrpcCallEntry::Connecting>(&entry.state)) {
      if (connecting->task) connecting->task->abort();
    }
  }
  removed.clear();  // the open calls' queues close: each call ends as with a closed tab
  auto all_ended = [&](Clock::time_point deadline) {
    // The wait releases the mutex while it sleeps, which lets ending tasks erase themselves; an
    // empty map returns at once.
    std::unique_lock lock(registry.mutex);
    return registry.ended.wait_until(lock, deadline, [&] { return registry.running.empty(); });
  };
  // Together the two waits are bounded at about 2 + 5 = 7 seconds.
  if (all_ended(Clock::now() + kGrace)) return;
  std::vector<std::shared_ptr<LiveAbortHandle>> tasks;
  {
    std::lock_guard lock(registry.mutex);
    for (const auto& [id, task] : registry.running) {
      // Handles are copied because tasks may erase their entries once the lock is gone; a null one
      // has nothing to abort yet.
      if (task) tasks.push_back(task);
    }
  }
  for (const auto& task : tasks) task->abort();
  (void)all_ended(Clock::now() + kAbortWait);
}

}  // namespace corvanite
