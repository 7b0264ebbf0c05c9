/*
 * Free functions over a shared FlowRuntime: feed calls go to its subscriber list, while runs and
 * timers are found under their own mutex and ended after it is released. The schedule helpers read
 * only documents and the scheduler flag. A save compares the stored and the saved period through
 * them, and arming then comes back to unschedule_flow to swap the timer entry.
 */
#include "core/runner/flow/flow_runtime.h"

#include <utility>
#include <vector>

#include "core/runtime/task_group.h"

namespace corvanite {

FlowRuntime::FlowRuntime() : run_tasks(TaskGroup::create()) {}
FlowRuntime::~FlowRuntime() = default;

std::uint64_t add_flow_subscriber(FlowRuntime& runtime, SubscriberList<FlowEvent>::Callback callback) {
  return runtime.subscribers.add(std::move(callback));
}

void remove_flow_subscriber(FlowRuntime& runtime, std::uint64_t id) { runtime.subscribers.remove(id); }

void broadcast_flow_event(FlowRuntime& runtime, FlowEvent event) { runtime.subscribers.broadcast(std::move(event)); }

bool cancel_flow_run(FlowRuntime& runtime, const std::string& flow_id) {
  TaskGroup::Handle task;
  {
    std::lock_guard lock(runtime.runs_mutex);
    auto it = runtime.runs.find(flow_id);
    if (it == runtime.runs.end()) return false;
    it->second.cancel_wanted = true;
    // Copied under the lock: once it is released the run's entry may be erased, and the copy does
    // not depend on it.
    task = it->second.task;
  }
  // Outside the registry's lock; an empty handle (a task not spawned yet) is cancelled by
  // its spawn, which finds the cancel wanted.
  task.cancel();
  return true;
}

bool is_flow_running(FlowRuntime& runtime, const std::string& flow_id) {
  std::lock_guard lock(runtime.runs_mutex);
  return runtime.runs.contains(flow_id);
}

void unschedule_flow(FlowRuntime& runtime, const std::string& flow_id, std::function<void()> replacement) {
  std::function<void()> end_timer;
  {
    std::lock_guard lock(runtime.timers_mutex);
    if (auto it = runtime.timers.find(flow_id); it != runtime.timers.end()) {
      // Moved out so that the callable outlives its erased entry and can be called after the lock.
      end_timer = std::move(it->second);
      runtime.timers.erase(it);
    }
    // The erase has freed the key, so emplace, which never overwrites, does insert. Erase and
    // insert share one hold of the lock: a second arm of the same flow finds this entry and ends
    // its timer.
    if (replacement) runtime.timers.emplace(flow_id, std::move(replacement));
  }
  // Outside the lock: ending a timer only asks its task to stop at its next wait.
  if (end_timer) end_timer();
}

std::vector<std::string> scheduled_flow_ids(FlowRuntime& runtime) {
  std::lock_guard lock(runtime.timers_mutex);
  std::vector<std::string> ids;
  ids.reserve(runtime.timers.size());
  for (const auto& [id, timer] : runtime.timers) ids.push_back(id);
  return ids;
}

std::optional<FlowSchedule> flow_schedule(const FlowDocument& document) {
  for (const FlowNode& node : document.nodes) {
    const auto* start = std::get_if<FlowStartSettings>(&node.config.settings);
    if (start == nullptr || start->trigger != FlowTrigger::Schedule) continue;
    // The first match decides, even when it is paused: a later Start node with a running schedule
    // is not looked at.
    return FlowSchedule{start->every_secs == 0 ? 1 : start->every_secs, start->schedule_paused};
  }
  return std::nullopt;
}

std::optional<std::uint32_t> flow_schedule_secs(const FlowDocument& document) {
  const std::optional<FlowSchedule> schedule = flow_schedule(document);
  if (!schedule || schedule->paused) return std::nullopt;
  return schedule->every_secs;
}

bool flow_schedule_needs_arming(const FlowRuntime& runtime, const FlowDocument* stored, const FlowDocument& saved) {
  if (!runtime.scheduler_started.load()) return false;
  // Compares effective periods: 0 and 1 second are equal, and so are paused and unscheduled.
  // Pausing a 60 second schedule compares 60 with none and gives true; arming then removes the
  // timer.
  return stored == nullptr || flow_schedule_secs(*stored) != flow_schedule_secs(saved);
}

}  // namespace corvanite
