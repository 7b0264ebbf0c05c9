/*
 * Keeps finished runs in the `collection_runs` table, each as two JSON texts: the full record and
 * the short history line. Storing writes both and then trims the table to the newest runs; listing
 * reads just the short text, while opening a run reads the record whole or one page at a time.
 * Every function takes the database lock for its own statements, and the larger reads parse their
 * JSON after releasing it. SQLite exceptions become error results, except when trimming fails.
 */
#include "core/runner/data_driven/data_run_store.h"

#include <algorithm>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/reader/record_reader.h"

namespace corvanite {
namespace {

// Storing a run id that already exists replaces its row.
constexpr const char* kInsertDataRunSql =
    "INSERT OR REPLACE INTO collection_runs (id, collection_id, started_at, status, summary_json, record_json)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// `started_at` is compared as text, which follows time because the timestamps share one UTC form
// with the year first.
constexpr const char* kPruneDataRunsSql =
    "DELETE FROM collection_runs WHERE id NOT IN (SELECT id FROM collection_runs ORDER BY started_at DESC LIMIT ?1)";
constexpr const char* kReadDataRunSql = "SELECT record_json FROM collection_runs WHERE id = ?1";
// A NULL ?1 makes the first test true for every row, so one statement serves both a single
// collection and the whole history.
constexpr const char* kListDataRunsSql =
    "SELECT summary_json FROM collection_runs WHERE (?1 IS NULL OR collection_id = ?1)\n"
    "             ORDER BY started_at DESC LIMIT ?2";
constexpr const char* kDeleteDataRunSql = "DELETE FROM collection_runs WHERE id = ?1";
constexpr const char* kClearDataRunsSql = "DELETE FROM collection_runs WHERE (?1 IS NULL OR collection_id = ?1)";
// A page is read out of the stored record by SQLite itself, so the C++ side reads only the
// page's rows (and, on the first page, the record with its rows left out), never the whole
// text. json_each walks the array once; the key bounds keep every row outside the page
// from being rendered, and the order is stated rather than taken from the walk.
constexpr const char* kReadRunPageHeadSql =
    "SELECT json_array_length(record_json, '$.rows'),\n"
    "       CASE WHEN ?2 = 0 THEN json_set(record_json, '$.rows', json('[]')) END\n"
    "  FROM collection_runs WHERE id = ?1";
// Array keys count from 0: offset 200 with a page of 100 selects keys 200 to 299.
constexpr const char* kReadRunPageRowsSql =
    "SELECT kept.value FROM collection_runs AS runs, json_each(runs.record_json, '$.rows') AS kept\n"
    " WHERE runs.id = ?1 AND kept.key >= ?2 AND kept.key < ?2 + ?3 ORDER BY kept.key";

// The bind without a value sets the parameter to NULL, which the list and clear statements take as
// no filter.
void bind_run_collection_id(SQLite::Statement& statement, int index, const std::optional<std::string>& text) {
  if (text) {
    statement.bind(index, *text);
  } else {
    statement.bind(index);
  }
}

}  // namespace

// Both texts are built before the lock is taken, so serializing a large record does not hold up
// other users of the database.
Status store_data_run(const Storage& storage, const DataRunRecord& record) {
  const std::string record_json = data_run_json(record);
  const std::string summary_json = data_run_json(make_data_run_list_item(record));
  // The enumerator's number is the index into the names, so the two lists must keep the same
  // order.
  const std::string status(kDataRunStatusNames[static_cast<std::size_t>(record.summary.status)]);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement insert(guard.db(), kInsertDataRunSql);
    insert.bind(1, record.run_id);
    insert.bind(2, record.collection_id);
    insert.bind(3, record.summary.started_at);
    insert.bind(4, status);
    // Bound without a copy, so SQLite reads the strings' own memory: both must outlive the
    // statement and stay unchanged until it has run.
    insert.bindNoCopy(5, summary_json);
    insert.bindNoCopy(6, record_json);
    insert.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  // A separate try, so that a failed prune is not reported as a failed store.
  try {
    SQLite::Statement prune(guard.db(), kPruneDataRunsSql);
    prune.bind(1, static_cast<std::int64_t>(kKeptDataRuns));
    prune.exec();
  } catch (const std::exception&) {
    // The run is stored; the next store prunes.
  }
  return {};
}

// An unknown id is a success holding an empty optional; an error means that the database or the
// stored text could not be read.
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

// Both statements run under one lock, so the total and the rows describe the same stored record.
// An unknown id gives an empty optional, as in `read_data_run`.
Result<std::optional<DataRunRowsPage>> read_data_run_rows(const Storage& storage, std::string_view run_id,
                                                          std::uint32_t offset, std::uint32_t limit) {
  // A limit of 0 becomes 1, and one above the maximum is cut to it.
  const std::uint32_t page = std::clamp<std::uint32_t>(limit, 1, kMaxDataRunRowsPage);
  DataRunRowsPage result;
  result.offset = offset;
  std::optional<std::string> head_json;
  std::vector<std::string> row_texts;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement head(guard.db(), kReadRunPageHeadSql);
      head.bind(1, std::string(run_id));
      head.bind(2, static_cast<std::int64_t>(offset));
      if (!head.executeStep()) return std::optional<DataRunRowsPage>();
      result.total = static_cast<std::uint32_t>(head.getColumn(0).getInt64());
      // The CASE in the query yields NULL for any offset but 0, so later pages carry no record.
      if (!head.getColumn(1).isNull()) head_json = head.getColumn(1).getString();
      // An offset at or past the end gives a page with no rows but the right total. The test also
      // keeps the unsigned subtraction below from wrapping: with 250 kept rows, offset 200 and a
      // page of 100, room for 50 is reserved.
      if (offset < result.total) {
        SQLite::Statement rows(guard.db(), kReadRunPageRowsSql);
        rows.bind(1, std::string(run_id));
        rows.bind(2, static_cast<std::int64_t>(offset));
        rows.bind(3, static_cast<std::int64_t>(page));
        row_texts.reserve(std::min(page, result.total - offset));
        while (rows.executeStep()) row_texts.push_back(rows.getColumn(0).getString());
      }
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // The lock is already released here; parsing works on the copied texts.
  if (head_json) {
    auto record = reader::read_json_text<DataRunRecord>(*head_json, reader::ReadMode::Stored);
    if (!record) return std::unexpected(std::move(record).error());
    result.record = std::move(*record);
  }
  result.rows.reserve(row_texts.size());
  for (const auto& text : row_texts) {
    auto row = reader::read_json_text<DataRunRow>(text, reader::ReadMode::Stored);
    // One unreadable row fails the whole page, so a gap is never passed off as a complete stretch.
    if (!row) return std::unexpected(std::move(row).error());
    result.rows.push_back(std::move(*row));
  }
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
    // A limit of 0 still asks for one run.
    select.bind(2, static_cast<std::int64_t>(std::max<std::uint32_t>(limit, 1)));
    while (select.executeStep()) {
      const SQLite::Column column = select.getColumn(0);
      // The view points into SQLite's own buffer, which the next step may overwrite, so the item
      // is parsed within this pass and keeps its own strings.
      const std::string_view text(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
      auto item = reader::read_json_text<DataRunListItem>(text, reader::ReadMode::Stored);
      // A line that cannot be read is left out and the rest still list, so fewer items than the
      // limit may come back even when more runs are stored.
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
    // The count of deleted rows tells a removed run (true) from an id that was not there (false).
    return remove.exec() > 0;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

// Without a collection id this empties the whole history; the result is the number of runs
// removed.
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
