#pragma once
// What one health check of a schedule leaves: a `ScheduleRun` with one
// `ScheduleRequestResult` per request, and the sums of a schedule's kept runs,
// `ScheduleStats`. One JSON form serves the stored `run_json`, the command replies and the
// `run_finished` event: every key written, absent values as null.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/runner/data_driven/data_run_records.h"

namespace corvanite {

enum class ScheduleRunTrigger : std::uint8_t { Schedule, Manual };
inline constexpr std::array<std::string_view, 2> kScheduleRunTriggerNames{"schedule", "manual"};
constexpr reader::EnumSpec describe_enum(reader::tag<ScheduleRunTrigger>) {
  return {"ScheduleRunTrigger", kScheduleRunTriggerNames};
}

enum class ScheduleRunStatus : std::uint8_t { Passed, Failed, Error };
inline constexpr std::array<std::string_view, 3> kScheduleRunStatusNames{"passed", "failed", "error"};
inline constexpr std::array<std::string_view, 3> kScheduleRunStatusDocs{
    "", "A request failed (tests, error status, no response) or was too slow.",
    "The check could not run (target missing, flow already running, invalid flow)."};
constexpr reader::EnumSpec describe_enum(reader::tag<ScheduleRunStatus>) {
  return {"ScheduleRunStatus", kScheduleRunStatusNames, {}, kScheduleRunStatusDocs};
}

struct ScheduleRequestResult {
  std::string name;
  std::string method;
  std::string url;
  CellOutcome outcome = CellOutcome::Pass;
  std::uint16_t status_code = 0;  //!< 0 without a response
  double duration_ms = 0;
  std::uint32_t tests_passed = 0;
  std::uint32_t tests_failed = 0;
  bool slow = false;  //!< slower than the schedule's threshold
  std::optional<std::string> error;
  //! What the send said of secret variables sent empty (unreadable_secret_warning).
  std::vector<std::string> warnings;
  bool operator==(const ScheduleRequestResult&) const = default;
};

struct ScheduleRun {
  std::string id;
  std::string schedule_id;
  std::string schedule_name;
  ScheduleRunTrigger trigger = ScheduleRunTrigger::Schedule;
  ScheduleRunStatus status = ScheduleRunStatus::Passed;
  std::string started_at;  //!< RFC 3339; its text order is the history's order
  double duration_ms = 0;
  std::uint32_t requests_total = 0;
  std::uint32_t requests_passed = 0;
  double pass_rate = 0;  //!< percent, 0 to 100
  std::uint32_t tests_passed = 0;
  std::uint32_t tests_failed = 0;
  double avg_ms = 0;
  double max_ms = 0;
  std::uint32_t slow_requests = 0;
  std::optional<std::string> message;
  std::vector<ScheduleRequestResult> results;
  bool operator==(const ScheduleRun&) const = default;
};

struct ScheduleStats {
  std::uint32_t runs = 0;    //!< runs kept in the history
  std::uint32_t passed = 0;  //!< of these, the passed ones
  double pass_rate = 0;      //!< percent, one decimal
  double avg_ms = 0;         //!< mean of the runs' `avg_ms` above 0, one decimal
  bool operator==(const ScheduleStats&) const = default;
};

CORV_DECLARE_RECORD(ScheduleRequestResult);
CORV_DECLARE_RECORD(ScheduleRun);
CORV_DECLARE_RECORD(ScheduleStats);

//! The stored form: compact, every key in declared order, absent values as null.
std::string write_schedule_run_json(const ScheduleRun& run);
//! The stored form read back: every key required but `message` and `error`.
Result<ScheduleRun> parse_schedule_run_json(std::string_view text);

}  // namespace corvanite
