#include "core/runner/cron/schedule_run_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ScheduleRequestResult>& describe_record(reader::tag<ScheduleRequestResult>) {
  using R = ScheduleRequestResult;
  static constexpr std::array kFields{
      field<&R::name>("name", Presence::Required),
      field<&R::method>("method", Presence::Required),
      field<&R::url>("url", Presence::Required),
      field<&R::outcome>("outcome", Presence::Required),
      field<&R::status_code>("status_code", Presence::Required, "0 without a response."),
      field<&R::duration_ms>("duration_ms", Presence::Required),
      field<&R::tests_passed>("tests_passed", Presence::Required),
      field<&R::tests_failed>("tests_failed", Presence::Required),
      field<&R::slow>("slow", Presence::Required, "Slower than the threshold."),
      field<&R::error>("error", Presence::Defaulted, "The error, or the failed tests."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRequestResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRequestResult)

const reader::RecordSpec<ScheduleRun>& describe_record(reader::tag<ScheduleRun>) {
  using R = ScheduleRun;
  static constexpr std::array kFields{
      field<&R::id>("id", Presence::Required),
      field<&R::schedule_id>("schedule_id", Presence::Required),
      field<&R::schedule_name>("schedule_name", Presence::Required),
      field<&R::trigger>("trigger", Presence::Required),
      field<&R::status>("status", Presence::Required),
      field<&R::started_at>("started_at", Presence::Required),
      field<&R::duration_ms>("duration_ms", Presence::Required),
      field<&R::requests_total>("requests_total", Presence::Required),
      field<&R::requests_passed>("requests_passed", Presence::Required),
      field<&R::pass_rate>("pass_rate", Presence::Required, "Passed requests in percent (0\xE2\x80\x93" "100)."),
      field<&R::tests_passed>("tests_passed", Presence::Required),
      field<&R::tests_failed>("tests_failed", Presence::Required),
      field<&R::avg_ms>("avg_ms", Presence::Required, "Mean response time of the requests."),
      field<&R::max_ms>("max_ms", Presence::Required),
      field<&R::slow_requests>("slow_requests", Presence::Required),
      field<&R::message>("message", Presence::Defaulted,
                         "Why it failed (`2 of 5 requests failed \xC2\xB7 1 slower than 500 ms`) or what went wrong."),
      field<&R::results>("results", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRun", kFields, "One health-check run."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRun)

const reader::RecordSpec<ScheduleStats>& describe_record(reader::tag<ScheduleStats>) {
  using R = ScheduleStats;
  static constexpr std::array kFields{
      field<&R::runs>("runs", Presence::Required, "Runs kept in the history."),
      field<&R::passed>("passed", Presence::Required),
      field<&R::pass_rate>("pass_rate", Presence::Required, "Passed runs in percent."),
      field<&R::avg_ms>("avg_ms", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleStats", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleStats)

std::string write_schedule_run_json(const ScheduleRun& run) {
  return reader::to_json_text(run, reader::DoubleForm::ShortestWithPoint);
}

Result<ScheduleRun> parse_schedule_run_json(std::string_view text) {
  return reader::read_json_text<ScheduleRun>(text, reader::ReadMode::Stored);
}

}  // namespace corvanite
