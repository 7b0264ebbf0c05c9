/*
 * Maps the three result records to JSON and back through tables of fields. Each describe_record
 * hands out one table, and writing and reading both go by it, so the two directions agree on keys
 * and order. The two functions at the end apply the run's table: one makes the text that the
 * history keeps, the other parses it again. A run carries its request rows inside its own text, so
 * a change to the row table also changes what a stored run looks like.
 */
#include "core/runner/cron/schedule_run_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ScheduleRequestResult>& describe_record(reader::tag<ScheduleRequestResult>) {
  using R = ScheduleRequestResult;
  // A new Required field makes the runs stored before it unreadable, and list_schedule_runs then
  // drops them without an error. A field added later has to tolerate a missing key.
  static constexpr std::array kFields{
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, method, Presence::Required),
      CORV_FIELD(R, url, Presence::Required),
      CORV_FIELD(R, outcome, Presence::Required),
      CORV_FIELD(R, status_code, Presence::Required, "0 without a response."),
      CORV_FIELD(R, duration_ms, Presence::Required),
      CORV_FIELD(R, tests_passed, Presence::Required),
      CORV_FIELD(R, tests_failed, Presence::Required),
      CORV_FIELD(R, slow, Presence::Required, "Slower than the threshold."),
      CORV_FIELD(R, error, Presence::Defaulted, "The error, or the failed tests."),
      CORV_FIELD_OMITTED_AT_DEFAULT(R, warnings,
                                    "Secret variables that could not be read from the OS keychain and were sent "
                                    "empty, one sentence each; left out when there is none."),
  };
  // The spec refers to the table above and is returned by reference, so both are static and
  // outlive the call.
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRequestResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRequestResult)

const reader::RecordSpec<ScheduleRun>& describe_record(reader::tag<ScheduleRun>) {
  using R = ScheduleRun;
  // The pass_rate text is split into two literals because a hex escape takes in every hex digit
  // after it: \x93 directly before 100 would be read as one overlong escape.
  static constexpr std::array kFields{
      CORV_FIELD(R, id, Presence::Required),
      CORV_FIELD(R, schedule_id, Presence::Required),
      CORV_FIELD(R, schedule_name, Presence::Required),
      CORV_FIELD(R, trigger, Presence::Required),
      CORV_FIELD(R, status, Presence::Required),
      CORV_FIELD(R, started_at, Presence::Required),
      CORV_FIELD(R, duration_ms, Presence::Required),
      CORV_FIELD(R, requests_total, Presence::Required),
      CORV_FIELD(R, requests_passed, Presence::Required),
      CORV_FIELD(R, pass_rate, Presence::Required, "Passed requests in percent (0\xE2\x80\x93" "100)."),
      CORV_FIELD(R, tests_passed, Presence::Required),
      CORV_FIELD(R, tests_failed, Presence::Required),
      CORV_FIELD(R, avg_ms, Presence::Required, "Mean response time of the requests."),
      CORV_FIELD(R, max_ms, Presence::Required),
      CORV_FIELD(R, slow_requests, Presence::Required),
      CORV_FIELD(R, message, Presence::Defaulted,
                 "Why it failed (`2 of 5 requests failed \xC2\xB7 1 slower than 500 ms`) or what went wrong."),
      CORV_FIELD(R, results, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRun", kFields, "One health-check run."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRun)

const reader::RecordSpec<ScheduleStats>& describe_record(reader::tag<ScheduleStats>) {
  using R = ScheduleStats;
  static constexpr std::array kFields{
      CORV_FIELD(R, runs, Presence::Required, "Runs kept in the history."),
      CORV_FIELD(R, passed, Presence::Required),
      CORV_FIELD(R, pass_rate, Presence::Required, "Passed runs in percent."),
      CORV_FIELD(R, avg_ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleStats", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleStats)

std::string write_schedule_run_json(const ScheduleRun& run) {
  return reader::to_json_text(run, reader::DoubleForm::ShortestWithPoint);
}

// Text that does not read comes back as an error value, which lets list_schedule_runs skip one bad
// row and go on with the next.
Result<ScheduleRun> parse_schedule_run_json(std::string_view text) {
  return reader::read_json_text<ScheduleRun>(text, reader::ReadMode::Stored);
}

}  // namespace corvanite
