#pragma once
// What the history does after an insert has returned, shared by every copy of the
// Storage: the body files still being written after their rows, the pruning that follows
// recorded sends a moment later and the full-text index step (so that the sends of a burst
// are pruned and indexed together: each transaction that touches the full-text index
// rewrites a segment of each of its indexes, whatever the number of rows), the lane those
// run on with the recordings that sends wait for, and the checkpoints of the log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/storage/db_lane.h"
#include "core/storage/history_body_files.h"
#include "core/storage/kept_body_files.h"
#include "core/storage/kept_writes.h"
#include "core/storage/store_retry.h"
#include "core/storage/waiting_latest_responses.h"
#include "core/storage/waiting_list_records.h"
#include "core/storage/wal_checkpoint.h"

namespace corvanite {

class DbHandle;
struct Storage;

//! How long after a recorded send finds the history over its bounds the pruning comes: as
//! long as the index step's longest delay (kHistoryIndexDelay), so that the two, which the
//! same send schedules, share one transaction: the index step, which comes first (or as
//! long after when sends go on), does both.
inline constexpr std::chrono::milliseconds kDeferredPruneDelay{100};

struct HistoryUpkeep {
  //! Takes the WAL hook off a connection it was attached to that is still open.
  ~HistoryUpkeep();

  PendingBodyFiles body_files;
  //! A deferred pruning is on its way; the one who clears it runs it.
  std::atomic<bool> prune_scheduled{false};
  //! A recorded row may lack its full-text index row (history_index.h); set at first, for
  //! the rows that a process which ended before its index step left.
  std::atomic<bool> index_pending{true};
  //! An index step is on its way.
  std::atomic<bool> index_scheduled{false};
  //! When the newest send was recorded (steady clock ticks): the index step waits for
  //! the sends to pause (schedule_history_index_step).
  std::atomic<std::int64_t> last_recorded{0};
  //! The lane of the database work that sends wait for, and of the steps above.
  DbLane lane;
  //! The history's writes kept for another try after the database was held (store_retry.h),
  //! and the bounds of every write waiting so.
  std::shared_ptr<WaitingWrites> waiting_writes = std::make_shared<WaitingWrites>();
  //! The body files that those writes, and the entries kept aside that wait, name: no sweep
  //! removes one meanwhile (kept_body_files.h).
  std::shared_ptr<BodyFileNames> body_file_names = std::make_shared<BodyFileNames>();
  //! The latest responses among those writes and entries, for whoever reads a request's
  //! latest response meanwhile.
  std::shared_ptr<WaitingLatestResponses> waiting_latest = std::make_shared<WaitingLatestResponses>();
  //! The records of settings lists (the OAuth 2.0 tokens') among those writes and entries,
  //! for whoever looks a record up meanwhile.
  std::shared_ptr<WaitingListRecords> waiting_list_records = std::make_shared<WaitingListRecords>();
  //! The log's checkpoints, once attached to the connection (attach_wal_checkpoints).
  std::unique_ptr<WalCheckpointer> checkpointer;
  std::weak_ptr<DbHandle> attached_to;
  //! Where the writes still waiting when the engine stops are kept for the next start
  //! (keep_waiting_writes_aside); none: nowhere.
  std::shared_ptr<KeptWritesFile> kept_writes;
  //! Guards kept_aside, so that a write comes either before the stop's keep-aside (and is
  //! kept with the others) or after it (and is kept on its own).
  std::mutex keep_aside_mutex;
  bool kept_aside = false;
};

//! Keeps a write that met the database held for another try, behind those waiting
//! already (WaitingWrites): the upkeep's lane tries them in their order every
//! kStoreRetryDelay, without a busy wait, until none is left. Call it on the lane's thread
//! (a recording's end), so that no write of the lane comes between. False when the write
//! was given up (past the bounds, or no room left for its entry in the file of writes kept
//! aside: the caller says so at once; logged). Once the waiting writes were kept aside (the
//! engine stops), the write is kept aside at once, behind them.
bool wait_for_another_try(const std::shared_ptr<HistoryUpkeep>& upkeep, WaitingWrite write);

//! The engine stops: every write still waiting goes into the file of writes kept aside
//! (upkeep.kept_writes), and so does every write that comes to wait from now on. Logged.
void keep_waiting_writes_aside(HistoryUpkeep& upkeep);

//! From now on the storage's connection leaves its log's checkpoints to a thread of the
//! storage's history upkeep (wal_checkpoint.h) instead of running them in its commits,
//! and the jobs that queue up on the upkeep's lane while it is busy share one
//! transaction (db_lane.h, CommitGroup). Nothing without an upkeep; no checkpoints for a
//! database without a file.
void attach_wal_checkpoints(const Storage& storage);

}  // namespace corvanite
