/*
 * Stores schedules as JSON rows in SQLite and puts an edit into effect. save_schedule cleans the
 * record and rejects bad input before it writes, then hands the stored record to arm_schedule and
 * announces the change. Loading and listing treat a damaged row differently: load_schedule reports
 * it for the one id asked for, while list_schedules passes over it so that the other schedules can
 * still be listed and armed.
 */
#include "core/runner/cron/schedule_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/runner/run_context.h"
#include "core/runner/cron/cron_expression.h"
#include "core/runner/cron/scheduler.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/unicode_whitespace.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

constexpr const char* kLoadScheduleSql = "SELECT schedule_json FROM schedules WHERE id = ?1";
// The rowid settles the order of schedules created at the same time.
constexpr const char* kListSchedulesSql = "SELECT schedule_json FROM schedules ORDER BY created_at ASC, rowid ASC";
// The update part leaves out created_at, so a schedule keeps its place in the list however often
// it is saved.
constexpr const char* kSaveScheduleSql =
    "INSERT INTO schedules (id, name, schedule_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, schedule_json = excluded.schedule_json,\n"
    "updated_at = excluded.updated_at";

//! The id of the schedule's target, which a save requires not blank.
bool schedule_target_named(const ScheduleTarget& target) {
  // Every target type other than the collection one is taken to have a flow_id; a new kind without
  // that field does not compile until it gets its own branch.
  return std::visit(
      [](const auto& t) {
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, ScheduleCollectionTarget>) {
          return !is_blank_text(t.collection_id);
        } else {
          return !is_blank_text(t.flow_id);
        }
      },
      target);
}

}  // namespace

std::string collapse_cron_spaces(std::string_view cron) {
  std::string out;
  // A space is added only once text has been written, so the first field has none before it: `0
  // 9 * * 1` becomes `0 9 * * 1`, and blank text becomes empty.
  for (const std::string_view piece : split_at_unicode_whitespace(cron)) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  }
  return out;
}

Result<std::optional<Schedule>> load_schedule(const Storage& storage, std::string_view id) {
  auto guard = CORV_TRY(lock_db(storage));
  std::string text;
  try {
    SQLite::Statement query(guard.db(), kLoadScheduleSql);
    query.bind(1, std::string(id));
    if (!query.executeStep()) return std::optional<Schedule>();
    text = query.getColumn(0).getString();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  auto schedule = parse_schedule_json(text);
  if (!schedule) {
    return make_error(CoreErrorKind::SerializationError, fmt::format("Schedule '{}': {}", id, schedule.error().message));
  }
  return std::optional<Schedule>(std::move(*schedule));
}

Result<std::vector<Schedule>> list_schedules(const Storage& storage) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), kListSchedulesSql);
    std::vector<Schedule> schedules;
    while (query.executeStep()) {
      if (auto schedule = parse_schedule_json(query.getColumn(0).getString())) schedules.push_back(std::move(*schedule));
    }
    return schedules;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<Schedule> save_schedule(const RunContext& engine, Schedule schedule) {
  schedule.name = std::string(trim_unicode_whitespace(schedule.name));
  if (schedule.name.empty()) return make_error(CoreErrorKind::InvalidConfig, "Give the schedule a name.");
  schedule.cron = collapse_cron_spaces(schedule.cron);
  // The parsed expression serves only as a check. The row keeps the collapsed text, which
  // arm_schedule parses again.
  if (auto checked = normalize_cron_expression(schedule.cron); !checked) return std::unexpected(std::move(checked).error());
  if (!schedule_target_named(schedule.target)) {
    return make_error(CoreErrorKind::InvalidConfig,
                      std::holds_alternative<ScheduleCollectionTarget>(schedule.target) ? "Pick the collection to check."
                                                                                       : "Pick the flow to run.");
  }
  if (schedule.latency_threshold_ms == 0u) schedule.latency_threshold_ms.reset();
  const std::string now = now_rfc3339_utc();
  if (schedule.id.empty()) {
    schedule.id = uuid_v4();
    schedule.created_at = now;
  } else {
    // A stored row that does not parse fails the save here and is not overwritten. An id without a
    // row is accepted and keeps the created_at it came with, or gets the current time below if
    // that is empty.
    const auto stored = CORV_TRY(load_schedule(engine.storage, schedule.id));
    if (stored) schedule.created_at = stored->created_at;
  }
  if (schedule.created_at.empty()) schedule.created_at = now;
  schedule.updated_at = now;
  const std::string json = write_schedule_json(schedule);
  {
    // The block ends the hold on the database before the timer is armed and the subscribers are
    // told.
    auto guard = CORV_TRY(lock_db(engine.storage));
    try {
      SQLite::Statement save(guard.db(), kSaveScheduleSql);
      save.bind(1, schedule.id);
      save.bind(2, schedule.name);
      save.bind(3, json);
      save.bind(4, schedule.created_at);
      save.bind(5, schedule.updated_at);
      save.exec();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // Arming has to follow the write, because the timer reads the row again by its id when it fires.
  arm_schedule(engine, schedule);
  if (engine.schedules) broadcast_schedule_event(*engine.schedules, ScheduleChangedEvent{});
  return schedule;
}

}  // namespace corvanite
