#pragma once
// The relevance order of the history search: FTS5's bm25 with its default weights,
// computed to the same value, but without a database look-up per matching row.

#include "core/error.h"

struct sqlite3;

namespace corvanite {

//! Registers the auxiliary function `history_rank(history_fts)` on the connection. It
//! returns, for every row, the very value `bm25(history_fts)` returns (same formula,
//! same operations in the same order), so ordering by it gives the same rows in the same
//! order. bm25 reads each matching row's token count from the table's size table with
//! one look-up per row, which is most of the cost when a short prefix matches every
//! entry; this function keeps every row's token count in memory, read in one pass and
//! kept while the database is unchanged (the connection's change count and the file's
//! data version both stay put), and looks rows up one at a time as bm25 does when the
//! copy is stale and the query matches few rows.
//! Valid only on `history_fts`: the size table it reads is `history_fts_docsize`.
Status register_history_rank(sqlite3* db);

}  // namespace corvanite
