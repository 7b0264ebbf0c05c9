/*
 * Runs a timer coroutine for each armed schedule and starts a check when a fire time comes.
 * schedule_start arms the stored schedules, and from then on arm_schedule replaces or removes a
 * timer. A timer holds just the parsed expression and the id and loads the record again at each
 * fire, so a check uses what is stored at that moment. The timer map and the set of running
 * schedules each have their own mutex.
 */
#include "core/runner/cron/scheduler.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/runner/run_context.h"
#include "core/runner/cron/cron_fire_times.h"
#include "core/runner/cron/local_date_time.h"
#include "core/runner/cron/schedule_run.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;

void arm_schedule(const RunContext& engine, const Schedule& schedule) {
  if (!engine.schedules) return;
  Scheduler& scheduler = *engine.schedules;
  // Before the scheduler's start, and for a schedule that wants none, the schedule is left
  // without a timer.
  if (scheduler.started.load() && schedule.enabled) {
    if (auto expression = normalize_cron_expression(schedule.cron)) {
      const TaskGroup::Handle timer = scheduler.tasks->spawn(
          asio::make_strand(engine.runtime->io()), schedule_timer(engine, std::move(*expression), schedule.id));
      // The new timer is already spawned when the old one is swapped out and cancelled. The stop
      // function keeps a copy of the handle, so the map entry alone is enough to cancel the timer
      // later.
      unarm_schedule(scheduler, schedule.id, ScheduleTimer{[timer] { timer.cancel(); }});
      return;
    }
  }
  unarm_schedule(scheduler, schedule.id);
}

asio::awaitable<void> schedule_timer(RunContext engine, CronExpression expression, std::string schedule_id) {
  // Cancellation no longer throws at a co_await here, so the loop tests for it itself after the
  // sleep and after the load.
  co_await asio::this_coro::throw_if_cancelled(false);
  const std::shared_ptr<ScheduleClock> clock = engine.schedules->clock;
  LocalDateTime last = clock->now();
  for (;;) {
    const std::vector<LocalDateTime> next = fire_times_after(expression, last, 1);
    if (next.empty()) co_return;
    const LocalDateTime due = next.front();
    if (co_await sleep_until(*clock, due)) co_return;
    // Counting on from the due time and not from the clock keeps a late wake-up from skipping a
    // fire time: with one every minute, waking for 09:00 at 09:01:30 still makes 09:01 the next.
    last = due;
    auto load = [engine, schedule_id]() { return load_schedule(engine.storage, schedule_id); };
    // The load blocks on the database, so it runs on the blocking pool and not on an I/O thread.
    auto loaded = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(load));
    if (co_await task_cancelled()) co_return;
    if (!loaded || !*loaded || !(*loaded)->enabled) co_return;
    // The engine and schedule are parameters, not captures, because a coroutine copies its
    // parameters into its frame while captures stay in the lambda object, which is gone before the
    // run ends. As a task of its own, the run does not delay the next fire time.
    auto run = [](RunContext engine, Schedule schedule) -> asio::awaitable<void> {
      (void)co_await run_schedule(std::move(engine), std::move(schedule), ScheduleRunTrigger::Schedule);
    };
    (void)engine.schedules->tasks->spawn(asio::make_strand(engine.runtime->io()), run(engine, std::move(**loaded)));
  }
}

Result<std::uint32_t> schedule_start(const RunContext& engine) {
  Scheduler& scheduler = *engine.schedules;
  // The exchange lets only the first call arm the schedules, and it sets the flag beforehand
  // because arm_schedule creates no timer without it.
  if (!scheduler.started.exchange(true)) {
    const std::vector<Schedule> stored = CORV_TRY(list_schedules(engine.storage));
    for (const Schedule& schedule : stored) arm_schedule(engine, schedule);
  }
  return static_cast<std::uint32_t>(armed_schedule_count(scheduler));
}

void unarm_schedule(Scheduler& scheduler, std::string_view schedule_id, std::optional<ScheduleTimer> replacement) {
  std::optional<ScheduleTimer> removed;
  {
    std::lock_guard lock(scheduler.timers_mutex);
    if (auto it = scheduler.timers.find(schedule_id); it != scheduler.timers.end()) {
      removed = std::move(it->second);
      scheduler.timers.erase(it);
    }
    // emplace does not overwrite an existing key, so the old entry has to be erased first.
    if (replacement) scheduler.timers.emplace(std::string(schedule_id), std::move(*replacement));
  }
  // The old timer is stopped after the mutex is released, so its stop function never runs under
  // that lock.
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
