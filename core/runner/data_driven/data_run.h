#pragma once
// A data run: the requests of a collection (all, one folder's, or a chosen list) once per
// iteration, once per dataset row or a set number of times. `start_data_run` checks what
// was asked for, registers the run, sends `started` and hands the loop to the runtime;
// the loop follows `setNextRequest`, pauses between requests, stops at the first failure
// when asked to, ends at once on a cancel, streams finished iterations in batches, keeps
// the drill-down of every step, stores the run in the history (or leaves its record
// waiting for a database another program holds, run_record_write.h) and then sends
// `finished`; until then it can be cancelled.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runner/run_context.h"
#include "core/runner/data_driven/data_run_event.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/runner/data_driven/dataset.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

//! Iterations a run without data makes at most (and at least 1).
inline constexpr std::uint32_t kMaxDataRunIterations = 100000;
//! Finished iterations that one `rows` event carries at most.
inline constexpr std::size_t kRowsPerEvent = 200;
//! Milliseconds after which finished iterations go out even when fewer than 200.
inline constexpr std::int64_t kRowsEventPeriodMs = 150;
//! The response text a step keeps: 65536 bytes, 2048 once the run captured 64 MiB.
inline constexpr std::size_t kStepCaptureBytes = 65536;
inline constexpr std::size_t kStepCaptureBytesLate = 2048;
inline constexpr std::uint64_t kRunCaptureBudget = 64ull * 1024 * 1024;

//! "Shop / API / Users": the collection's name, then each segment of the folder path
//! (without leading and trailing "/") by its folder's trimmed name, or by the segment
//! itself when no folder has that path or its name is blank.
std::string data_run_scope_label(const CollectionSummary& collection, const std::optional<std::string>& folder_path);

//! The label of iteration `index` over `row`: its first value's first 60 characters ("…"
//! after them when longer) when that value is not blank, else "Row N" for a dataset with
//! columns and "Iteration N" without.
std::string data_run_row_label(const std::vector<std::string>& row, bool has_columns, std::uint32_t index);

//! The dataset of a run without data: `iterations` empty rows, 1 to 100000.
Dataset no_data_dataset(std::uint32_t iterations);

//! Starts the run and returns its id at once; the loop goes on as a task of the runtime.
//! Refused in this order: "The data file is no longer loaded; load it again.", "The
//! collection no longer exists.", the collection's folder named as gone
//! (collection_folder_missing_text), "There are no HTTP requests to run here. Pick a
//! collection or folder with requests.", "The selected environment no longer exists.";
//! nothing is registered or sent then. Reads the environments (SQLite, keychain): call
//! it off the io threads.
Result<std::string> start_data_run(const RunContext& engine, DataRunConfig config, DataRunEventSink on_event);

//! The step detail of a recent run: NotFound with the texts of data_run_details.h.
Result<DataRunCellDetail> data_run_cell_detail(const RunContext& engine, std::string_view run_id, std::uint32_t row,
                                               std::uint32_t step);

}  // namespace corvanite
