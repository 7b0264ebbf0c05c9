#pragma once
// The engine's schedules state, one per engine and shared by handle: the subscribers of
// schedule events, the armed timers by schedule id, the schedules whose run is under way,
// and whether the scheduler has been started. Its three locks are each taken briefly and
// never two at a time; no callback runs under one.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/runner/cron/cron_expression.h"
#include "core/runner/cron/local_date_time.h"
#include "core/runner/cron/schedule_clock.h"
#include "core/runner/cron/schedule_event.h"
#include "core/runner/cron/schedule_records.h"
#include "core/runtime/subscriber_list.h"
#include "core/runtime/task_group.h"

namespace corvanite {

struct RunContext;

//! An armed schedule's timer: `stop` asks its task to end at its next suspension point.
struct ScheduleTimer {
  std::function<void()> stop;
};

struct Scheduler {
  //! Ids from one counter, starting at 1, never reused.
  SubscriberList<ScheduleEvent> subscribers;
  std::mutex timers_mutex;
  std::map<std::string, ScheduleTimer, std::less<>> timers;  //!< at most one per schedule
  std::mutex running_mutex;
  std::set<std::string, std::less<>> running;  //!< schedules whose run is under way
  //! Set once, by the first start; never cleared while the process lives.
  std::atomic<bool> started{false};
  //! The timers and the runs they start: an engine that shuts down ends them.
  std::shared_ptr<TaskGroup> tasks = TaskGroup::create();
  //! Read by each timer when it is armed, the flows' interval timers too: a test sets its
  //! own before the start.
  std::shared_ptr<ScheduleClock> clock = local_schedule_clock();
};

//! Gives the schedule a fresh timer or takes its timer away. No timer task runs before the
//! scheduler has started, so until then (and for a disabled schedule or a refused
//! expression) arming only removes the schedule's timer.
void arm_schedule(const RunContext& engine, const Schedule& schedule);

//! The timer of one schedule: sleeps until the expression's next fire time after the last
//! one (in slices of at most 60 s against the wall clock, so that a clock set forward or a
//! machine that slept is seen), reads the schedule again and starts its run as a task of
//! its own. Ends when the expression fires no more, or the schedule is gone or disabled.
boost::asio::awaitable<void> schedule_timer(RunContext engine, CronExpression expression, std::string schedule_id);

//! Starts the scheduler once: the first call arms every stored schedule. Every call
//! answers how many schedules hold a timer. Blocks on the database.
Result<std::uint32_t> schedule_start(const RunContext& engine);

//! Takes the schedule's timer out of the map and stops it; a replacement takes its place.
void unarm_schedule(Scheduler& scheduler, std::string_view schedule_id,
                    std::optional<ScheduleTimer> replacement = std::nullopt);

//! The schedules that hold a timer.
std::size_t armed_schedule_count(Scheduler& scheduler);

//! Whether a run of this schedule (its id exactly) is under way.
bool schedule_run_in_progress(Scheduler& scheduler, std::string_view schedule_id);

//! Every subscriber gets its own copy, outside the lock; those that refuse are removed.
void broadcast_schedule_event(Scheduler& scheduler, ScheduleEvent event);

//! Adds a subscriber at the end of the list; returns its id.
std::uint64_t add_schedule_subscriber(Scheduler& scheduler, SubscriberList<ScheduleEvent>::Callback callback);

//! Removes every subscriber with this id; an unknown id changes nothing.
void remove_schedule_subscriber(Scheduler& scheduler, std::uint64_t id);

}  // namespace corvanite
