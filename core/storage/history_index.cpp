#include "core/storage/history_index.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/database.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/storage.h"

namespace corvanite {

namespace {

const std::string kNewestIndexedSql = "SELECT rowid FROM history_fts ORDER BY rowid DESC LIMIT 1";
const std::string kNewestRecordedSql = "SELECT rowid FROM history_entries ORDER BY rowid DESC LIMIT 1";
const std::string kAddRowsSql =
    "INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet) "
    "SELECT rowid, id, url, method, CAST(status_code AS TEXT), response_headers_json, "
    "response_snippet FROM history_entries WHERE rowid > ?1 ORDER BY rowid";

//! The step, its statements given by `statement` (a statement of the SQL text, reset
//! when done with).
template <class Statement>
int index_rows_through(Statement&& statement) {
  // Both tables are walked in rowid order (FTS5 too), so each newest row is one step
  // down its tree; nothing is written when the index has the newest entry.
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
