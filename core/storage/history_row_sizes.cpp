#include "core/storage/history_row_sizes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvanite {

namespace {

// Past this many rows written since the last search (a history cleared, an index
// rebuilt), reading the whole table again is cheaper than reading each row.
constexpr std::size_t kMostRowsNoted = 4096;

void drop(HistoryRowSizes& sizes) {
  sizes.loaded = false;
  sizes.rowids.clear();
  sizes.tokens.clear();
  sizes.written.clear();
}

void note_write(void* user, int, const char* database, const char* table, sqlite3_int64 rowid) {
  auto& sizes = *static_cast<HistoryRowSizes*>(user);
  if (!sizes.loaded || std::strcmp(table, "history_fts_docsize") != 0 || std::strcmp(database, "main") != 0) return;
  if (sizes.written.size() >= kMostRowsNoted) {
    drop(sizes);
    return;
  }
  sizes.written.push_back(rowid);
}

// A rolled-back transaction takes back writes that a search inside it may already have
// read into the copy.
void note_rollback(void* user) { drop(*static_cast<HistoryRowSizes*>(user)); }

//! Sum of the per-column varints of one size record.
int total_tokens(const unsigned char* data, int size) {
  int total = 0;
  unsigned value = 0;
  int shift = 0;
  for (int i = 0; i < size; ++i) {
    value |= static_cast<unsigned>(data[i] & 0x7f) << shift;
    if ((data[i] & 0x80) != 0) {
      shift += 7;
      continue;
    }
    total += static_cast<int>(value);
    value = 0;
    shift = 0;
  }
  return total;
}

int tokens_of(sqlite3_stmt* statement, int column) {
  const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
  return total_tokens(blob, sqlite3_column_bytes(statement, column));
}

int read_data_version(sqlite3* db, sqlite3_int64& version) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      version = sqlite3_column_int64(statement, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return rc;
}

//! Reads the noted rows again into the copy: rows past its end are appended (what a send
//! adds), others merged in one pass; a row no longer in the table leaves the copy.
int apply_written(sqlite3* db, HistoryRowSizes& sizes) {
  auto& written = sizes.written;
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  std::vector<std::pair<sqlite3_int64, int>> fresh;  // token count, or -1 for a row gone
  fresh.reserve(written.size());
  RowSizeLookup lookup(db);
  for (const sqlite3_int64 rowid : written) {
    int tokens = -1;
    if (!lookup.read(rowid, tokens) && lookup.rc() != SQLITE_OK) return lookup.rc();
    fresh.emplace_back(rowid, tokens);
  }
  written.clear();
  if (sizes.rowids.empty() || fresh.front().first > sizes.rowids.back()) {
    for (const auto& [rowid, tokens] : fresh) {
      if (tokens < 0) continue;
      sizes.rowids.push_back(rowid);
      sizes.tokens.push_back(tokens);
    }
    return SQLITE_OK;
  }
  std::vector<sqlite3_int64> rowids;
  std::vector<int> tokens;
  rowids.reserve(sizes.rowids.size() + fresh.size());
  tokens.reserve(sizes.rowids.size() + fresh.size());
  std::size_t i = 0;
  for (const auto& [rowid, count] : fresh) {
    for (; i < sizes.rowids.size() && sizes.rowids[i] < rowid; ++i) {
      rowids.push_back(sizes.rowids[i]);
      tokens.push_back(sizes.tokens[i]);
    }
    if (i < sizes.rowids.size() && sizes.rowids[i] == rowid) ++i;
    if (count < 0) continue;
    rowids.push_back(rowid);
    tokens.push_back(count);
  }
  rowids.insert(rowids.end(), sizes.rowids.begin() + static_cast<std::ptrdiff_t>(i), sizes.rowids.end());
  tokens.insert(tokens.end(), sizes.tokens.begin() + static_cast<std::ptrdiff_t>(i), sizes.tokens.end());
  sizes.rowids = std::move(rowids);
  sizes.tokens = std::move(tokens);
  return SQLITE_OK;
}

}  // namespace

bool HistoryRowSizes::find(sqlite3_int64 rowid, std::size_t& cursor, int& tokens_out) const {
  if (cursor >= rowids.size() || rowids[cursor] > rowid) {
    cursor = static_cast<std::size_t>(std::lower_bound(rowids.begin(), rowids.end(), rowid) - rowids.begin());
  }
  while (cursor < rowids.size() && rowids[cursor] < rowid) ++cursor;
  if (cursor == rowids.size() || rowids[cursor] != rowid) return false;
  tokens_out = tokens[cursor];
  return true;
}

void note_row_size_write(void* sizes, int operation, const char* database, const char* table, sqlite3_int64 rowid) {
  note_write(sizes, operation, database, table, rowid);
}

void watch_row_sizes(sqlite3* db, HistoryRowSizes& sizes) {
  sqlite3_update_hook(db, note_write, &sizes);
  sqlite3_rollback_hook(db, note_rollback, &sizes);
}

int refresh_row_sizes(sqlite3* db, HistoryRowSizes& sizes, sqlite3_int64 rows, bool& current) {
  current = false;
  if (!sizes.loaded) return SQLITE_OK;
  sqlite3_int64 version = 0;
  int rc = read_data_version(db, version);
  if (rc == SQLITE_OK && version == sizes.data_version && !sizes.written.empty()) rc = apply_written(db, sizes);
  // Another connection's write, or a change the hook does not see (a table emptied at
  // once leaves fewer rows than the copy holds), drops the copy.
  current = rc == SQLITE_OK && version == sizes.data_version && static_cast<sqlite3_int64>(sizes.rowids.size()) == rows;
  if (!current) drop(sizes);
  return rc;
}

int reload_row_sizes(sqlite3* db, HistoryRowSizes& sizes) {
  drop(sizes);
  sqlite3_int64 version = 0;
  int rc = read_data_version(db, version);
  sqlite3_stmt* statement = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "SELECT id, sz FROM history_fts_docsize ORDER BY id", -1, &statement, nullptr);
  }
  while (rc == SQLITE_OK) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      rc = step;
      break;
    }
    sizes.rowids.push_back(sqlite3_column_int64(statement, 0));
    sizes.tokens.push_back(tokens_of(statement, 1));
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_OK) {
    drop(sizes);
    return rc;
  }
  sizes.data_version = version;
  sizes.loaded = true;
  return SQLITE_OK;
}

RowSizeLookup::RowSizeLookup(sqlite3* db) {
  rc_ = sqlite3_prepare_v2(db, "SELECT sz FROM history_fts_docsize WHERE id = ?1", -1, &statement_, nullptr);
}

RowSizeLookup::~RowSizeLookup() { sqlite3_finalize(statement_); }

bool RowSizeLookup::read(sqlite3_int64 rowid, int& tokens) {
  if (rc_ != SQLITE_OK) return false;
  sqlite3_bind_int64(statement_, 1, rowid);
  const int step = sqlite3_step(statement_);
  const bool found = step == SQLITE_ROW;
  if (found) tokens = tokens_of(statement_, 0);
  if (step != SQLITE_ROW && step != SQLITE_DONE) rc_ = step;
  sqlite3_reset(statement_);
  return found;
}

}  // namespace corvanite
