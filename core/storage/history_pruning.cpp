#include "core/storage/history_pruning.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/environments.h"
#include "core/storage/history.h"

namespace corvanite {

namespace {

//! A row to delete, by rowid, with the body file it names.
using PrunedRows = std::map<std::int64_t, std::optional<std::string>>;

//! The body file a row names, if any.
std::optional<std::string> named_body_path(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

const std::string kEntryTallySql = "SELECT entry_count FROM history_tallies WHERE workspace_id = ?1";
const std::string kOffloadedTallySql = "SELECT offloaded_bytes FROM history_tallies";
//! Both bounds in one walk of the tallies: whether the row is the default workspace's,
//! its entry count, its offloaded bytes.
const std::string kBoundsTallySql =
    "SELECT workspace_id = ?1, entry_count, offloaded_bytes FROM history_tallies";

//! The default workspace's entries beyond the newest kHistoryEntriesKept.
std::int64_t entries_over_count(SQLite::Database& db) {
  SQLite::Statement tally(db, kEntryTallySql);
  tally.bind(1, std::string(kDefaultWorkspaceId));
  if (!tally.executeStep()) return 0;
  return std::max<std::int64_t>(0, tally.getColumn(0).getInt64() - kHistoryEntriesKept);
}

//! `total` and a tally's bytes (none below zero), staying at the largest unsigned 64-bit
//! value once past it.
std::uint64_t add_offloaded_bytes(std::uint64_t total, std::int64_t bytes) {
  const std::uint64_t add = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
  return add > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                  : total + add;
}

//! The sum of the offloaded bytes the statement's rows give (a sum past the largest
//! unsigned 64-bit value stays there).
std::uint64_t sum_offloaded_bytes(SQLite::Statement& totals) {
  std::uint64_t total = 0;
  while (totals.executeStep()) total = add_offloaded_bytes(total, totals.getColumn(0).getInt64());
  return total;
}

//! The bytes of every offloaded body, of every workspace.
std::uint64_t offloaded_bytes(SQLite::Database& db) {
  SQLite::Statement totals(db, kOffloadedTallySql);
  return sum_offloaded_bytes(totals);
}

//! The default workspace's entries beyond the newest kHistoryEntriesKept: its oldest
//! entries, as many as its tally has over the bound. Returns the rowid of the newest of
//! them (they are every entry of the workspace up to it), or nothing. The table is walked
//! from its oldest row: every entry this system records is of the default workspace, so
//! the walk reads the entries it takes (and an older entry of another workspace, which the
//! count rule never takes, once per pruning).
std::optional<std::int64_t> collect_beyond_count(SQLite::Database& db, PrunedRows& collected) {
  const std::int64_t excess = entries_over_count(db);
  if (excess == 0) return std::nullopt;
  SQLite::Statement oldest(db,
                           "SELECT rowid, offloaded_body_path FROM history_entries "
                           "WHERE workspace_id = ?1 ORDER BY rowid LIMIT ?2");
  oldest.bind(1, std::string(kDefaultWorkspaceId));
  oldest.bind(2, excess);
  std::optional<std::int64_t> last;
  while (oldest.executeStep()) {
    last = oldest.getColumn(0).getInt64();
    collected[*last] = named_body_path(oldest.getColumn(1));
  }
  return last;
}

//! The size rule. Newest first, an entry with a body file goes when the running total of
//! the body sizes, its own included, is over the budget, except the newest such entry.
//! Those totals only fall from the oldest entry to the newest, so the entries that go are
//! the oldest ones: starting from the total of every body (the tallies) and taking each
//! oldest body off in turn, every entry goes while what is left with it is still over the
//! budget.
void collect_over_budget(SQLite::Database& db, PrunedRows& collected) {
  const std::uint64_t total = offloaded_bytes(db);
  if (total <= kHistoryOffloadBudget) return;
  SQLite::Statement newest(db,
                           "SELECT rowid FROM history_entries INDEXED BY idx_history_entries_offloaded "
                           "WHERE offloaded_body_path IS NOT NULL AND (offloaded_body_path IS NOT NULL) = 1 "
                           "ORDER BY rowid DESC LIMIT 1");
  if (!newest.executeStep()) return;
  const std::int64_t newest_rowid = newest.getColumn(0).getInt64();
  SQLite::Statement oldest_first(db,
                                 "SELECT rowid, offloaded_body_path, offloaded_size_bytes FROM history_entries "
                                 "INDEXED BY idx_history_entries_offloaded "
                                 "WHERE offloaded_body_path IS NOT NULL AND (offloaded_body_path IS NOT NULL) = 1 "
                                 "AND rowid < ?1 ORDER BY rowid");
  oldest_first.bind(1, newest_rowid);
  std::uint64_t left = total;
  while (left > kHistoryOffloadBudget && oldest_first.executeStep()) {
    collected[oldest_first.getColumn(0).getInt64()] = oldest_first.getColumn(1).getString();
    const std::int64_t size = oldest_first.getColumn(2).getInt64();
    const std::uint64_t bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    left -= std::min(bytes, left);
  }
}

//! A savepoint: released when done, rolled back to (and released) when left by an
//! exception. Outside a transaction it is one.
class Savepoint {
 public:
  explicit Savepoint(SQLite::Database& db) : db_(db) { db_.exec("SAVEPOINT history_prune"); }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint() {
    if (released_) return;
    try {
      db_.exec("ROLLBACK TO history_prune");
      db_.exec("RELEASE history_prune");
    } catch (const std::exception&) {
    }
  }
  void release() {
    db_.exec("RELEASE history_prune");
    released_ = true;
  }

 private:
  SQLite::Database& db_;
  bool released_ = false;
};

}  // namespace

bool history_over_bounds(const DbGuard& guard) {
  KeptStatement tallies = guard.kept_statement(kBoundsTallySql);
  tallies->bind(1, std::string(kDefaultWorkspaceId));
  std::uint64_t total = 0;
  while (tallies->executeStep()) {
    if (tallies->getColumn(0).getInt() != 0 && tallies->getColumn(1).getInt64() > kHistoryEntriesKept) return true;
    total = add_offloaded_bytes(total, tallies->getColumn(2).getInt64());
  }
  return total > kHistoryOffloadBudget;
}

std::vector<std::string> prune_history(SQLite::Database& db) {
  PrunedRows collected;
  const auto beyond_count = collect_beyond_count(db, collected);
  collect_over_budget(db, collected);
  if (collected.empty()) return {};
  Savepoint savepoint(db);
  if (beyond_count) {
    // Every entry of the workspace up to the newest one the count rule took: one range of
    // the table.
    SQLite::Statement range(db, "DELETE FROM history_entries WHERE workspace_id = ?1 AND rowid <= ?2");
    range.bind(1, std::string(kDefaultWorkspaceId));
    range.bind(2, *beyond_count);
    range.exec();
  }
  SQLite::Statement remove(db, "DELETE FROM history_entries WHERE rowid = ?1");
  for (const auto& [rowid, path] : collected) {
    if (beyond_count && rowid <= *beyond_count) continue;
    remove.bind(1, rowid);
    remove.exec();
    remove.reset();
  }
  savepoint.release();
  std::vector<std::string> paths;
  for (const auto& [rowid, path] : collected) {
    if (path) paths.push_back(*path);
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

std::vector<std::string> unreferenced_body_files(SQLite::Database& db, std::vector<std::string> paths) {
  if (paths.empty()) return paths;
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  SQLite::Statement named(db, "SELECT 1 FROM history_entries WHERE offloaded_body_path = ?1 LIMIT 1");
  std::erase_if(paths, [&](const std::string& path) {
    named.bind(1, path);
    const bool still_named = named.executeStep();
    named.reset();
    return still_named;
  });
  return paths;
}

}  // namespace corvanite
