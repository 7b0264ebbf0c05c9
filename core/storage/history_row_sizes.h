#pragma once
// Every history row's token count, kept in memory for ranking: a copy of the full-text
// table's size table that follows this connection's own writes row by row.

#include <sqlite3.h>

#include <cstddef>
#include <vector>

namespace corvanite {

//! The total token count of every row of `history_fts`, by rowid, as `history_fts_docsize`
//! holds it. The rows this connection writes are noted as it writes them (by an update
//! hook) and read again at the next `refresh_row_sizes`; a write by another connection,
//! or more noted rows than are worth reading one by one, drops the copy, and
//! `reload_row_sizes` reads it whole again.
struct HistoryRowSizes {
  std::vector<sqlite3_int64> rowids;   //!< ascending
  std::vector<int> tokens;             //!< beside rowids
  std::vector<sqlite3_int64> written;  //!< rows written by this connection since the copy was brought up to date
  sqlite3_int64 data_version = 0;      //!< `PRAGMA data_version` at the read: it moves on other connections' writes
  bool loaded = false;

  //! The row's token count into `tokens` and true, or false when the copy lacks the row.
  //! `cursor` is where the last look-up ended: rows asked for in ascending order are
  //! found by walking on from it, an earlier one by a binary search.
  bool find(sqlite3_int64 rowid, std::size_t& cursor, int& tokens) const;
};

//! Notes, into `sizes`, the size rows written on `db`. `sizes` must outlive the
//! connection's writes; the connection has one update hook, and this takes it (whoever
//! takes it over later passes each change on to note_row_size_write with `sizes`).
void watch_row_sizes(sqlite3* db, HistoryRowSizes& sizes);

//! The update hook that watch_row_sizes sets; `sizes` is its HistoryRowSizes.
void note_row_size_write(void* sizes, int operation, const char* database, const char* table, sqlite3_int64 rowid);

//! Brings a loaded copy up to date with the rows noted since (each read again) and sets
//! `current`: whether the copy now holds the table's `rows` rows as they are. A copy that
//! cannot be brought up to date is dropped. Returns the SQLite code of a failed read.
int refresh_row_sizes(sqlite3* db, HistoryRowSizes& sizes, sqlite3_int64 rows, bool& current);

//! Reads the whole size table into the copy.
int reload_row_sizes(sqlite3* db, HistoryRowSizes& sizes);

//! Reads single rows' token counts from the size table.
class RowSizeLookup {
 public:
  explicit RowSizeLookup(sqlite3* db);
  ~RowSizeLookup();
  RowSizeLookup(const RowSizeLookup&) = delete;
  RowSizeLookup& operator=(const RowSizeLookup&) = delete;

  //! The row's token count into `tokens` and true, or false when the table has no such row.
  //! `rc` takes the SQLite code of a failure (and the result is false then).
  bool read(sqlite3_int64 rowid, int& tokens);
  int rc() const { return rc_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int rc_ = SQLITE_OK;
};

}  // namespace corvanite
