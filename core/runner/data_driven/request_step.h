#pragma once
// One step of a collection run: a saved request sent along the same road as a send from
// the editor (scripts, chained values, OAuth 2.0, history), with the runner's execution
// scope, and its outcome as a grid cell and a drill-down record. The cell is what the run
// stores and reports, so its texts pass the mask of the step's sends (run_record_mask.h);
// the drill-down stays in memory as sent. Also the three text helpers that shape a cell,
// which the schedules use as well.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/runner/run_context.h"
#include "core/models/exec_scope.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

//! Bytes of the raw request text that a drill-down keeps.
inline constexpr std::size_t kStepRawRequestBytes = 32768;
//! Bytes of a test's error text that a cell keeps.
inline constexpr std::size_t kCellTestErrorBytes = 300;
//! Bytes of the reason that an "ERROR: " summary shows.
inline constexpr std::size_t kCellErrorReasonBytes = 80;
//! Appended to a text that was cut for a cell.
inline constexpr std::string_view kCellEllipsis = "\u2026";

struct TruncatedText {
  std::string text;
  bool cut = false;

  bool operator==(const TruncatedText&) const = default;
};

//! The text whole when it has at most `max_bytes` bytes; otherwise its longest prefix of
//! at most `max_bytes` bytes that ends at a character boundary, marked cut.
TruncatedText truncate_text(std::string_view text, std::size_t max_bytes);

//! The test result with its error cut to kCellTestErrorBytes, "…" appended when cut.
ScriptTestResult shorten_test_result(const ScriptTestResult& test);

//! "ERROR: " and the first line of the error text, trimmed and cut to
//! kCellErrorReasonBytes ("…" appended when cut); "ERROR" when that line is blank.
std::string error_cell_summary(std::string_view error_text);

class RunRecordMask;

//! A cell's texts (its error, summary and tests' names and errors) with `mask`'s secrets
//! masked: a run masks each cell with the long secrets its sends used so far, as the cell
//! goes out and into the record.
void mask_stored_cell(DataRunCell& cell, const RunRecordMask& mask);
//! Every cell of the rows, and their notes, so: the record once more at the end of the
//! run, with every secret the run's sends used, also those a later step used first.
void mask_stored_rows(std::vector<DataRunRow>& rows, const RunRecordMask& mask);
//! The tests' names and last errors of the run's figures so, at the end of the run.
void mask_stored_stats(DataRunStats& stats, const RunRecordMask& mask);

struct RequestStepOutcome {
  //! As stored and reported: its error (and the summary taken from it), its tests' names
  //! and errors with the secrets of the step's sends masked, before they are cut.
  DataRunCell cell;
  //! As sent and answered, for the drill-down in memory.
  DataRunCellDetail detail;
};

//! Sends `request` inside `scope` and turns what came back into a cell and its detail
//! (the caller sets their column, row and step). The cell's texts made of the step's own
//! words (a failed send's message, its scripts' errors and tests) are masked with every
//! secret the step's sends knew, whatever its length (RunRecordMask::add_every_secret); a
//! caller that stores more of those words (the whole test errors of the detail) sets the
//! scope's `on_storage_mask` to build the same mask, which the step tells too. Never
//! fails: a failed send is a cell of outcome `error`, a pre-request skip one of
//! `skipped`. The response text that the detail keeps is cut to `capture_limit` bytes.
//! With an execution id in the scope and no cancel key, the send is in flight under its
//! execution id, so that steps of one saved request never stop each other. Dropping the
//! step stops the send where it waits. The engine and the request are read where they
//! stand: the caller keeps both until the step has ended (a run holds them for its whole
//! loop).
boost::asio::awaitable<RequestStepOutcome> execute_request_step(ExecScope scope, const RunContext& engine,
                                                                const SavedRequestItem& request,
                                                                std::size_t capture_limit);

}  // namespace corvanite
