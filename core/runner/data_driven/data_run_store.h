#pragma once
// The run history: finished data runs in the table `collection_runs`, one row per run
// with its list line (`summary_json`) and its record without its iterations
// (`record_json`), and the iterations apart in `collection_run_rows`, one row each by
// position, read a page at a time. A run stored before the iterations were kept apart
// holds them in its record; opening it moves them out. The newest 50 runs over all
// collections together are kept. A run outlives its collection: the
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

//! Writes the finished run (replacing a stored run of the same id and its rows), then
//! keeps the newest kKeptDataRuns runs by `started_at`. Every JSON text is made before the
//! lock is taken; the writes and the prune run in one transaction under one hold of it.
Status store_data_run(const Storage& storage, const DataRunRecord& record);

//! The whole stored record, its rows included (what an export writes), none when no run
//! has that id; a stored text that does not read fails with SerializationError naming the
//! line and column.
Result<std::optional<DataRunRecord>> read_data_run(const Storage& storage, std::string_view run_id);

//! The stored record with no rows (they come by `read_data_run_rows`), none when no run
//! has that id. A record that still holds its rows has them moved to the rows table first,
//! in one transaction; when that write fails the rows stay where they were and are still
//! read from the record.
Result<std::optional<DataRunRecord>> read_data_run_head(const Storage& storage, std::string_view run_id);

//! Up to `limit` kept rows from position `offset` on (a limit of 0 read as 1, more than
//! kMaxDataRunRowsPage as that), with the number of kept rows; none when no run has that
//! id. An offset at or past the end gives no rows.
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
