#pragma once
// The full-text index of the history, kept in step by a step of its own rather than by
// the commit of each recorded send: every commit that touches the index writes a new
// segment into each of its indexes (the words and each prefix length), whatever the number
// of rows, so the rows recorded in a burst are indexed together shortly after. A row the
// index lacks is one whose rowid is above the index's newest: rowids only grow past every
// row kept, and the delete trigger removes an entry's index row with the entry.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace corvanite {

class DbGuard;
struct HistoryUpkeep;
struct Storage;

//! When a recorded send's row is indexed: once the sends have paused for
//! kHistoryIndexQuiet, so that a search typed after a send seldom finds the step still to
//! do, and at the latest kHistoryIndexDelay after the row, so that a steady run of sends
//! is indexed a burst at a time (with every send recorded meanwhile).
//! insert_history_entry_now_finish_later leaves the step to the upkeep's lane, and a
//! search indexes what is left before it reads (or, when another program holds the
//! database, matches it apart: match_unindexed_history_rows), so it finds every committed
//! entry.
inline constexpr std::chrono::milliseconds kHistoryIndexQuiet{10};
inline constexpr std::chrono::milliseconds kHistoryIndexDelay{100};

//! Adds to the index every history row it lacks, in one statement; returns their number.
//! Throws SQLite's exceptions.
int index_unindexed_history_rows(SQLite::Database& db);
//! The same through statements the guard's connection keeps: while sends are recorded
//! the index step runs every kHistoryIndexDelay.
int index_unindexed_history_rows(const DbGuard& guard);

//! The rowids of the history rows the index lacks (above its newest) that match the
//! full-text query `fts_query` (build_fts_query), best first, at most `limit`: for a search
//! while the index step cannot write (another program holds the database). They are
//! matched in a full-text table of the connection's temporary database, of the index's
//! columns and tokenizer, which holds them only for the call: writing there needs no lock
//! of the database file. Empty when the index has every row. Throws SQLite's exceptions.
std::vector<std::int64_t> match_unindexed_history_rows(const DbGuard& guard, const std::string& fts_query,
                                                       std::int64_t limit);

//! After a recorded send, whose row the caller has marked (index_pending): puts the index
//! step on the upkeep's lane unless one is on its way, to run as kHistoryIndexQuiet and
//! kHistoryIndexDelay say; `step` runs it (with a pruning that is due), on the lane, with
//! the storage. Holds the storage weakly meanwhile. Nothing without an upkeep.
void schedule_history_index_step(const Storage& storage, void (*step)(const Storage&));

//! Runs the index step under the database lock when a recorded row may still lack its
//! index row (the storage's history_upkeep says; without one, always). Best effort: a
//! failure leaves the rows for the next run, which a search or the next send brings.
void index_history_if_pending(const Storage& storage);
//! The same under the database lock, which the caller holds.
void index_history_if_pending(HistoryUpkeep* upkeep, const DbGuard& guard);

}  // namespace corvanite
