#include "core/loadtest/store.h"

#include <algorithm>
#include <string>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/loadtest/report_json.h"

namespace corvanite {
namespace {

constexpr const char* kInsertLoadRunSql =
    "INSERT OR REPLACE INTO load_test_runs (id, name, started_at, status, summary_json, report_json)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kPruneLoadRunsSql =
    "DELETE FROM load_test_runs WHERE id NOT IN (SELECT id FROM load_test_runs ORDER BY started_at DESC LIMIT ?1)";
constexpr const char* kReadLoadReportSql = "SELECT report_json FROM load_test_runs WHERE id = ?1";
constexpr const char* kListLoadRunsSql =
    "SELECT summary_json, status FROM load_test_runs ORDER BY started_at DESC LIMIT ?1";
constexpr const char* kDeleteLoadRunSql = "DELETE FROM load_test_runs WHERE id = ?1";
constexpr const char* kClearLoadRunsSql = "DELETE FROM load_test_runs";

//! The stored status column as a status: exactly "running" or "cancelled", else completed.
LoadTestStatus stored_load_status(std::string_view column) {
  if (column == "running") return LoadTestStatus::Running;
  if (column == "cancelled") return LoadTestStatus::Cancelled;
  return LoadTestStatus::Completed;
}

//! A text column, failing (as SQLite would name it) when the value is not text.
std::string load_run_text_column(const SQLite::Column& column) {
  if (!column.isText()) throw SQLite::Exception("datatype mismatch", 20);  // SQLITE_MISMATCH
  return std::string(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
}

}  // namespace

Status store_load_test_run(const Storage& storage, const LoadTestReport& report) {
  const std::string report_json = write_load_test_report(report);
  const std::string summary_json = write_load_test_summary(report);
  const std::string status(kLoadTestStatusNames[static_cast<std::size_t>(report.status)]);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement insert(guard.db(), kInsertLoadRunSql);
    insert.bind(1, report.run_id);
    insert.bind(2, report.name);
    insert.bind(3, report.started_at);
    insert.bind(4, status);
    insert.bindNoCopy(5, summary_json);
    insert.bindNoCopy(6, report_json);
    insert.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  try {
    SQLite::Statement prune(guard.db(), kPruneLoadRunsSql);
    prune.bind(1, static_cast<std::int64_t>(kKeptLoadTestRuns));
    prune.exec();
  } catch (const std::exception&) {
    // The run is stored (a try again would only replace it); the next store prunes.
  }
  return {};
}

Result<LoadTestReport> read_load_test_report(const Storage& storage, std::string_view run_id) {
  auto guard = CORV_TRY(lock_db(storage));
  std::string report_json;
  try {
    SQLite::Statement select(guard.db(), kReadLoadReportSql);
    select.bind(1, std::string(run_id));
    if (!select.executeStep()) return make_error(CoreErrorKind::NotFound, std::string(kLoadReportGone));
    report_json = select.getColumn(0).getString();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  // Read under the lock: a delete that comes meanwhile waits for the whole read.
  return deserialize_load_test_report(report_json);
}

Result<std::vector<LoadTestRunSummary>> list_load_test_runs(const Storage& storage, std::uint32_t limit) {
  std::vector<LoadTestRunSummary> runs;
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement select(guard.db(), kListLoadRunsSql);
    select.bind(1, static_cast<std::int64_t>(std::max<std::uint32_t>(limit, 1)));
    while (select.executeStep()) {
      const std::string summary_json = load_run_text_column(select.getColumn(0));
      const std::string status = load_run_text_column(select.getColumn(1));
      auto summary = deserialize_load_test_run_summary(summary_json);
      if (!summary) continue;
      summary->status = stored_load_status(status);
      runs.push_back(std::move(*summary));
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return runs;
}

Result<bool> delete_load_test_run(const Storage& storage, std::string_view run_id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement remove(guard.db(), kDeleteLoadRunSql);
    remove.bind(1, std::string(run_id));
    return remove.exec() > 0;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::uint32_t> clear_load_test_runs(const Storage& storage) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement remove(guard.db(), kClearLoadRunsSql);
    return static_cast<std::uint32_t>(remove.exec());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace corvanite
