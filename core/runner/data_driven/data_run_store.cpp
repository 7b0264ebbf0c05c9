#include "core/runner/data_driven/data_run_store.h"

#include <algorithm>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/reader/record_reader.h"

namespace corvanite {
namespace {

constexpr const char* kInsertDataRunSql =
    "INSERT OR REPLACE INTO collection_runs (id, collection_id, started_at, status, summary_json, record_json)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kPruneDataRunsSql =
    "DELETE FROM collection_runs WHERE id NOT IN (SELECT id FROM collection_runs ORDER BY started_at DESC LIMIT ?1)";
constexpr const char* kReadDataRunSql = "SELECT record_json FROM collection_runs WHERE id = ?1";
constexpr const char* kListDataRunsSql =
    "SELECT summary_json FROM collection_runs WHERE (?1 IS NULL OR collection_id = ?1)\n"
    "             ORDER BY started_at DESC LIMIT ?2";
constexpr const char* kDeleteDataRunSql = "DELETE FROM collection_runs WHERE id = ?1";
constexpr const char* kClearDataRunsSql = "DELETE FROM collection_runs WHERE (?1 IS NULL OR collection_id = ?1)";

void bind_run_collection_id(SQLite::Statement& statement, int index, const std::optional<std::string>& text) {
  if (text) {
    statement.bind(index, *text);
  } else {
    statement.bind(index);
  }
}

}  // namespace

Status store_data_run(const Storage& storage, const DataRunRecord& record) {
  const std::string record_json = data_run_json(record);
  const std::string summary_json = data_run_json(make_data_run_list_item(record));
  const std::string status(kDataRunStatusNames[static_cast<std::size_t>(record.summary.status)]);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement insert(guard.db(), kInsertDataRunSql);
    insert.bind(1, record.run_id);
    insert.bind(2, record.collection_id);
    insert.bind(3, record.summary.started_at);
    insert.bind(4, status);
    insert.bindNoCopy(5, summary_json);
    insert.bindNoCopy(6, record_json);
    insert.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  try {
    SQLite::Statement prune(guard.db(), kPruneDataRunsSql);
    prune.bind(1, static_cast<std::int64_t>(kKeptDataRuns));
    prune.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

Result<std::optional<DataRunRecord>> read_data_run(const Storage& storage, std::string_view run_id) {
  std::string record_json;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement select(guard.db(), kReadDataRunSql);
      select.bind(1, std::string(run_id));
      if (!select.executeStep()) return std::optional<DataRunRecord>();
      record_json = select.getColumn(0).getString();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // Read after the lock is let go: a record of thousands of rows takes a while.
  auto record = reader::read_json_text<DataRunRecord>(record_json, reader::ReadMode::Stored);
  if (!record) return std::unexpected(std::move(record).error());
  return std::optional<DataRunRecord>(std::move(*record));
}

Result<std::vector<DataRunListItem>> list_data_runs(const Storage& storage,
                                                    const std::optional<std::string>& collection_id,
                                                    std::uint32_t limit) {
  std::vector<DataRunListItem> items;
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement select(guard.db(), kListDataRunsSql);
    bind_run_collection_id(select, 1, collection_id);
    select.bind(2, static_cast<std::int64_t>(std::max<std::uint32_t>(limit, 1)));
    while (select.executeStep()) {
      const SQLite::Column column = select.getColumn(0);
      const std::string_view text(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
      auto item = reader::read_json_text<DataRunListItem>(text, reader::ReadMode::Stored);
      if (item) items.push_back(std::move(*item));
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return items;
}

Result<bool> delete_data_run(const Storage& storage, std::string_view run_id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement remove(guard.db(), kDeleteDataRunSql);
    remove.bind(1, std::string(run_id));
    return remove.exec() > 0;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::uint32_t> clear_data_run_history(const Storage& storage, const std::optional<std::string>& collection_id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement remove(guard.db(), kClearDataRunsSql);
    bind_run_collection_id(remove, 1, collection_id);
    return static_cast<std::uint32_t>(remove.exec());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace corvanite
