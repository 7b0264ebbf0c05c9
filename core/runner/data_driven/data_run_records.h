#pragma once
// The records of a data run (a collection run once per dataset row, or a set number of
// times): what to run, the run order, every executed request (a cell) and finished
// iteration (a row), the counters and statistics, the stored run and its history line,
// and the drill-down of one step. One field table per record gives the one JSON form that
// the events, the command replies, the history columns and the JSON report share: every
// field written in table order, an absent optional value as null, an empty list as [].
// Reading skips unknown keys; a missing required field, a value of the wrong type, an
// enumeration value outside its list, a negative number or a fraction fails, naming it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/http/script_report.h"
#include "core/models/rows.h"
#include "core/models/script_records.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! A saved record keeps the first this many iterations; `rows_truncated` says more ran.
inline constexpr std::size_t kKeptRecordRows = 5000;
//! The statistics follow at most this many distinct tests; `tests_truncated` says more came.
inline constexpr std::size_t kMaxTrackedTests = 1000;

//! The outcome of one executed request, and of an iteration as a whole.
enum class CellOutcome : std::uint8_t { Pass, Fail, Error, Skipped };
inline constexpr std::array<std::string_view, 4> kCellOutcomeNames{"pass", "fail", "error", "skipped"};
inline constexpr std::array<std::string_view, 4> kCellOutcomeDocs{
    "", "", "No response (network error, timeout, pre-request script error).",
    "Not run: `pm.execution.skipRequest()`, or the run was stopped / cancelled first."};
constexpr reader::EnumSpec describe_enum(reader::tag<CellOutcome>) {
  return {"CellOutcome", kCellOutcomeNames, {}, kCellOutcomeDocs};
}

//! The state of a run; stored records carry only the three final values.
enum class DataRunStatus : std::uint8_t { Running, Completed, Stopped, Cancelled };
inline constexpr std::array<std::string_view, 4> kDataRunStatusNames{"running", "completed", "stopped", "cancelled"};
inline constexpr std::array<std::string_view, 4> kDataRunStatusDocs{
    "", "", "Stopped at the first failure (*Stop run on failure*).", ""};
constexpr reader::EnumSpec describe_enum(reader::tag<DataRunStatus>) {
  return {"DataRunStatus", kDataRunStatusNames, {}, kDataRunStatusDocs};
}

//! The file forms a stored run is exported in.
enum class DataRunExportFormat : std::uint8_t { Json, Junit, Html };
inline constexpr std::array<std::string_view, 3> kDataRunExportFormatNames{"json", "junit", "html"};
constexpr reader::EnumSpec describe_enum(reader::tag<DataRunExportFormat>) {
  return {"DataRunExportFormat", kDataRunExportFormatNames};
}

//! What to run. The only record with defaults: a key that is absent takes the value
//! below; null is accepted for the three optional texts only.
struct DataRunConfig {
  std::string collection_id;
  std::optional<std::string> folder_path;
  std::vector<std::string> request_ids;  //!< the run order; empty: every request of the scope
  std::optional<std::string> dataset_id;  //!< none or empty: `iterations` runs without data
  std::uint32_t iterations = 1;
  std::optional<std::string> environment_id;
  std::uint32_t delay_ms = 0;  //!< pause between requests
  bool stop_on_failure = false;

  bool operator==(const DataRunConfig&) const = default;
};

//! A request of the run order.
struct DataRunColumn {
  std::string request_id;
  std::string name;
  std::string method;
  std::optional<std::string> folder_path;

  bool operator==(const DataRunColumn&) const = default;
};

//! One executed request of an iteration (a step).
struct DataRunCell {
  std::uint32_t column = 0;  //!< index in the run order
  CellOutcome outcome = CellOutcome::Pass;
  std::uint16_t status_code = 0;  //!< 0 without a response
  double duration_ms = 0;
  std::uint32_t tests_passed = 0;
  std::uint32_t tests_failed = 0;
  std::string summary;
  std::string url;
  std::uint64_t size_bytes = 0;
  std::vector<ScriptTestResult> tests;  //!< error texts already shortened
  std::optional<std::string> error;
  //! None: no `setNextRequest` call; a target of none: `setNextRequest(null)`.
  std::optional<NextRequest> next_request;
  //! What the send said of secret variables sent empty (unreadable_secret_warning).
  std::vector<std::string> warnings;

  bool operator==(const DataRunCell&) const = default;
};

//! One finished iteration.
struct DataRunRow {
  std::uint32_t index = 0;  //!< counted from 0 in the order the iterations ran
  std::string label;
  CellOutcome outcome = CellOutcome::Pass;
  std::vector<DataRunCell> steps;  //!< in the order they ran
  double duration_ms = 0;
  std::optional<std::string> note;  //!< why the iteration ended early

  bool operator==(const DataRunRow&) const = default;
};

//! The running counters of a run (data_run_stats.h keeps them).
struct DataRunProgress {
  std::uint32_t rows_done = 0;
  std::uint32_t rows_passed = 0;
  std::uint32_t rows_failed = 0;
  std::uint32_t requests_sent = 0;
  std::uint32_t requests_passed = 0;
  std::uint32_t requests_failed = 0;
  std::uint32_t requests_skipped = 0;
  std::uint32_t tests_passed = 0;
  std::uint32_t tests_failed = 0;
  double elapsed_ms = 0;  //!< tenths of a millisecond
  double avg_ms = 0;      //!< tenths; steps that got a response only
  std::uint64_t total_bytes = 0;

  bool operator==(const DataRunProgress&) const = default;
};

//! How a run ended.
struct DataRunSummary {
  std::string run_id;
  DataRunStatus status = DataRunStatus::Completed;
  std::uint32_t total_rows = 0;  //!< iterations planned
  DataRunProgress progress;
  std::string started_at;   //!< RFC 3339, UTC, +00:00
  std::string finished_at;  //!< RFC 3339, UTC, +00:00
  std::optional<std::string> message;

  bool operator==(const DataRunSummary&) const = default;
};

//! One request of the run order, over all iterations.
struct RequestStat {
  std::uint32_t column = 0;
  std::string request_id;
  std::string name;
  std::string method;
  std::optional<std::string> folder_path;
  std::uint32_t runs = 0;
  std::uint32_t passed = 0;
  std::uint32_t failed = 0;
  std::uint32_t errors = 0;
  std::uint32_t skipped = 0;
  std::uint32_t timed_runs = 0;  //!< runs that got a response; the times cover these
  double avg_ms = 0;
  double min_ms = 0;
  double max_ms = 0;
  std::uint64_t total_bytes = 0;
  std::uint32_t tests_passed = 0;
  std::uint32_t tests_failed = 0;

  bool operator==(const RequestStat&) const = default;
};

//! One `pm.test` of one request, over all iterations.
struct TestStat {
  std::uint32_t column = 0;
  std::string name;
  std::uint32_t passed = 0;
  std::uint32_t failed = 0;
  std::uint32_t skipped = 0;
  std::optional<std::string> last_error;
  std::optional<std::uint32_t> first_failed_iteration;

  bool operator==(const TestStat&) const = default;
};

struct DataRunStats {
  std::vector<RequestStat> requests;  //!< one per column, in run order
  std::vector<TestStat> tests;        //!< first-seen order, at most kMaxTrackedTests
  bool tests_truncated = false;

  bool operator==(const DataRunStats&) const = default;
};

//! A finished run as saved in the run history.
struct DataRunRecord {
  std::string run_id;
  std::string collection_id;
  std::string collection_name;
  std::string scope_label;
  std::string environment_name;
  std::string dataset_source;
  DataRunConfig config;
  std::vector<DataRunColumn> columns;
  std::vector<DataRunRow> rows;  //!< the first kKeptRecordRows iterations
  bool rows_truncated = false;
  DataRunStats stats;
  DataRunSummary summary;

  bool operator==(const DataRunRecord&) const = default;
};

//! One run in the run history list, every field taken from its record.
struct DataRunListItem {
  std::string run_id;
  std::string collection_id;
  std::string collection_name;
  std::string scope_label;
  std::string environment_name;
  std::string dataset_source;
  DataRunStatus status = DataRunStatus::Completed;
  std::string started_at;
  double duration_ms = 0;
  std::uint32_t total_rows = 0;
  std::uint32_t rows_done = 0;
  std::uint32_t rows_failed = 0;
  std::uint32_t requests_sent = 0;
  std::uint32_t requests_failed = 0;
  std::uint32_t tests_passed = 0;
  std::uint32_t tests_failed = 0;
  double avg_ms = 0;

  bool operator==(const DataRunListItem&) const = default;
};

//! A stretch of a stored run's iterations, in the order they were kept; the page at offset 0
//! also carries the rest of the record, so a run's first screen opens from one reply.
struct DataRunRowsPage {
  std::uint32_t offset = 0;  //!< position of the first row in the kept rows
  std::uint32_t total = 0;   //!< kept rows of the run
  std::vector<DataRunRow> rows;
  std::optional<DataRunRecord> record;  //!< offset 0 only: the record with no rows; null on later pages

  bool operator==(const DataRunRowsPage&) const = default;
};

//! One data value of an iteration.
struct DataVariable {
  std::string name;  //!< the dataset column's name
  std::string value;

  bool operator==(const DataVariable&) const = default;
};

//! Everything about one executed request, for the drill-down.
struct DataRunCellDetail {
  std::uint32_t row_index = 0;
  std::uint32_t step = 0;  //!< position in the row's steps
  std::uint32_t column = 0;
  std::string row_label;
  std::string request_id;
  std::string request_name;
  CellOutcome outcome = CellOutcome::Pass;
  std::vector<DataVariable> variables;
  std::string method;
  std::string url;
  std::vector<KeyValueRow> request_headers;
  std::string raw_request;
  bool raw_request_truncated = false;
  std::uint16_t status_code = 0;
  std::string status_text;
  double duration_ms = 0;
  std::uint64_t size_bytes = 0;
  std::vector<KeyValueRow> response_headers;
  std::string body;
  bool body_truncated = false;
  bool body_is_json = false;
  std::vector<ScriptTestResult> tests;  //!< full error texts
  std::vector<ScriptConsoleEntry> console;
  std::optional<std::string> error;
  std::vector<std::string> warnings;
  std::optional<std::string> execution_id;

  bool operator==(const DataRunCellDetail&) const = default;
};

CORV_DECLARE_RECORD(DataRunConfig);
CORV_DECLARE_RECORD(DataRunColumn);
CORV_DECLARE_RECORD(DataRunCell);
CORV_DECLARE_RECORD(DataRunRow);
CORV_DECLARE_RECORD(DataRunProgress);
CORV_DECLARE_RECORD(DataRunSummary);
CORV_DECLARE_RECORD(RequestStat);
CORV_DECLARE_RECORD(TestStat);
CORV_DECLARE_RECORD(DataRunStats);
CORV_DECLARE_RECORD(DataRunRecord);
CORV_DECLARE_RECORD(DataRunListItem);
CORV_DECLARE_RECORD(DataRunRowsPage);
CORV_DECLARE_RECORD(DataVariable);
CORV_DECLARE_RECORD(DataRunCellDetail);

// The readers: `deserialize_<name>` in the command form (the `config` argument of a run),
// `deserialize_<name>_content` in the stored form (the history's two JSON columns).
CORV_DEFINE_READERS(DataRunConfig, data_run_config)
CORV_DEFINE_READERS(DataRunRecord, data_run_record)
CORV_DEFINE_READERS(DataRunListItem, data_run_list_item)
CORV_DEFINE_READERS(DataRunExportFormat, data_run_export_format)

//! The history line of a record, field by field from the record, its summary and the
//! summary's progress.
DataRunListItem make_data_run_list_item(const DataRunRecord& record);

//! How the data-run records write their floating-point figures: the shortest text that
//! reads back to the same value, a whole number keeping ".0" (12 ms is 12.0).
inline constexpr reader::DoubleForm kDataRunDoubles = reader::DoubleForm::Decimal;

//! The compact JSON text of any data-run record, as events, replies and the history
//! columns carry it.
template <class T>
std::string data_run_json(const T& value) {
  return reader::to_json_text(value, kDataRunDoubles);
}

}  // namespace corvanite
