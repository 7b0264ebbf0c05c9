#include "core/storage/history_index.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/database.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/storage.h"

namespace corvanite {

namespace {

const std::string kNewestIndexedSql = "SELECT rowid FROM history_fts ORDER BY rowid DESC LIMIT 1";
const std::string kNewestRecordedSql = "SELECT rowid FROM history_entries ORDER BY rowid DESC LIMIT 1";
//! The index's row of each history row above ?1, as the step adds it to `table`.
std::string add_rows_sql(std::string_view table) {
  return "INSERT INTO " + std::string(table) +
         " (rowid, entry_id, url, method, status, headers, response_snippet) "
         "SELECT rowid, id, url, method, CAST(status_code AS TEXT), response_headers_json, "
         "response_snippet FROM history_entries WHERE rowid > ?1 ORDER BY rowid";
}
const std::string kAddRowsSql = add_rows_sql("history_fts");

//! The rows the index lacks, matched apart from it: the index's columns and its tokenizer
//! (the migration that made `history_fts`), so that a query matches the same rows in
//! both; no prefix indexes, which speed a large table only.
const std::string kWaitingTableSql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.history_fts_waiting USING fts5(entry_id UNINDEXED, url, method, "
    "status, headers, response_snippet, tokenize = 'unicode61 remove_diacritics 1')";
const std::string kAddWaitingRowsSql = add_rows_sql("temp.history_fts_waiting");
const std::string kMatchWaitingSql =
    "SELECT rowid FROM temp.history_fts_waiting WHERE history_fts_waiting MATCH ?1 ORDER BY rank LIMIT ?2";
const std::string kEmptyWaitingSql = "DELETE FROM temp.history_fts_waiting";

//! The newest rowid of the index and of the history (0 for none), walked down their trees.
template <class Statement>
std::pair<std::int64_t, std::int64_t> newest_indexed_and_recorded(Statement&& statement) {
  std::int64_t indexed_up_to = 0;
  {
    auto newest = statement(kNewestIndexedSql);
    if (newest->executeStep()) indexed_up_to = newest->getColumn(0).getInt64();
  }
  std::int64_t recorded_up_to = 0;
  {
    auto last = statement(kNewestRecordedSql);
    if (last->executeStep()) recorded_up_to = last->getColumn(0).getInt64();
  }
  return {indexed_up_to, recorded_up_to};
}

//! The step, its statements given by `statement` (a statement of the SQL text, reset
//! when done with).
template <class Statement>
int index_rows_through(Statement&& statement) {
  // Both tables are walked in rowid order (FTS5 too), so each newest row is one step
  // down its tree; nothing is written when the index has the newest entry.
  const auto [indexed_up_to, recorded_up_to] = newest_indexed_and_recorded(statement);
  if (recorded_up_to <= indexed_up_to) return 0;
  auto add = statement(kAddRowsSql);
  add->bind(1, indexed_up_to);
  return add->exec();
}

using Clock = std::chrono::steady_clock;

//! The step `delay` from now, or later again while the sends go on (see kHistoryIndexQuiet).
void post_index_step(const std::shared_ptr<HistoryUpkeep>& upkeep, std::weak_ptr<DbHandle> db,
                     Clock::time_point first_row, Clock::duration delay, void (*step)(const Storage&)) {
  upkeep->lane.post_after(std::chrono::ceil<std::chrono::milliseconds>(delay),
                          [db = std::move(db), weak = std::weak_ptr<HistoryUpkeep>(upkeep), first_row, step] {
                            Storage held;
                            held.db = db.lock();
                            held.history_upkeep = weak.lock();
                            if (!held.db || !held.history_upkeep) return;
                            const Clock::time_point last_row{
                                Clock::duration(held.history_upkeep->last_recorded.load(std::memory_order_relaxed))};
                            const Clock::time_point due =
                                std::min(last_row + kHistoryIndexQuiet, first_row + kHistoryIndexDelay);
                            if (const Clock::time_point now = Clock::now(); now < due) {
                              post_index_step(held.history_upkeep, db, first_row, due - now, step);
                              return;
                            }
                            held.history_upkeep->index_scheduled.store(false);
                            step(held);
                          });
}

}  // namespace

void schedule_history_index_step(const Storage& storage, void (*step)(const Storage&)) {
  const std::shared_ptr<HistoryUpkeep>& upkeep = storage.history_upkeep;
  if (!upkeep) return;
  const Clock::time_point now = Clock::now();
  upkeep->last_recorded.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  if (upkeep->index_scheduled.exchange(true)) return;
  post_index_step(upkeep, storage.db, now, kHistoryIndexQuiet, step);
}

int index_unindexed_history_rows(SQLite::Database& db) {
  return index_rows_through([&db](const std::string& sql) { return std::make_unique<SQLite::Statement>(db, sql); });
}

int index_unindexed_history_rows(const DbGuard& guard) {
  return index_rows_through([&guard](const std::string& sql) { return guard.kept_statement(sql); });
}

std::vector<std::int64_t> match_unindexed_history_rows(const DbGuard& guard, const std::string& fts_query,
                                                       std::int64_t limit) {
  const auto statement = [&guard](const std::string& sql) { return guard.kept_statement(sql); };
  const auto [indexed_up_to, recorded_up_to] = newest_indexed_and_recorded(statement);
  if (recorded_up_to <= indexed_up_to) return {};
  guard.db().exec(kWaitingTableSql);
  // Emptied again whatever happens: the table holds rows only while they are matched.
  struct Emptied {
    const DbGuard& guard;
    ~Emptied() {
      try {
        guard.kept_statement(kEmptyWaitingSql)->exec();
      } catch (const std::exception&) {
        // Emptied by the next match, which starts by emptying it too.
      }
    }
  } emptied{guard};
  statement(kEmptyWaitingSql)->exec();
  {
    auto add = statement(kAddWaitingRowsSql);
    add->bind(1, indexed_up_to);
    add->exec();
  }
  std::vector<std::int64_t> rowids;
  auto match = statement(kMatchWaitingSql);
  match->bind(1, fts_query);
  match->bind(2, limit);
  while (match->executeStep()) rowids.push_back(match->getColumn(0).getInt64());
  return rowids;
}

void index_history_if_pending(HistoryUpkeep* upkeep, const DbGuard& guard) {
  // The mark comes off before the rows are read: a row recorded meanwhile sets it again.
  if (upkeep != nullptr && !upkeep->index_pending.exchange(false)) return;
  try {
    (void)index_unindexed_history_rows(guard);
  } catch (const std::exception&) {
    if (upkeep != nullptr) upkeep->index_pending.store(true);
  }
}

void index_history_if_pending(const Storage& storage) {
  HistoryUpkeep* upkeep = storage.history_upkeep.get();
  if (upkeep != nullptr && !upkeep->index_pending.load()) return;
  auto guard = lock_db(storage);
  if (!guard) return;
  index_history_if_pending(upkeep, *guard);
}

}  // namespace corvanite
