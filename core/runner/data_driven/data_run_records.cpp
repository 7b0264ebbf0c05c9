#include "core/runner/data_driven/data_run_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<DataRunConfig>& describe_record(reader::tag<DataRunConfig>) {
  using R = DataRunConfig;
  // Every field but the collection may be left out (MayBeAbsent: the bindings mark them
  // optional); an absent one keeps the default of the struct.
  static constexpr std::array kFields{
      field<&R::collection_id>("collection_id", Presence::Required),
      field<&R::folder_path>("folder_path", Presence::MayBeAbsent, "Run only this folder (and its sub-folders)."),
      field<&R::request_ids>("request_ids", Presence::MayBeAbsent,
                             "The requests to run, in this order (the run order); empty = every HTTP / GraphQL "
                             "request of the scope in collection order."),
      field<&R::dataset_id>("dataset_id", Presence::MayBeAbsent,
                            "From [`CoreEngine::data_dataset_load`] / [`CoreEngine::data_dataset_parse`]. `None` "
                            "runs the requests [`DataRunConfig::iterations`] times without data variables."),
      field<&R::iterations>("iterations", Presence::MayBeAbsent,
                            "Iterations to run when there is no dataset (at least 1). Ignored with a dataset."),
      field<&R::environment_id>("environment_id", Presence::MayBeAbsent,
                                "Use this environment instead of the active one."),
      field<&R::delay_ms>("delay_ms", Presence::MayBeAbsent, "Pause between requests."),
      field<&R::stop_on_failure>("stop_on_failure", Presence::MayBeAbsent,
                                 "End the run at the first request that does not pass."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunConfig", kFields, "What to run."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunConfig)

const reader::RecordSpec<DataRunColumn>& describe_record(reader::tag<DataRunColumn>) {
  using R = DataRunColumn;
  static constexpr std::array kFields{
      field<&R::request_id>("request_id", Presence::Required),
      field<&R::name>("name", Presence::Required),
      field<&R::method>("method", Presence::Required),
      field<&R::folder_path>("folder_path"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunColumn", kFields, "A request of the run order."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunColumn)

const reader::RecordSpec<DataRunCell>& describe_record(reader::tag<DataRunCell>) {
  using R = DataRunCell;
  static constexpr std::array kFields{
      field<&R::column>("column", Presence::Required,
                        "The request's index in the run order ([`DataRunEvent::Started`] `columns`)."),
      field<&R::outcome>("outcome", Presence::Required),
      field<&R::status_code>("status_code", Presence::Required, "0 without a response."),
      field<&R::duration_ms>("duration_ms", Presence::Required),
      field<&R::tests_passed>("tests_passed", Presence::Required),
      field<&R::tests_failed>("tests_failed", Presence::Required),
      field<&R::summary>("summary", Presence::Required, "`PASS (200)`, `FAIL (500)`, `ERROR: Connection refused`, `SKIPPED`."),
      field<&R::url>("url", Presence::Required,
                     "The URL as sent (variables substituted, after redirects); the saved URL without a response."),
      field<&R::size_bytes>("size_bytes", Presence::Required),
      field<&R::tests>("tests", Presence::Required,
                       "`pm.test` results (errors shortened; the drill-down has the full text)."),
      field<&R::error>("error", Presence::Defaulted,
                       "Why it errored / failed when that is not a test (network error, script error, 4xx / 5xx)."),
      field<&R::next_request>("next_request", Presence::Defaulted,
                              "`pm.execution.setNextRequest(...)` called by this request's scripts."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunCell", kFields,
                                               "One executed request of an iteration (a \"step\")."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunCell)

const reader::RecordSpec<DataRunRow>& describe_record(reader::tag<DataRunRow>) {
  using R = DataRunRow;
  static constexpr std::array kFields{
      field<&R::index>("index", Presence::Required),
      field<&R::label>("label", Presence::Required, "The data row's first value, else `Iteration n` / `Row n`."),
      field<&R::outcome>("outcome", Presence::Required),
      field<&R::steps>("steps", Presence::Required,
                       "The requests in the order they ran (usually the run order; `setNextRequest` can skip, "
                       "repeat or reorder them)."),
      field<&R::duration_ms>("duration_ms", Presence::Required),
      field<&R::note>("note", Presence::Defaulted,
                      "Why the iteration ended early (`setNextRequest(null)`, unknown target, loop guard)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunRow", kFields, "One finished iteration."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunRow)

const reader::RecordSpec<DataRunProgress>& describe_record(reader::tag<DataRunProgress>) {
  using R = DataRunProgress;
  static constexpr std::array kFields{
      field<&R::rows_done>("rows_done", Presence::Required, "Iterations finished."),
      field<&R::rows_passed>("rows_passed", Presence::Required),
      field<&R::rows_failed>("rows_failed", Presence::Required),
      field<&R::requests_sent>("requests_sent", Presence::Required),
      field<&R::requests_passed>("requests_passed", Presence::Required),
      field<&R::requests_failed>("requests_failed", Presence::Required, "Failed or errored."),
      field<&R::requests_skipped>("requests_skipped", Presence::Required),
      field<&R::tests_passed>("tests_passed", Presence::Required),
      field<&R::tests_failed>("tests_failed", Presence::Required),
      field<&R::elapsed_ms>("elapsed_ms", Presence::Required),
      field<&R::avg_ms>("avg_ms", Presence::Required, "Mean response time of the requests that got a response."),
      field<&R::total_bytes>("total_bytes", Presence::Required, "Bytes received."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunProgress", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunProgress)

const reader::RecordSpec<DataRunSummary>& describe_record(reader::tag<DataRunSummary>) {
  using R = DataRunSummary;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id", Presence::Required),
      field<&R::status>("status", Presence::Required),
      field<&R::total_rows>("total_rows", Presence::Required),
      field<&R::progress>("progress", Presence::Required),
      field<&R::started_at>("started_at", Presence::Required),
      field<&R::finished_at>("finished_at", Presence::Required),
      field<&R::message>("message"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunSummary", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunSummary)

const reader::RecordSpec<RequestStat>& describe_record(reader::tag<RequestStat>) {
  using R = RequestStat;
  static constexpr std::array kFields{
      field<&R::column>("column", Presence::Required),
      field<&R::request_id>("request_id", Presence::Required),
      field<&R::name>("name", Presence::Required),
      field<&R::method>("method", Presence::Required),
      field<&R::folder_path>("folder_path"),
      field<&R::runs>("runs", Presence::Required,
                      "Times it was sent (`setNextRequest` can send a request more than once per iteration)."),
      field<&R::passed>("passed", Presence::Required),
      field<&R::failed>("failed", Presence::Required),
      field<&R::errors>("errors", Presence::Required, "No response (network error, timeout, pre-request script error)."),
      field<&R::skipped>("skipped", Presence::Required),
      field<&R::timed_runs>("timed_runs", Presence::Required,
                            "Runs that got a response (the time statistics cover these)."),
      field<&R::avg_ms>("avg_ms", Presence::Required),
      field<&R::min_ms>("min_ms", Presence::Required),
      field<&R::max_ms>("max_ms", Presence::Required),
      field<&R::total_bytes>("total_bytes", Presence::Required),
      field<&R::tests_passed>("tests_passed", Presence::Required),
      field<&R::tests_failed>("tests_failed", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"RequestStat", kFields,
                                               "One request of the run order, over all iterations."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(RequestStat)

const reader::RecordSpec<TestStat>& describe_record(reader::tag<TestStat>) {
  using R = TestStat;
  static constexpr std::array kFields{
      field<&R::column>("column", Presence::Required),
      field<&R::name>("name", Presence::Required),
      field<&R::passed>("passed", Presence::Required),
      field<&R::failed>("failed", Presence::Required),
      field<&R::skipped>("skipped", Presence::Required),
      field<&R::last_error>("last_error", Presence::Defaulted, "The latest failure message."),
      field<&R::first_failed_iteration>("first_failed_iteration", Presence::Defaulted,
                                        "First iteration (0-based) where it failed."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"TestStat", kFields, "One `pm.test` of one request, over all iterations."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(TestStat)

const reader::RecordSpec<DataRunStats>& describe_record(reader::tag<DataRunStats>) {
  using R = DataRunStats;
  static constexpr std::array kFields{
      field<&R::requests>("requests", Presence::Required, "In run order."),
      field<&R::tests>("tests", Presence::Required, "In first-seen order."),
      field<&R::tests_truncated>("tests_truncated", Presence::Required,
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
      field<&R::run_id>("run_id", Presence::Required),
      field<&R::collection_id>("collection_id", Presence::Required),
      field<&R::collection_name>("collection_name", Presence::Required),
      field<&R::scope_label>("scope_label", Presence::Required),
      field<&R::environment_name>("environment_name", Presence::Required),
      field<&R::dataset_source>("dataset_source", Presence::Required),
      field<&R::config>("config", Presence::Required, "What was run (to run it again)."),
      field<&R::columns>("columns", Presence::Required, "The run order."),
      field<&R::rows>("rows", Presence::Required),
      field<&R::rows_truncated>("rows_truncated", Presence::Required,
                                "More than [`KEPT_RECORD_ROWS`] iterations ran; only the first ones are saved."),
      field<&R::stats>("stats", Presence::Required),
      field<&R::summary>("summary", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunRecord", kFields, "A finished run as saved in the run history."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunRecord)

const reader::RecordSpec<DataRunListItem>& describe_record(reader::tag<DataRunListItem>) {
  using R = DataRunListItem;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id", Presence::Required),
      field<&R::collection_id>("collection_id", Presence::Required),
      field<&R::collection_name>("collection_name", Presence::Required),
      field<&R::scope_label>("scope_label", Presence::Required),
      field<&R::environment_name>("environment_name", Presence::Required),
      field<&R::dataset_source>("dataset_source", Presence::Required),
      field<&R::status>("status", Presence::Required),
      field<&R::started_at>("started_at", Presence::Required),
      field<&R::duration_ms>("duration_ms", Presence::Required),
      field<&R::total_rows>("total_rows", Presence::Required, "Iterations planned / finished."),
      field<&R::rows_done>("rows_done", Presence::Required),
      field<&R::rows_failed>("rows_failed", Presence::Required),
      field<&R::requests_sent>("requests_sent", Presence::Required),
      field<&R::requests_failed>("requests_failed", Presence::Required),
      field<&R::tests_passed>("tests_passed", Presence::Required),
      field<&R::tests_failed>("tests_failed", Presence::Required),
      field<&R::avg_ms>("avg_ms", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunListItem", kFields, "One run in the run history list."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunListItem)

const reader::RecordSpec<DataVariable>& describe_record(reader::tag<DataVariable>) {
  using R = DataVariable;
  static constexpr std::array kFields{
      field<&R::name>("name", Presence::Required),
      field<&R::value>("value", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataVariable", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataVariable)

const reader::RecordSpec<DataRunCellDetail>& describe_record(reader::tag<DataRunCellDetail>) {
  using R = DataRunCellDetail;
  // Written only (the drill-down reply); the reader accepts what the writer writes.
  static constexpr std::array kFields{
      field<&R::row_index>("row_index"),
      field<&R::step>("step", Presence::Defaulted, "Position in the iteration's steps."),
      field<&R::column>("column"),
      field<&R::row_label>("row_label"),
      field<&R::request_id>("request_id"),
      field<&R::request_name>("request_name"),
      field<&R::outcome>("outcome"),
      field<&R::variables>("variables", Presence::Defaulted, "The iteration's data values (the `Data` scope)."),
      field<&R::method>("method"),
      field<&R::url>("url", Presence::Defaulted, "The URL as sent (variables substituted, after redirects)."),
      field<&R::request_headers>("request_headers"),
      field<&R::raw_request>("raw_request", Presence::Defaulted, "The request as written to the wire (capped)."),
      field<&R::raw_request_truncated>("raw_request_truncated"),
      field<&R::status_code>("status_code"),
      field<&R::status_text>("status_text"),
      field<&R::duration_ms>("duration_ms"),
      field<&R::size_bytes>("size_bytes"),
      field<&R::response_headers>("response_headers"),
      field<&R::body>("body", Presence::Defaulted, "Response text (pretty JSON when JSON), capped."),
      field<&R::body_truncated>("body_truncated"),
      field<&R::body_is_json>("body_is_json"),
      field<&R::tests>("tests"),
      field<&R::console>("console"),
      field<&R::error>("error"),
      field<&R::warnings>("warnings"),
      field<&R::execution_id>("execution_id"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunCellDetail", kFields,
                                               "Everything about one executed request, for the drill-down."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunCellDetail)

DataRunListItem make_data_run_list_item(const DataRunRecord& record) {
  const DataRunSummary& summary = record.summary;
  const DataRunProgress& progress = summary.progress;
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
