#pragma once
// What the load-test commands do besides the start: the running run's id, its cancel by
// id, and the stored runs listed, read, deleted, cleared and exported. The storage work
// is blocking (SQLite under the database lock, the export's text and file); callers on
// the runtime hand it to the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/loadtest/report.h"
#include "core/storage/storage.h"

namespace corvanite {

struct RunContext;


//! The id of the running load test, none when the slot is empty.
std::optional<std::string> running_load_test_id(const RunContext& engine);

//! Asks the running test to stop when its id equals `run_id` byte for byte; false
//! otherwise (an empty id, another id, no run). Never waits for the run.
bool cancel_load_test(const RunContext& engine, std::string_view run_id);

//! The export text: the report as indented JSON, or as the self-contained HTML page.
Result<std::string> render_load_test_export(const LoadTestReport& report, LoadExportFormat format);

//! Reads the stored report, renders it and writes it to `path` as given (no folder is
//! made). The file is replaced whole, or left as it was when the write fails: StorageError
//! "Could not write '{}': {}". A report that is not stored touches no file.
Status export_load_test_report(const Storage& storage, std::string_view run_id, LoadExportFormat format,
                               const std::string& path);

}  // namespace corvanite
