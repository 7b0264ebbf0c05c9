/*
 * Lists, enables or disables, deletes and clears schedules in the database. The two deleting
 * functions hold the database guard in an inner block, so it is released before the scheduler is
 * touched or a change event goes out. Enabling and disabling leave everything after the load to
 * save_schedule. Without a scheduler in the engine the database work is still done, and the timer
 * and event steps are skipped.
 */
#include "core/runner/cron/schedule_actions.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/runner/run_context.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runner/cron/scheduler.h"

namespace corvanite {

namespace {

constexpr const char* kDeleteScheduleRunsSql = "DELETE FROM schedule_runs WHERE schedule_id = ?1";
constexpr const char* kDeleteScheduleSql = "DELETE FROM schedules WHERE id = ?1";

// The event has no fields: subscribers learn that something changed, not which schedule.
void announce_schedules_changed(const RunContext& engine) {
  if (engine.schedules) broadcast_schedule_event(*engine.schedules, ScheduleChangedEvent{});
}

}  // namespace

Result<std::vector<ScheduleListItem>> list_schedule_items(const RunContext& engine) {
  // Read once, so that the rows of one listing agree on whether next run times are shown.
  const bool started = engine.schedules && engine.schedules->started.load();
  auto schedules = CORV_TRY(list_schedules(engine.storage));
  std::vector<ScheduleListItem> items;
  items.reserve(schedules.size());
  for (auto& schedule : schedules) items.push_back(CORV_TRY(build_schedule_list_item(engine, std::move(schedule), started)));
  return items;
}

Result<Schedule> set_schedule_enabled(const RunContext& engine, std::string_view schedule_id, bool enabled) {
  auto stored = CORV_TRY(load_schedule(engine.storage, schedule_id));
  if (!stored) return make_error(CoreErrorKind::NotFound, fmt::format("Schedule '{}' not found", schedule_id));
  stored->enabled = enabled;
  return save_schedule(engine, std::move(*stored));
}

Result<bool> delete_schedule(const RunContext& engine, std::string_view schedule_id) {
  bool deleted = false;
  {
    auto guard = CORV_TRY(lock_db(engine.storage));
    try {
      // Both deletes share one commit; a throw from either skips it and returns before the timer
      // is taken away.
      WriteTransaction transaction(guard.db());
      SQLite::Statement runs(guard.db(), kDeleteScheduleRunsSql);
      runs.bind(1, std::string(schedule_id));
      runs.exec();
      SQLite::Statement schedule(guard.db(), kDeleteScheduleSql);
      schedule.bind(1, std::string(schedule_id));
      // exec gives the number of rows deleted; an unknown id gives 0, which is reported as false
      // and not as an error.
      deleted = schedule.exec() > 0;
      transaction.commit();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // Only now: a delete the database refuses leaves the schedule armed, as its row stands.
  // (A tick meanwhile finds the row gone and runs nothing.)
  if (engine.schedules) unarm_schedule(*engine.schedules, schedule_id);
  // Sent even when no row was deleted.
  announce_schedules_changed(engine);
  return deleted;
}

Status clear_schedule_runs(const RunContext& engine, std::string_view schedule_id) {
  {
    auto guard = CORV_TRY(lock_db(engine.storage));
    try {
      // A single statement needs no explicit transaction; the schedule's row and timer stay as
      // they are.
      SQLite::Statement runs(guard.db(), kDeleteScheduleRunsSql);
      runs.bind(1, std::string(schedule_id));
      runs.exec();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  announce_schedules_changed(engine);
  return {};
}

}  // namespace corvanite
