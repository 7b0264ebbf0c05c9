#pragma once
// The relevance order of the history search: FTS5's bm25 with its default weights,
// computed to the same value, but without a database look-up per matching row.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

struct sqlite3;

namespace corvanite {

//! Registers the auxiliary function `history_rank(history_fts)` on the connection. It
//! returns, for every row, the very value `bm25(history_fts)` returns (same formula,
//! same operations in the same order), so ordering by it gives the same rows in the same
//! order. bm25 reads each matching row's token count from the table's size table with
//! one look-up per row, which is most of the cost when a short prefix matches every
//! entry; this function keeps every row's token count in memory (`HistoryRowSizes`, which
//! follows the connection's own writes and takes its update and rollback hooks), and
//! looks rows up one at a time as bm25 does when the copy is not at hand and the query
//! matches few rows.
//! Valid only on `history_fts`: the size table it reads is `history_fts_docsize`.
//! Registers beside it `history_collect`, which `best_history_matches` scans with.
Status register_history_rank(sqlite3* db);

//! The rowids of the `limit` best matches of an FTS5 query on `history_fts`, best first:
//! the rows and the order of `ORDER BY history_rank(history_fts) LIMIT limit` over the
//! scan in rowid order, ties in rowid order. Each phrase of the query is run as its own
//! phrase query inside FTS5, which counts its rows and its instances in them; the rows
//! of every phrase are scored and the best picked in memory, so no row goes through
//! SQLite's sorter or takes a statement step of its own. Fails with StorageError "FTS5
//! prepare error: {}" or "FTS5 query error: {}" (the SQLite text) when the statement
//! cannot be prepared or bound, with SQLite's text when the scan fails.
Result<std::vector<std::int64_t>> best_history_matches(sqlite3* db, const std::string& fts_query,
                                                       std::int64_t limit);

}  // namespace corvanite
