#pragma once
// The stored load-test runs: one row per finished run in `load_test_runs`, with its
// summary for the history list (`summary_json`) and its whole report (`report_json`).
// The newest 100 runs by `started_at` are kept. Every operation here is blocking (SQLite
// under the database lock); callers on the runtime hand it to the blocking pool.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/loadtest/report.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Runs the history keeps.
inline constexpr std::int64_t kKeptLoadTestRuns = 100;

inline constexpr std::string_view kLoadReportGone = "This load test report no longer exists.";

//! Writes the run (a stored run of the same id is replaced as a whole), then keeps the
//! newest kKeptLoadTestRuns runs. Both JSON texts are made before the lock is taken; the
//! insert and the prune run under one hold of it.
Status store_load_test_run(const Storage& storage, const LoadTestReport& report);

//! The stored report; NotFound "This load test report no longer exists." when no run has
//! that id, SerializationError with the line and column when its text does not read.
Result<LoadTestReport> read_load_test_report(const Storage& storage, std::string_view run_id);

//! The summaries, newest first, at most `limit` (0 read as 1). The row's `status` column
//! overrides the summary's; a row whose summary does not read is left out. A failing
//! read keeps nothing of the list.
Result<std::vector<LoadTestRunSummary>> list_load_test_runs(const Storage& storage, std::uint32_t limit);

//! True when a stored run with that id was deleted.
Result<bool> delete_load_test_run(const Storage& storage, std::string_view run_id);

//! The number of stored runs deleted.
Result<std::uint32_t> clear_load_test_runs(const Storage& storage);

}  // namespace corvanite
