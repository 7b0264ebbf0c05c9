#include "core/loadtest/report.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<LoadThresholdResult>& describe_record(reader::tag<LoadThresholdResult>) {
  using T = LoadThresholdResult;
  static constexpr std::array kFields{
      CORV_FIELD(T, name, Presence::Required),
      CORV_FIELD(T, limit, Presence::Required),
      CORV_FIELD(T, actual, Presence::Required),
      CORV_FIELD(T, passed, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadThresholdResult> kSpec{"LoadThresholdResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadThresholdResult)

const reader::RecordSpec<LoadTestReport>& describe_record(reader::tag<LoadTestReport>) {
  using R = LoadTestReport;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id, Presence::Required),
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, status, Presence::Required),
      CORV_FIELD(R, target_label, Presence::Required),
      CORV_FIELD(R, profile_label, Presence::Required),
      CORV_FIELD(R, protocol, Presence::Required, "`HTTP/1.1`, `HTTP/2` or both."),
      CORV_FIELD(R, started_at, Presence::Required),
      CORV_FIELD(R, finished_at, Presence::Required),
      CORV_FIELD(R, config, Presence::Required),
      CORV_FIELD(R, totals, Presence::Required),
      CORV_FIELD(R, timeline, Presence::Required),
      CORV_FIELD(R, distribution, Presence::Required),
      CORV_FIELD(R, histogram, Presence::Required),
      CORV_FIELD(R, per_request, Presence::Required),
      CORV_FIELD(R, samples, Presence::Required),
      CORV_FIELD(R, thresholds, Presence::Required),
      CORV_FIELD(R, passed, Presence::Required, "Every threshold passed."),
      CORV_FIELD(R, warnings, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestReport> kSpec{"LoadTestReport", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestReport)

const reader::RecordSpec<LoadTestRunSummary>& describe_record(reader::tag<LoadTestRunSummary>) {
  using S = LoadTestRunSummary;
  static constexpr std::array kFields{
      CORV_FIELD(S, run_id, Presence::Required),
      CORV_FIELD(S, name, Presence::Required),
      CORV_FIELD(S, status, Presence::Required),
      CORV_FIELD(S, target_label, Presence::Required),
      CORV_FIELD(S, profile_label, Presence::Required),
      CORV_FIELD(S, started_at, Presence::Required),
      CORV_FIELD(S, duration_ms, Presence::Required),
      CORV_FIELD(S, requests, Presence::Required),
      CORV_FIELD(S, rps, Presence::Required),
      CORV_FIELD(S, error_rate_pct, Presence::Required),
      CORV_FIELD(S, p95_ms, Presence::Required),
      CORV_FIELD(S, passed, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestRunSummary> kSpec{"LoadTestRunSummary", kFields,
                                                                "A stored run in the history list."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestRunSummary)

const reader::RecordSpec<LoadTestStartedEvent>& describe_record(reader::tag<LoadTestStartedEvent>) {
  using E = LoadTestStartedEvent;
  static constexpr std::array kFields{
      CORV_FIELD(E, run_id, Presence::Required),
      CORV_FIELD(E, name, Presence::Required),
      CORV_FIELD(E, target_label, Presence::Required),
      CORV_FIELD(E, profile_label, Presence::Required),
      CORV_FIELD(E, protocol, Presence::Required),
      CORV_FIELD(E, planned_duration_ms, Presence::Required),
      CORV_FIELD(E, max_vus, Presence::Required),
      CORV_FIELD(E, target_rps, Presence::Required),
      CORV_FIELD(E, started_at, Presence::Required),
      CORV_FIELD(E, warnings, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestStartedEvent> kSpec{"LoadTestStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestStartedEvent)

const reader::RecordSpec<LoadTestTickEvent>& describe_record(reader::tag<LoadTestTickEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(LoadTestTickEvent, run_id, Presence::Required),
      CORV_FIELD(LoadTestTickEvent, point, Presence::Required),
      CORV_FIELD(LoadTestTickEvent, totals, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestTickEvent> kSpec{"LoadTestTickEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestTickEvent)

const reader::RecordSpec<LoadTestFinishedEvent>& describe_record(reader::tag<LoadTestFinishedEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(LoadTestFinishedEvent, run_id, Presence::Required),
      CORV_FIELD(LoadTestFinishedEvent, report, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestFinishedEvent> kSpec{"LoadTestFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestFinishedEvent)

const reader::UnionSpec<LoadTestEvent>& describe_union(reader::tag<LoadTestEvent>) {
  static constexpr reader::UnionSpec<LoadTestEvent> kSpec{"LoadTestEvent", "type", kLoadTestEventTypes};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(LoadTestEvent)

LoadTestRunSummary summarize_load_report(const LoadTestReport& report) {
  return {report.run_id,
          report.name,
          report.status,
          report.target_label,
          report.profile_label,
          report.started_at,
          report.totals.elapsed_ms,
          report.totals.requests,
          report.totals.rps,
          report.totals.error_rate_pct,
          report.totals.latency.p95_ms,
          report.passed};
}

reader::Read<LoadTestStatus> deserialize_stored_load_test_status(const reader::Value& v) {
  return reader::Codec<LoadTestStatus>::read(v, reader::ReadMode::Stored);
}

}  // namespace corvanite
