/*
 * Holds the field tables that give the data run records their JSON form, from the configuration
 * through live progress and statistics to the saved record, its list entry and its drill-down.
 * Each describe_record() returns a static table of keys, presence rules and descriptions, and the
 * codec macro after it serves the same type. The records nest: a saved record holds the
 * configuration, columns, rows, statistics and summary, so a change to an inner table also changes
 * the saved text. data_run_record_pretty_json() walks the table of DataRunRecord directly, so key
 * names and their order matter outside this code as well. The last function flattens a saved
 * record into its entry of the history list.
 */
#include "core/runner/data_driven/data_run_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

// DataRunRecord embeds this object under `config`, so a renamed key or a field turned to Required
// also affects runs that are already stored, not just new requests to start one. The data source
// is chosen by dataset_id: when it is given, iterations has no effect, so a dataset together with
// iterations 3 does not limit the run to three. The order of request_ids is meaningful: C before A
// makes C column 0 and A column 1.
const reader::RecordSpec<DataRunConfig>& describe_record(reader::tag<DataRunConfig>) {
  using R = DataRunConfig;
  // Every field but the collection may be left out (MayBeAbsent: the bindings mark them
  // optional); an absent one keeps the default of the struct.
  static constexpr std::array kFields{
      CORV_FIELD(R, collection_id, Presence::Required),
      CORV_FIELD(R, folder_path, Presence::MayBeAbsent, "Run only this folder (and its sub-folders)."),
      CORV_FIELD(R, request_ids, Presence::MayBeAbsent,
                 "The requests to run, in this order (the run order); empty = every HTTP / GraphQL "
                 "request of the scope in collection order."),
      CORV_FIELD(R, dataset_id, Presence::MayBeAbsent,
                 "From the `data_dataset_load` / `data_dataset_parse` commands. `None` "
                 "runs the requests [`DataRunConfig::iterations`] times without data variables."),
      CORV_FIELD(R, iterations, Presence::MayBeAbsent,
                 "Iterations to run when there is no dataset (at least 1). Ignored with a dataset."),
      CORV_FIELD(R, environment_id, Presence::MayBeAbsent,
                 "Use this environment instead of the active one."),
      CORV_FIELD(R, delay_ms, Presence::MayBeAbsent, "Pause between requests."),
      CORV_FIELD(R, stop_on_failure, Presence::MayBeAbsent,
                 "End the run at the first request that does not pass."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunConfig", kFields, "What to run."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunConfig)

const reader::RecordSpec<DataRunColumn>& describe_record(reader::tag<DataRunColumn>) {
  using R = DataRunColumn;
  // Cells, request statistics and test statistics refer to a request by its position in the list
  // of these columns, so the list must keep the run order wherever it is sent or stored. Sorting
  // it for display would make every `column` number point at another request.
  static constexpr std::array kFields{
      CORV_FIELD(R, request_id, Presence::Required),
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, method, Presence::Required),
      CORV_FIELD(R, folder_path),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunColumn", kFields, "A request of the run order."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunColumn)

const reader::RecordSpec<DataRunCell>& describe_record(reader::tag<DataRunCell>) {
  using R = DataRunCell;
  // `column` says which request ran, not when it ran; the position in the row's `steps` says that.
  // If the run order is A, B, C and A jumps to C, the second step has column 2 although its
  // position is 1. The drill-down store is keyed by row and step, so a lookup must use the
  // position: column 2 would ask for a step that did not run here. A request that is repeated
  // appears as several cells with the same column.
  static constexpr std::array kFields{
      CORV_FIELD(R, column, Presence::Required,
                 "The request's index in the run order ([`DataRunEvent::Started`] `columns`)."),
      CORV_FIELD(R, outcome, Presence::Required),
      CORV_FIELD(R, status_code, Presence::Required, "0 without a response."),
      CORV_FIELD(R, duration_ms, Presence::Required),
      CORV_FIELD(R, tests_passed, Presence::Required),
      CORV_FIELD(R, tests_failed, Presence::Required),
      CORV_FIELD(R, summary, Presence::Required, "`PASS (200)`, `FAIL (500)`, `ERROR: Connection refused`, `SKIPPED`."),
      CORV_FIELD(R, url, Presence::Required,
                 "The URL as sent (variables substituted, after redirects); the saved URL without a response."),
      CORV_FIELD(R, size_bytes, Presence::Required),
      CORV_FIELD(R, tests, Presence::Required,
                 "`pm.test` results (errors shortened; the drill-down has the full text)."),
      CORV_FIELD(R, error, Presence::Defaulted,
                 "Why it errored / failed when that is not a test (network error, script error, 4xx / 5xx)."),
      CORV_FIELD(R, next_request, Presence::Defaulted,
                 "`pm.execution.setNextRequest(...)` called by this request's scripts."),
      CORV_FIELD_OMITTED_AT_DEFAULT(R, warnings,
                                    "Secret variables that could not be read from the OS keychain and were sent "
                                    "empty, one sentence each; left out when there is none."),
  };
  // The cell is the short form that travels with each row, with test errors shortened;
  // DataRunCellDetail carries the headers, the body and the full texts, and is fetched one step at
  // a time.
  static constexpr reader::RecordSpec<R> kSpec{"DataRunCell", kFields,
                                               "One executed request of an iteration (a \"step\")."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunCell)

const reader::RecordSpec<DataRunRow>& describe_record(reader::tag<DataRunRow>) {
  using R = DataRunRow;
  // The number of steps can differ from the number of columns in both directions, because a script
  // can skip or repeat requests. With three columns, a jump over the second gives two steps, and
  // one repeat gives four. Code that lays a row out as a grid must therefore place the cells by
  // their `column` and expect none or several for a request.
  static constexpr std::array kFields{
      CORV_FIELD(R, index, Presence::Required),
      CORV_FIELD(R, label, Presence::Required, "The data row's first value, else `Iteration n` / `Row n`."),
      CORV_FIELD(R, outcome, Presence::Required),
      CORV_FIELD(R, steps, Presence::Required,
                 "The requests in the order they ran (usually the run order; `setNextRequest` can skip, "
                 "repeat or reorder them)."),
      CORV_FIELD(R, duration_ms, Presence::Required),
      CORV_FIELD(R, note, Presence::Defaulted,
                 "Why the iteration ended early (`setNextRequest(null)`, unknown target, loop guard)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunRow", kFields, "One finished iteration."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunRow)

const reader::RecordSpec<DataRunProgress>& describe_record(reader::tag<DataRunProgress>) {
  using R = DataRunProgress;
  // These are running totals, not changes since the last message: each rows event carries the
  // counters as they stand, so a receiver replaces its old values and must not add them up.
  // requests_failed covers both failed and errored requests, while RequestStat lists the two
  // separately. avg_ms leaves out requests without a response, so multiplying it by requests_sent
  // does not give the total time.
  static constexpr std::array kFields{
      CORV_FIELD(R, rows_done, Presence::Required, "Iterations finished."),
      CORV_FIELD(R, rows_passed, Presence::Required),
      CORV_FIELD(R, rows_failed, Presence::Required),
      CORV_FIELD(R, requests_sent, Presence::Required),
      CORV_FIELD(R, requests_passed, Presence::Required),
      CORV_FIELD(R, requests_failed, Presence::Required, "Failed or errored."),
      CORV_FIELD(R, requests_skipped, Presence::Required),
      CORV_FIELD(R, tests_passed, Presence::Required),
      CORV_FIELD(R, tests_failed, Presence::Required),
      CORV_FIELD(R, elapsed_ms, Presence::Required),
      CORV_FIELD(R, avg_ms, Presence::Required, "Mean response time of the requests that got a response."),
      CORV_FIELD(R, total_bytes, Presence::Required, "Bytes received."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunProgress", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunProgress)

const reader::RecordSpec<DataRunSummary>& describe_record(reader::tag<DataRunSummary>) {
  using R = DataRunSummary;
  // total_rows is the planned number of iterations and progress.rows_done the finished one. They
  // differ when a run ends early: a run planned for 100 iterations and stopped after 40 has 100
  // and 40, so comparing them shows how far it got.
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id, Presence::Required),
      CORV_FIELD(R, status, Presence::Required),
      CORV_FIELD(R, total_rows, Presence::Required),
      CORV_FIELD(R, progress, Presence::Required),
      CORV_FIELD(R, started_at, Presence::Required),
      CORV_FIELD(R, finished_at, Presence::Required),
      CORV_FIELD(R, message),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunSummary", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunSummary)

const reader::RecordSpec<RequestStat>& describe_record(reader::tag<RequestStat>) {
  using R = RequestStat;
  // The time fields rest on timed_runs, not on runs. With five runs of which three got a response,
  // avg_ms is the mean of three values. To combine the averages of several requests, weight each
  // by its timed_runs: 100 ms over three runs and 200 ms over one give 125 ms, not 150. With
  // timed_runs at 0 there is no measured time, so the minimum, maximum and mean say nothing about
  // the speed of the request.
  static constexpr std::array kFields{
      CORV_FIELD(R, column, Presence::Required),
      CORV_FIELD(R, request_id, Presence::Required),
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, method, Presence::Required),
      CORV_FIELD(R, folder_path),
      CORV_FIELD(R, runs, Presence::Required,
                 "Times it was sent (`setNextRequest` can send a request more than once per iteration)."),
      CORV_FIELD(R, passed, Presence::Required),
      CORV_FIELD(R, failed, Presence::Required),
      CORV_FIELD(R, errors, Presence::Required, "No response (network error, timeout, pre-request script error)."),
      CORV_FIELD(R, skipped, Presence::Required),
      CORV_FIELD(R, timed_runs, Presence::Required,
                 "Runs that got a response (the time statistics cover these)."),
      CORV_FIELD(R, avg_ms, Presence::Required),
      CORV_FIELD(R, min_ms, Presence::Required),
      CORV_FIELD(R, max_ms, Presence::Required),
      CORV_FIELD(R, total_bytes, Presence::Required),
      CORV_FIELD(R, tests_passed, Presence::Required),
      CORV_FIELD(R, tests_failed, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"RequestStat", kFields,
                                               "One request of the run order, over all iterations."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(RequestStat)

const reader::RecordSpec<TestStat>& describe_record(reader::tag<TestStat>) {
  using R = TestStat;
  // A test is told apart by its column together with its name, since two requests may have tests
  // of the same name. first_failed_iteration counts from 0, so a value of 0 means that the first
  // iteration failed; it must not be taken for "no failure".
  static constexpr std::array kFields{
      CORV_FIELD(R, column, Presence::Required),
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, passed, Presence::Required),
      CORV_FIELD(R, failed, Presence::Required),
      CORV_FIELD(R, skipped, Presence::Required),
      CORV_FIELD(R, last_error, Presence::Defaulted, "The latest failure message."),
      CORV_FIELD(R, first_failed_iteration, Presence::Defaulted,
                 "First iteration (0-based) where it failed."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"TestStat", kFields, "One `pm.test` of one request, over all iterations."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(TestStat)

const reader::RecordSpec<DataRunStats>& describe_record(reader::tag<DataRunStats>) {
  using R = DataRunStats;
  // When tests_truncated is set, the entries of `tests` no longer cover every test. Adding up
  // their passed and failed counts then gives less than the request counters, so totals must come
  // from `requests` or from the run's progress.
  static constexpr std::array kFields{
      CORV_FIELD(R, requests, Presence::Required, "In run order."),
      CORV_FIELD(R, tests, Presence::Required, "In first-seen order."),
      CORV_FIELD(R, tests_truncated, Presence::Required,
                 "More than [`MAX_TRACKED_TESTS`] distinct tests: the rest are counted on the "
                 "requests only."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunStats", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunStats)

const reader::RecordSpec<DataRunRecord>& describe_record(reader::tag<DataRunRecord>) {
  using R = DataRunRecord;
  // A stored text must hold all twelve keys.
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id, Presence::Required),
      CORV_FIELD(R, collection_id, Presence::Required),
      CORV_FIELD(R, collection_name, Presence::Required),
      CORV_FIELD(R, scope_label, Presence::Required),
      CORV_FIELD(R, environment_name, Presence::Required),
      CORV_FIELD(R, dataset_source, Presence::Required),
      CORV_FIELD(R, config, Presence::Required, "What was run (to run it again)."),
      CORV_FIELD(R, columns, Presence::Required, "The run order."),
      CORV_FIELD(R, rows, Presence::Required),
      CORV_FIELD(R, rows_truncated, Presence::Required,
                 "More than [`KEPT_RECORD_ROWS`] iterations ran; only the first ones are saved."),
      CORV_FIELD(R, stats, Presence::Required),
      CORV_FIELD(R, summary, Presence::Required),
  };
  // When rows_truncated is set, `rows` is shorter than the number of iterations that ran, so
  // counts must be read from the summary and statistics and not from the length of the list.
  // Because every key is required, a new Required field would make texts stored before it
  // unreadable; a field added later needs a presence that allows it to be missing.
  static constexpr reader::RecordSpec<R> kSpec{"DataRunRecord", kFields, "A finished run as saved in the run history."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunRecord)

const reader::RecordSpec<DataRunListItem>& describe_record(reader::tag<DataRunListItem>) {
  using R = DataRunListItem;
  // A flat copy of values from the record and its summary, so that the history list can be shown
  // without the rows or statistics. The description on total_rows covers the pair: planned
  // iterations there, finished ones in rows_done.
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id, Presence::Required),
      CORV_FIELD(R, collection_id, Presence::Required),
      CORV_FIELD(R, collection_name, Presence::Required),
      CORV_FIELD(R, scope_label, Presence::Required),
      CORV_FIELD(R, environment_name, Presence::Required),
      CORV_FIELD(R, dataset_source, Presence::Required),
      CORV_FIELD(R, status, Presence::Required),
      CORV_FIELD(R, started_at, Presence::Required),
      CORV_FIELD(R, duration_ms, Presence::Required),
      CORV_FIELD(R, total_rows, Presence::Required, "Iterations planned / finished."),
      CORV_FIELD(R, rows_done, Presence::Required),
      CORV_FIELD(R, rows_failed, Presence::Required),
      CORV_FIELD(R, requests_sent, Presence::Required),
      CORV_FIELD(R, requests_failed, Presence::Required),
      CORV_FIELD(R, tests_passed, Presence::Required),
      CORV_FIELD(R, tests_failed, Presence::Required),
      CORV_FIELD(R, avg_ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunListItem", kFields, "One run in the run history list."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunListItem)

const reader::RecordSpec<DataRunRowsPage>& describe_record(reader::tag<DataRunRowsPage>) {
  using R = DataRunRowsPage;
  // `offset` and `total` count saved iterations, which can be fewer than those that ran. A page at
  // offset 100 with 50 rows covers positions 100 to 149, so the next one starts at 150, and the
  // end is reached when offset plus the number of rows equals total. `record` comes with offset 0
  // only, so a reader must keep it from that page; its own `rows` list is empty and does not mean
  // that the run had no iterations.
  static constexpr std::array kFields{
      CORV_FIELD(R, offset, Presence::Required, "Position of the first row among the saved iterations."),
      CORV_FIELD(R, total, Presence::Required, "Saved iterations of the run."),
      CORV_FIELD(R, rows, Presence::Required),
      CORV_FIELD(R, record, Presence::MayBeAbsent,
                 "On the page of offset 0 only: the saved run (config, statistics, summary) with no iterations."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunRowsPage", kFields,
                                               "A page of a saved run's iterations, in the order they were saved."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunRowsPage)

const reader::RecordSpec<DataVariable>& describe_record(reader::tag<DataVariable>) {
  using R = DataVariable;
  // One name and value of the iteration's data row; both texts count towards the memory budget of
  // the run's details.
  static constexpr std::array kFields{
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, value, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataVariable", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataVariable)

const reader::RecordSpec<DataRunCellDetail>& describe_record(reader::tag<DataRunCellDetail>) {
  using R = DataRunCellDetail;
  // Written only (the drill-down reply); the reader accepts what the writer writes.
  static constexpr std::array kFields{
      CORV_FIELD(R, row_index),
      CORV_FIELD(R, step, Presence::Defaulted, "Position in the iteration's steps."),
      CORV_FIELD(R, column),
      CORV_FIELD(R, row_label),
      CORV_FIELD(R, request_id),
      CORV_FIELD(R, request_name),
      CORV_FIELD(R, outcome),
      CORV_FIELD(R, variables, Presence::Defaulted, "The iteration's data values (the `Data` scope)."),
      CORV_FIELD(R, method),
      CORV_FIELD(R, url, Presence::Defaulted, "The URL as sent (variables substituted, after redirects)."),
      CORV_FIELD(R, request_headers),
      CORV_FIELD(R, raw_request, Presence::Defaulted, "The request as written to the wire (capped)."),
      CORV_FIELD(R, raw_request_truncated),
      CORV_FIELD(R, status_code),
      CORV_FIELD(R, status_text),
      CORV_FIELD(R, duration_ms),
      CORV_FIELD(R, size_bytes),
      CORV_FIELD(R, response_headers),
      CORV_FIELD(R, body, Presence::Defaulted, "Response text (pretty JSON when JSON), capped."),
      CORV_FIELD(R, body_truncated),
      CORV_FIELD(R, body_is_json),
      CORV_FIELD(R, tests),
      CORV_FIELD(R, console),
      CORV_FIELD(R, error),
      CORV_FIELD(R, warnings),
      CORV_FIELD(R, execution_id),
  };
  // The raw request and the body are capped, and each has its own flag that says whether it was
  // cut, so a shortened body must not be treated as complete JSON even when body_is_json is set.
  // `step` and `column` are both present because they differ once a script changes the order. A
  // new text field here also belongs in detail_text_bytes(), or the budget would not count it.
  static constexpr reader::RecordSpec<R> kSpec{"DataRunCellDetail", kFields,
                                               "Everything about one executed request, for the drill-down."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunCellDetail)

DataRunListItem make_data_run_list_item(const DataRunRecord& record) {
  // The counters come from the summary's progress and not from record.rows, which may hold only
  // the first iterations of a long run.
  const DataRunSummary& summary = record.summary;
  const DataRunProgress& progress = summary.progress;
  // Designated initialisers must follow the declaration order of DataRunListItem, and a member
  // left out silently takes its default, so a new list field has to be added here as well as in
  // its table. duration_ms is the run's elapsed time, whereas avg_ms is the mean of single
  // responses.
  return DataRunListItem{
      .run_id = record.run_id,
      .collection_id = record.collection_id,
      .collection_name = record.collection_name,
      .scope_label = record.scope_label,
      .environment_name = record.environment_name,
      .dataset_source = record.dataset_source,
      .status = summary.status,
      .started_at = summary.started_at,
      .duration_ms = progress.elapsed_ms,
      .total_rows = summary.total_rows,
      .rows_done = progress.rows_done,
      .rows_failed = progress.rows_failed,
      .requests_sent = progress.requests_sent,
      .requests_failed = progress.requests_failed,
      .tests_passed = progress.tests_passed,
      .tests_failed = progress.tests_failed,
      .avg_ms = progress.avg_ms,
  };
}

}  // namespace corvanite
