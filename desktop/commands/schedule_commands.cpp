// Schedule commands. The preview is pure and cheap: it runs on the command's task. The
// others read or write the database and run on the blocking pool; the subscription
// commands only touch the subscriber list.

#include "desktop/commands/schedule_commands.h"

#include <algorithm>
#include <string>

#include "core/engine.h"
#include "core/runner/cron/cron_fire_times.h"
#include "core/runner/cron/schedule_actions.h"
#include "core/runner/cron/schedule_run.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runner/cron/scheduler.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

//! The preview shows at least one and at most this many run times.
constexpr std::uint32_t kMostPreviewedRuns = 20;

Result<std::vector<ScheduleListItem>> schedule_list_body(const CoreEngine& engine) {
  return list_schedule_items(engine);
}

Result<Schedule> schedule_save_body(const CoreEngine& engine, Schedule schedule) {
  return save_schedule(engine, std::move(schedule));
}

Result<bool> schedule_delete_body(const CoreEngine& engine, std::string schedule_id) {
  return delete_schedule(engine, schedule_id);
}

Result<Schedule> schedule_set_enabled_body(const CoreEngine& engine, std::string schedule_id, bool enabled) {
  return set_schedule_enabled(engine, schedule_id, enabled);
}

Result<std::vector<ScheduleRun>> schedule_runs_body(const CoreEngine& engine, std::string schedule_id,
                                                    std::uint32_t limit) {
  return list_schedule_runs(engine.storage, schedule_id, limit);
}

Status schedule_clear_runs_body(const CoreEngine& engine, std::string schedule_id) {
  return clear_schedule_runs(engine, schedule_id);
}

Result<std::vector<std::string>> schedule_preview(std::string cron, std::uint32_t count, const CoreEngine&) {
  const std::size_t bounded = std::clamp<std::uint32_t>(count, 1, kMostPreviewedRuns);
  const auto times = CORV_TRY(next_run_times(cron, local_now(), bounded));
  std::vector<std::string> out;
  out.reserve(times.size());
  for (const auto& at : times) out.push_back(format_local_rfc3339(at));
  return out;
}

// The check runs on the command's task; the reply waits for it, however long its flow takes.
boost::asio::awaitable<Result<ScheduleRun>> schedule_run_now_body(std::string schedule_id, const CoreEngine& engine) {
  auto running = schedule_run_now(engine, std::move(schedule_id));
  co_return co_await std::move(running);
}

Result<std::uint32_t> schedule_start_body(const CoreEngine& engine) { return schedule_start(engine); }

// The channel is sent on from whichever thread broadcasts; a page that is gone makes the
// send fail, and the broadcast then drops the subscriber.
std::uint32_t schedule_subscribe(Channel<ScheduleEvent> on_event, const CoreEngine& engine) {
  const std::uint64_t id = add_schedule_subscriber(
      *engine.schedules, [channel = std::move(on_event)](ScheduleEvent event) { return channel.send(event); });
  return static_cast<std::uint32_t>(id);
}

void schedule_unsubscribe(std::uint32_t subscription_id, const CoreEngine& engine) {
  remove_schedule_subscriber(*engine.schedules, subscription_id);
}

//! Saves, deletes and switches of schedules land in the order they were called.
constexpr char kScheduleWrites[] = "schedules";

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kScheduleNotSaved[] = "the schedule was not saved";
constexpr char kScheduleNotDeleted[] = "the schedule was not deleted";
constexpr char kScheduleNotSwitched[] = "the schedule was not turned on or off";
constexpr char kScheduleRunsNotCleared[] = "the schedule's runs were not cleared";

}  // namespace

std::vector<CommandRow> schedule_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&schedule_list_body>>(
      "schedule_list", {}, "Every schedule with its next run, last run and pass-rate statistics."));
  rows.push_back(bind_command<writes_in_call_order<&schedule_save_body, kScheduleWrites, kScheduleNotSaved>>(
      "schedule_save", {"schedule"}, "Create (empty id) or replace a schedule; its timer is re-armed."));
  rows.push_back(bind_command<writes_in_call_order<&schedule_delete_body, kScheduleWrites, kScheduleNotDeleted>>(
      "schedule_delete", {"scheduleId"}, ""));
  rows.push_back(bind_command<writes_in_call_order<&schedule_set_enabled_body, kScheduleWrites, kScheduleNotSwitched>>(
      "schedule_set_enabled", {"scheduleId", "enabled"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&schedule_runs_body>>("schedule_runs", {"scheduleId", "limit"},
                                                                     "Newest health-check runs first."));
  rows.push_back(bind_command<writes_on_blocking_pool<&schedule_clear_runs_body, kScheduleRunsNotCleared>>(
      "schedule_clear_runs", {"scheduleId"}, ""));
  rows.push_back(bind_command<&schedule_preview>(
      "schedule_preview", {"cron", "count"},
      "Next run times of a cron expression (local RFC 3339), or why it is invalid."));
  rows.push_back(bind_command<&schedule_run_now_body>("schedule_run_now", {"scheduleId"},
                                                     "Run a check now and wait for its result."));
  rows.push_back(bind_command<on_blocking_pool<&schedule_start_body>>(
      "schedule_start", {},
      "Arm the timers of enabled schedules (called once by the UI at startup). Returns how many are armed."));
  rows.push_back(bind_command<&schedule_subscribe>(
      "schedule_subscribe", {"onEvent"},
      "Schedule changes and health-check runs over a `Channel`. Returns the subscription id."));
  rows.push_back(bind_command<&schedule_unsubscribe>("schedule_unsubscribe", {"subscriptionId"}, ""));
  return rows;
}

}  // namespace corvanite::desktop
