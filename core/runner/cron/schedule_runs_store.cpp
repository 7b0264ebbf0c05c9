/*
 * Keeps the run history in SQLite: it writes a finished run, reads back the newest ones and sums
 * them up. The whole record lives in run_json, while columns such as started_at, status and avg_ms
 * repeat parts of it so that SQL can order, prune and average without parsing. The writer fills
 * both from the same record, and they have to stay in step. Each operation holds the database lock
 * while it works and turns an SQLite exception into an error result.
 */
#include "core/runner/cron/schedule_runs_store.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace corvanite {

namespace {

constexpr const char* kInsertScheduleRunSql =
    "INSERT INTO schedule_runs (id, schedule_id, started_at, status, duration_ms, avg_ms, run_json)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "ON CONFLICT(id) DO NOTHING";
// The inner query picks the newest ?2 ids of the schedule and the outer one deletes its other
// rows: with 501 rows and a limit of 500, the one with the smallest started_at goes.
constexpr const char* kPruneScheduleRunsSql =
    "DELETE FROM schedule_runs WHERE schedule_id = ?1 AND id NOT IN (\n"
    "SELECT id FROM schedule_runs WHERE schedule_id = ?1 ORDER BY started_at DESC LIMIT ?2)";
constexpr const char* kListScheduleRunsSql =
    "SELECT run_json FROM schedule_runs WHERE schedule_id = ?1 ORDER BY started_at DESC LIMIT ?2";
// The comparison gives 1 or 0 per row, so its sum counts the passed runs; without rows the sum is
// null and COALESCE makes it 0. The CASE has no ELSE, so an avg_ms of 0 becomes null and AVG skips
// it: 0, 100 and 200 average to 150, not 100.
constexpr const char* kScheduleStatsSql =
    "SELECT COUNT(*), COALESCE(SUM(status = 'passed'), 0), AVG(CASE WHEN avg_ms > 0 THEN avg_ms END)\n"
    "FROM schedule_runs WHERE schedule_id = ?1";

//! A count column as unsigned 32-bit; a value outside it is a column that does not read.
Result<std::uint32_t> schedule_count_column(const SQLite::Column& column) {
  if (!column.isInteger()) return make_error(CoreErrorKind::StorageError, "A run count is not an integer");
  const std::int64_t n = column.getInt64();
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) {
    return make_error(CoreErrorKind::StorageError, "A run count is out of range");
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

double round_to_tenth(double value) { return std::round(value * 10.0) / 10.0; }

Status store_schedule_run(const Storage& storage, const ScheduleRun& run) {
  // Serialized before the lock is taken, so the database is not held while the text is built.
  const std::string json = write_schedule_run_json(run);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    // One transaction: a try the database refuses halfway leaves nothing, and is made
    // again whole (store_retry.h).
    WriteTransaction transaction(guard.db());
    SQLite::Statement insert(guard.db(), kInsertScheduleRunSql);
    insert.bind(1, run.id);
    insert.bind(2, run.schedule_id);
    insert.bind(3, run.started_at);
    // The enum value is the index into the names, so both must keep one order. The statistics
    // query compares this column with the literal 'passed'.
    insert.bind(4, std::string(kScheduleRunStatusNames[static_cast<std::size_t>(run.status)]));
    insert.bind(5, run.duration_ms);
    insert.bind(6, run.avg_ms);
    insert.bind(7, json);
    insert.exec();
    // Pruning after the insert counts the new row among those kept.
    SQLite::Statement prune(guard.db(), kPruneScheduleRunsSql);
    prune.bind(1, run.schedule_id);
    prune.bind(2, static_cast<std::int64_t>(kKeptScheduleRuns));
    prune.exec();
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::vector<ScheduleRun>> list_schedule_runs(const Storage& storage, std::string_view schedule_id,
                                                    std::uint32_t limit) {
  const std::uint32_t bounded = std::clamp<std::uint32_t>(limit, 1, kKeptScheduleRuns);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), kListScheduleRunsSql);
    query.bind(1, std::string(schedule_id));
    query.bind(2, static_cast<std::int64_t>(bounded));
    std::vector<ScheduleRun> runs;
    while (query.executeStep()) {
      // A row that does not parse still counts toward the SQL limit, so the list can be shorter
      // than the limit even when older readable runs exist.
      if (auto run = parse_schedule_run_json(query.getColumn(0).getString())) runs.push_back(std::move(*run));
    }
    return runs;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<ScheduleStats> schedule_stats(const Storage& storage, std::string_view schedule_id) {
  auto guard = CORV_TRY(lock_db(storage));
  ScheduleStats stats;
  std::optional<double> average;
  try {
    SQLite::Statement query(guard.db(), kScheduleStatsSql);
    query.bind(1, std::string(schedule_id));
    // An aggregate without GROUP BY yields one row even for an unknown schedule, so having no row
    // is an error and not an empty history.
    if (!query.executeStep()) return std::unexpected(storage_error_no_rows());
    stats.runs = CORV_TRY(schedule_count_column(query.getColumn(0)));
    stats.passed = CORV_TRY(schedule_count_column(query.getColumn(1)));
    const SQLite::Column mean = query.getColumn(2);
    // The mean is null when no run has an avg_ms above 0; average then stays empty and avg_ms
    // stays 0.
    if (mean.isInteger() || mean.isFloat()) {
      average = mean.getDouble();
    } else if (!mean.isNull()) {
      return make_error(CoreErrorKind::StorageError, "The mean response time is not a number");
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  // Scaling by 1000 before rounding keeps one decimal of the percentage: 2 of 3 gives 666.67, then
  // 667, then 66.7. The check avoids dividing by zero.
  if (stats.runs > 0) stats.pass_rate = std::round(double(stats.passed) * 1000.0 / double(stats.runs)) / 10.0;
  if (average) stats.avg_ms = round_to_tenth(*average);
  return stats;
}

}  // namespace corvanite
