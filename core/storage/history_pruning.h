#pragma once
// The bounds of the history, applied after inserts (in the insert's transaction, or a
// moment later for recorded sends) under the caller's database lock: the newest 5,000
// entries of the default workspace are kept (the count rule), and older
// entries with a body file go once the body files together, newest first, pass 1 GiB (the
// size rule; the newest body file always stays). The work done is what is removed: the
// counts and byte totals come from `history_tallies`, the rows to remove from the table
// and the index of offloaded entries in insertion order, and nothing at all is read past
// two tally rows when nothing goes.

#include <string>
#include <vector>

#include "core/storage/database.h"

namespace SQLite {
class Database;
}

namespace corvanite {

//! Whether pruning has anything to look at: more entries in the default workspace than
//! are kept, or more offloaded bytes than the budget. The tally rows are read in one
//! walk, by a statement the connection keeps (every recorded send asks).
bool history_over_bounds(const DbGuard& guard);

//! Deletes the entries beyond the bounds (under a savepoint: on its own, or inside the
//! caller's transaction) and returns the body file paths their rows named (each once).
//! Throws SQLite's exception on a failure, after rolling back to the savepoint: nothing is
//! deleted then.
std::vector<std::string> prune_history(SQLite::Database& db);

//! Of `paths`, those that no history row names any more (one index lookup each).
std::vector<std::string> unreferenced_body_files(SQLite::Database& db, std::vector<std::string> paths);

}  // namespace corvanite
