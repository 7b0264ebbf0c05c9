#include "core/storage/history_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/history_upkeep.h"
#include "core/storage/storage.h"

namespace corvanite {

int index_unindexed_history_rows(SQLite::Database& db) {
  // Both tables are walked in rowid order (FTS5 too), so each newest row is one step
  // down its tree; nothing is written when the index has the newest entry.
  SQLite::Statement newest(db, "SELECT rowid FROM history_fts ORDER BY rowid DESC LIMIT 1");
  const std::int64_t indexed_up_to = newest.executeStep() ? newest.getColumn(0).getInt64() : 0;
  newest.reset();
  SQLite::Statement last(db, "SELECT rowid FROM history_entries ORDER BY rowid DESC LIMIT 1");
  const std::int64_t recorded_up_to = last.executeStep() ? last.getColumn(0).getInt64() : 0;
  last.reset();
  if (recorded_up_to <= indexed_up_to) return 0;
  SQLite::Statement add(db,
                        "INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet) "
                        "SELECT rowid, id, url, method, CAST(status_code AS TEXT), response_headers_json, "
                        "response_snippet FROM history_entries WHERE rowid > ?1 ORDER BY rowid");
  add.bind(1, indexed_up_to);
  return add.exec();
}

void index_history_if_pending(HistoryUpkeep* upkeep, SQLite::Database& db) {
  // The mark comes off before the rows are read: a row recorded meanwhile sets it again.
  if (upkeep != nullptr && !upkeep->index_pending.exchange(false)) return;
  try {
    (void)index_unindexed_history_rows(db);
  } catch (const std::exception&) {
    if (upkeep != nullptr) upkeep->index_pending.store(true);
  }
}

void index_history_if_pending(const Storage& storage) {
  HistoryUpkeep* upkeep = storage.history_upkeep.get();
  if (upkeep != nullptr && !upkeep->index_pending.load()) return;
  auto guard = lock_db(storage);
  if (!guard) return;
  index_history_if_pending(upkeep, guard->db());
}

}  // namespace corvanite
