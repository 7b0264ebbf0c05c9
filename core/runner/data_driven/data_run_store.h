#pragma once
// The run history: finished data runs in the table `collection_runs`, one row per run
// with its list line (`summary_json`) and its whole record (`record_json`, its kept
// iterations included). Neither text is changed once the row is written: reading a run
// never writes. The newest 50 runs over all collections together are kept. A run outlives its collection: the
// table has no foreign key. Every operation here is blocking (SQLite under the database
// lock); callers on the runtime hand it to the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Runs the history keeps, over all collections together.
inline constexpr std::int64_t kKeptDataRuns = 50;

//! Most rows one page holds.
inline constexpr std::uint32_t kMaxDataRunRowsPage = 1000;

//! Writes the finished run (replacing a stored run of the same id), then keeps the newest
//! kKeptDataRuns runs by `started_at`. Both JSON texts are made before the lock is taken;
//! the insert and the prune are two statements under one hold of it, so a prune that
//! fails leaves the new row in place (a later store prunes).
Status store_data_run(const Storage& storage, const DataRunRecord& record);

//! The stored record as it was written, none when no run has that id; a stored text that does not read
//! fails with SerializationError naming the line and column.
Result<std::optional<DataRunRecord>> read_data_run(const Storage& storage, std::string_view run_id);

//! Up to `limit` kept rows from position `offset` on (a limit of 0 read as 1, more than
//! kMaxDataRunRowsPage as that), with the number of kept rows, read out of the stored
//! record by SQLite without the whole record being read here; at offset 0 the page also
//! carries the record with its rows left out. None when no run has that id; an offset at
//! or past the end gives no rows. Nothing is written.
Result<std::optional<DataRunRowsPage>> read_data_run_rows(const Storage& storage, std::string_view run_id,
                                                          std::uint32_t offset, std::uint32_t limit);

//! The list lines, newest first, of one collection's runs or (none) of every run; at most
//! `limit` rows, a limit of 0 read as 1. A row whose `summary_json` does not read is left
//! out.
Result<std::vector<DataRunListItem>> list_data_runs(const Storage& storage,
                                                    const std::optional<std::string>& collection_id,
                                                    std::uint32_t limit);

//! True when a run with that id was deleted.
Result<bool> delete_data_run(const Storage& storage, std::string_view run_id);

//! Deletes one collection's runs, or (none) every run; the number deleted.
Result<std::uint32_t> clear_data_run_history(const Storage& storage, const std::optional<std::string>& collection_id);

}  // namespace corvanite
