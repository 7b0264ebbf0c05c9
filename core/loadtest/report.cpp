#include "core/loadtest/report.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<LoadThresholdResult>& describe_record(reader::tag<LoadThresholdResult>) {
  using T = LoadThresholdResult;
  static constexpr std::array kFields{
      field<&T::name>("name", Presence::Required),
      field<&T::limit>("limit", Presence::Required),
      field<&T::actual>("actual", Presence::Required),
      field<&T::passed>("passed", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadThresholdResult> kSpec{"LoadThresholdResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadThresholdResult)

const reader::RecordSpec<LoadTestReport>& describe_record(reader::tag<LoadTestReport>) {
  using R = LoadTestReport;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id", Presence::Required),
      field<&R::name>("name", Presence::Required),
      field<&R::status>("status", Presence::Required),
      field<&R::target_label>("target_label", Presence::Required),
      field<&R::profile_label>("profile_label", Presence::Required),
      field<&R::protocol>("protocol", Presence::Required, "`HTTP/1.1`, `HTTP/2` or both."),
      field<&R::started_at>("started_at", Presence::Required),
      field<&R::finished_at>("finished_at", Presence::Required),
      field<&R::config>("config", Presence::Required),
      field<&R::totals>("totals", Presence::Required),
      field<&R::timeline>("timeline", Presence::Required),
      field<&R::distribution>("distribution", Presence::Required),
      field<&R::histogram>("histogram", Presence::Required),
      field<&R::per_request>("per_request", Presence::Required),
      field<&R::samples>("samples", Presence::Required),
      field<&R::thresholds>("thresholds", Presence::Required),
      field<&R::passed>("passed", Presence::Required, "Every threshold passed."),
      field<&R::warnings>("warnings", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestReport> kSpec{"LoadTestReport", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestReport)

const reader::RecordSpec<LoadTestRunSummary>& describe_record(reader::tag<LoadTestRunSummary>) {
  using S = LoadTestRunSummary;
  static constexpr std::array kFields{
      field<&S::run_id>("run_id", Presence::Required),
      field<&S::name>("name", Presence::Required),
      field<&S::status>("status", Presence::Required),
      field<&S::target_label>("target_label", Presence::Required),
      field<&S::profile_label>("profile_label", Presence::Required),
      field<&S::started_at>("started_at", Presence::Required),
      field<&S::duration_ms>("duration_ms", Presence::Required),
      field<&S::requests>("requests", Presence::Required),
      field<&S::rps>("rps", Presence::Required),
      field<&S::error_rate_pct>("error_rate_pct", Presence::Required),
      field<&S::p95_ms>("p95_ms", Presence::Required),
      field<&S::passed>("passed", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestRunSummary> kSpec{"LoadTestRunSummary", kFields,
                                                                "A stored run in the history list."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestRunSummary)

const reader::RecordSpec<LoadTestStartedEvent>& describe_record(reader::tag<LoadTestStartedEvent>) {
  using E = LoadTestStartedEvent;
  static constexpr std::array kFields{
      field<&E::run_id>("run_id", Presence::Required),
      field<&E::name>("name", Presence::Required),
      field<&E::target_label>("target_label", Presence::Required),
      field<&E::profile_label>("profile_label", Presence::Required),
      field<&E::protocol>("protocol", Presence::Required),
      field<&E::planned_duration_ms>("planned_duration_ms", Presence::Required),
      field<&E::max_vus>("max_vus", Presence::Required),
      field<&E::target_rps>("target_rps", Presence::Required),
      field<&E::started_at>("started_at", Presence::Required),
      field<&E::warnings>("warnings", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestStartedEvent> kSpec{"LoadTestStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestStartedEvent)

const reader::RecordSpec<LoadTestTickEvent>& describe_record(reader::tag<LoadTestTickEvent>) {
  static constexpr std::array kFields{
      field<&LoadTestTickEvent::run_id>("run_id", Presence::Required),
      field<&LoadTestTickEvent::point>("point", Presence::Required),
      field<&LoadTestTickEvent::totals>("totals", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestTickEvent> kSpec{"LoadTestTickEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestTickEvent)

const reader::RecordSpec<LoadTestFinishedEvent>& describe_record(reader::tag<LoadTestFinishedEvent>) {
  static constexpr std::array kFields{
      field<&LoadTestFinishedEvent::run_id>("run_id", Presence::Required),
      field<&LoadTestFinishedEvent::report>("report", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestFinishedEvent> kSpec{"LoadTestFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestFinishedEvent)

namespace {

std::vector<reader::TypeInfo> load_test_event_alternatives() {
  return {reader::Codec<LoadTestStartedEvent>::type(), reader::Codec<LoadTestTickEvent>::type(),
          reader::Codec<LoadTestFinishedEvent>::type()};
}

}  // namespace

void write_load_test_event(reader::JsonWriter& w, const LoadTestEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kLoadTestEventTypes[event.index()]);
  std::visit(
      [&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
      event);
  w.end_object();
}

reader::TypeInfo load_test_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "LoadTestEvent", nullptr, kLoadTestEventTypes, nullptr};
  type.tag = "type";
  type.alternatives = &load_test_event_alternatives;
  return type;
}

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
