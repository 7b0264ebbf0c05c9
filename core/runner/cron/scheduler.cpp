#include "core/runner/cron/scheduler.h"

#include <utility>

#include "core/engine.h"

namespace corvanite {

void arm_schedule(const CoreEngine& engine, const Schedule& schedule) {
  if (!engine.schedules) return;
  // Timer tasks are started by the scheduler's start; before it, and for a schedule that
  // wants none, the schedule is left without a timer.
  unarm_schedule(*engine.schedules, schedule.id);
}

void unarm_schedule(Scheduler& scheduler, std::string_view schedule_id, std::optional<ScheduleTimer> replacement) {
  std::optional<ScheduleTimer> removed;
  {
    std::lock_guard lock(scheduler.timers_mutex);
    if (auto it = scheduler.timers.find(schedule_id); it != scheduler.timers.end()) {
      removed = std::move(it->second);
      scheduler.timers.erase(it);
    }
    if (replacement) scheduler.timers.emplace(std::string(schedule_id), std::move(*replacement));
  }
  if (removed && removed->stop) removed->stop();
}

std::size_t armed_schedule_count(Scheduler& scheduler) {
  std::lock_guard lock(scheduler.timers_mutex);
  return scheduler.timers.size();
}

bool schedule_run_in_progress(Scheduler& scheduler, std::string_view schedule_id) {
  std::lock_guard lock(scheduler.running_mutex);
  return scheduler.running.contains(schedule_id);
}

void broadcast_schedule_event(Scheduler& scheduler, ScheduleEvent event) {
  scheduler.subscribers.broadcast(std::move(event));
}

std::uint64_t add_schedule_subscriber(Scheduler& scheduler, SubscriberList<ScheduleEvent>::Callback callback) {
  return scheduler.subscribers.add(std::move(callback));
}

void remove_schedule_subscriber(Scheduler& scheduler, std::uint64_t id) { (void)scheduler.subscribers.remove(id); }

}  // namespace corvanite
