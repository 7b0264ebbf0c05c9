#include "core/runner/data_driven/data_run_store.h"

#include <algorithm>
#include <iterator>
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
// A replaced run fires no delete trigger, so its rows go by hand first.
constexpr const char* kDeleteRunRowsSql = "DELETE FROM collection_run_rows WHERE run_id = ?1";
constexpr const char* kInsertRunRowSql =
    "INSERT INTO collection_run_rows (run_id, position, row_json) VALUES (?1, ?2, ?3)";
constexpr const char* kCountRunRowsSql = "SELECT COUNT(*) FROM collection_run_rows WHERE run_id = ?1";
constexpr const char* kReadRunRowsSql =
    "SELECT row_json FROM collection_run_rows WHERE run_id = ?1 AND position >= ?2 ORDER BY position LIMIT ?3";
constexpr const char* kWriteRunHeadSql = "UPDATE collection_runs SET record_json = ?2 WHERE id = ?1";

void bind_run_collection_id(SQLite::Statement& statement, int index, const std::optional<std::string>& text) {
  if (text) {
    statement.bind(index, *text);
  } else {
    statement.bind(index);
  }
}

//! Every field of the record but its rows.
DataRunRecord head_of(const DataRunRecord& record) {
  return DataRunRecord{record.run_id,         record.collection_id, record.collection_name,
                       record.scope_label,    record.environment_name, record.dataset_source,
                       record.config,         record.columns,       {},
                       record.rows_truncated, record.stats,         record.summary};
}

std::vector<std::string> row_texts_of(const std::vector<DataRunRow>& rows) {
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const auto& row : rows) texts.push_back(data_run_json(row));
  return texts;
}

void insert_run_rows(SQLite::Database& db, const std::string& run_id, const std::vector<std::string>& texts) {
  SQLite::Statement insert(db, kInsertRunRowSql);
  for (std::size_t position = 0; position < texts.size(); ++position) {
    insert.bind(1, run_id);
    insert.bind(2, static_cast<std::int64_t>(position));
    insert.bindNoCopy(3, texts[position]);
    insert.exec();
    insert.reset();
  }
}

std::int64_t count_run_rows(SQLite::Database& db, std::string_view run_id) {
  SQLite::Statement count(db, kCountRunRowsSql);
  count.bind(1, std::string(run_id));
  count.executeStep();
  return count.getColumn(0).getInt64();
}

//! The stored record text, none when no run has that id.
Result<std::optional<std::string>> read_record_text(SQLite::Database& db, std::string_view run_id) {
  try {
    SQLite::Statement select(db, kReadDataRunSql);
    select.bind(1, std::string(run_id));
    if (!select.executeStep()) return std::optional<std::string>();
    return std::optional<std::string>(select.getColumn(0).getString());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::vector<DataRunRow>> read_rows(const std::vector<std::string>& texts) {
  std::vector<DataRunRow> rows;
  rows.reserve(texts.size());
  for (const auto& text : texts) {
    auto row = reader::read_json_text<DataRunRow>(text, reader::ReadMode::Stored);
    if (!row) return std::unexpected(std::move(row).error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

Result<DataRunRecord> read_record(const std::string& text) {
  return reader::read_json_text<DataRunRecord>(text, reader::ReadMode::Stored);
}

//! Moves the rows of a record stored with them into the rows table and writes the record
//! without them, in one transaction; nothing when the run is gone or its rows were moved
//! already (by an open at the same time).
Status move_rows_out(const Storage& storage, const DataRunRecord& record) {
  const std::string head_json = data_run_json(head_of(record));
  const std::vector<std::string> texts = row_texts_of(record.rows);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    WriteTransaction transaction(guard.db());
    if (count_run_rows(guard.db(), record.run_id) > 0) return {};
    SQLite::Statement update(guard.db(), kWriteRunHeadSql);
    update.bind(1, record.run_id);
    update.bindNoCopy(2, head_json);
    if (update.exec() == 0) return {};
    insert_run_rows(guard.db(), record.run_id, texts);
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

}  // namespace

Status store_data_run(const Storage& storage, const DataRunRecord& record) {
  const std::string record_json = data_run_json(head_of(record));
  const std::string summary_json = data_run_json(make_data_run_list_item(record));
  const std::vector<std::string> row_texts = row_texts_of(record.rows);
  const std::string status(kDataRunStatusNames[static_cast<std::size_t>(record.summary.status)]);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    WriteTransaction transaction(guard.db());
    SQLite::Statement remove_rows(guard.db(), kDeleteRunRowsSql);
    remove_rows.bind(1, record.run_id);
    remove_rows.exec();
    SQLite::Statement insert(guard.db(), kInsertDataRunSql);
    insert.bind(1, record.run_id);
    insert.bind(2, record.collection_id);
    insert.bind(3, record.summary.started_at);
    insert.bind(4, status);
    insert.bindNoCopy(5, summary_json);
    insert.bindNoCopy(6, record_json);
    insert.exec();
    insert_run_rows(guard.db(), record.run_id, row_texts);
    SQLite::Statement prune(guard.db(), kPruneDataRunsSql);
    prune.bind(1, static_cast<std::int64_t>(kKeptDataRuns));
    prune.exec();
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

Result<std::optional<DataRunRecord>> read_data_run(const Storage& storage, std::string_view run_id) {
  std::optional<std::string> record_json;
  std::vector<std::string> row_texts;
  {
    auto guard = CORV_TRY(lock_db(storage));
    record_json = CORV_TRY(read_record_text(guard.db(), run_id));
    if (!record_json) return std::optional<DataRunRecord>();
    try {
      SQLite::Statement select(guard.db(), kReadRunRowsSql);
      select.bind(1, std::string(run_id));
      select.bind(2, std::int64_t{0});
      select.bind(3, std::int64_t{-1});
      while (select.executeStep()) row_texts.push_back(select.getColumn(0).getString());
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // Read after the lock is let go: a run of thousands of rows takes a while.
  auto record = CORV_TRY(read_record(*record_json));
  if (!row_texts.empty()) record.rows = CORV_TRY(read_rows(row_texts));
  return std::optional<DataRunRecord>(std::move(record));
}

Result<std::optional<DataRunRecord>> read_data_run_head(const Storage& storage, std::string_view run_id) {
  std::optional<std::string> record_json;
  {
    auto guard = CORV_TRY(lock_db(storage));
    record_json = CORV_TRY(read_record_text(guard.db(), run_id));
  }
  if (!record_json) return std::optional<DataRunRecord>();
  auto record = CORV_TRY(read_record(*record_json));
  if (!record.rows.empty()) {
    // Stored before the rows were kept apart. A failed move leaves the run as it was, and
    // its pages are then read from the record.
    (void)move_rows_out(storage, record);
    record.rows.clear();
  }
  return std::optional<DataRunRecord>(std::move(record));
}

Result<std::optional<DataRunRowsPage>> read_data_run_rows(const Storage& storage, std::string_view run_id,
                                                          std::uint32_t offset, std::uint32_t limit) {
  const std::uint32_t page = std::clamp<std::uint32_t>(limit, 1, kMaxDataRunRowsPage);
  DataRunRowsPage result;
  result.offset = offset;
  std::vector<std::string> row_texts;
  std::optional<std::string> record_json;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      const std::int64_t kept = count_run_rows(guard.db(), run_id);
      if (kept > 0) {
        result.total = static_cast<std::uint32_t>(kept);
        SQLite::Statement select(guard.db(), kReadRunRowsSql);
        select.bind(1, std::string(run_id));
        select.bind(2, static_cast<std::int64_t>(offset));
        select.bind(3, static_cast<std::int64_t>(page));
        while (select.executeStep()) row_texts.push_back(select.getColumn(0).getString());
      }
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
    // No rows apart: a run of no rows, or one whose rows are still in its record.
    if (result.total == 0) {
      record_json = CORV_TRY(read_record_text(guard.db(), run_id));
      if (!record_json) return std::optional<DataRunRowsPage>();
    }
  }
  if (record_json) {
    auto record = CORV_TRY(read_record(*record_json));
    result.total = static_cast<std::uint32_t>(record.rows.size());
    if (offset < record.rows.size()) {
      const auto first = record.rows.begin() + offset;
      const auto last = first + std::min<std::size_t>(page, record.rows.size() - offset);
      result.rows.assign(std::make_move_iterator(first), std::make_move_iterator(last));
    }
    return std::optional<DataRunRowsPage>(std::move(result));
  }
  result.rows = CORV_TRY(read_rows(row_texts));
  return std::optional<DataRunRowsPage>(std::move(result));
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
