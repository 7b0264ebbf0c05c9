#pragma once
// A load-test run as a whole: its report (what users keep, compare and export), its status,
// the verdict of each limit, the short summary of the history list and the events of the
// start command's channel. Every field is always present and required when read back.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/loadtest/config.h"
#include "core/loadtest/measurements.h"
#include "core/reader/record_reader.h"

namespace corvanite {

enum class LoadTestStatus : std::uint8_t { Running, Completed, Cancelled };
inline constexpr std::array<std::string_view, 3> kLoadTestStatusNames{"running", "completed", "cancelled"};
constexpr reader::EnumSpec describe_enum(reader::tag<LoadTestStatus>) {
  return {"LoadTestStatus", kLoadTestStatusNames};
}

//! The outcome of one limit that the configuration set.
struct LoadThresholdResult {
  std::string name;
  double limit = 0;
  double actual = 0;  //!< in the limit's unit
  bool passed = false;
  bool operator==(const LoadThresholdResult&) const = default;
};

struct LoadTestReport {
  std::string run_id;
  std::string name;
  LoadTestStatus status = LoadTestStatus::Completed;
  std::string target_label;
  std::string profile_label;
  std::string protocol;     //!< "HTTP/1.1", "HTTP/2" or "HTTP/1.1 + HTTP/2"
  std::string started_at;   //!< RFC 3339 (rfc3339_utc)
  std::string finished_at;  //!< RFC 3339, never empty
  LoadTestConfig config;
  LoadTotals totals;
  std::vector<LoadTestPoint> timeline;
  std::vector<LoadDistributionPoint> distribution;
  std::vector<LoadHistogramBucket> histogram;
  std::vector<LoadTargetStats> per_request;
  std::vector<LoadSample> samples;  //!< ascending `t_ms`
  std::vector<LoadThresholdResult> thresholds;
  bool passed = true;  //!< no result in `thresholds` failed
  std::vector<std::string> warnings;
  bool operator==(const LoadTestReport&) const = default;
};

//! A stored run in the history list: copies of its report's values.
struct LoadTestRunSummary {
  std::string run_id;
  std::string name;
  LoadTestStatus status = LoadTestStatus::Completed;
  std::string target_label;
  std::string profile_label;
  std::string started_at;
  double duration_ms = 0;  //!< `elapsed_ms` of the totals
  std::uint64_t requests = 0;
  double rps = 0;
  double error_rate_pct = 0;
  double p95_ms = 0;
  bool passed = true;
  bool operator==(const LoadTestRunSummary&) const = default;
};

//! Sent once by the start, before the first tick.
struct LoadTestStartedEvent {
  std::string run_id;
  std::string name;
  std::string target_label;
  std::string profile_label;
  std::string protocol;
  std::uint32_t planned_duration_ms = 0;
  std::uint32_t max_vus = 0;
  std::uint32_t target_rps = 0;  //!< the profile's `rps`: a target, a cap, or 0 for none
  std::string started_at;
  std::vector<std::string> warnings;
  bool operator==(const LoadTestStartedEvent&) const = default;
};

//! A live point with the totals so far.
struct LoadTestTickEvent {
  std::string run_id;
  LoadTestPoint point;
  LoadTotals totals;
  bool operator==(const LoadTestTickEvent&) const = default;
};

//! The run's last message.
struct LoadTestFinishedEvent {
  std::string run_id;
  LoadTestReport report;
  bool operator==(const LoadTestFinishedEvent&) const = default;
};

CORV_DECLARE_RECORD(LoadThresholdResult);
CORV_DECLARE_RECORD(LoadTestReport);
CORV_DECLARE_RECORD(LoadTestRunSummary);
CORV_DECLARE_RECORD(LoadTestStartedEvent);
CORV_DECLARE_RECORD(LoadTestTickEvent);
CORV_DECLARE_RECORD(LoadTestFinishedEvent);

//! In the order of `kLoadTestEventTypes`.
using LoadTestEvent = std::variant<LoadTestStartedEvent, LoadTestTickEvent, LoadTestFinishedEvent>;
inline constexpr std::array<std::string_view, 3> kLoadTestEventTypes{"started", "tick", "finished"};

//! One object, `type` first, then the variant's fields; written and described only (the
//! channel's events are never read back).
CORV_DECLARE_UNION(LoadTestEvent);

//! The report's summary for the history list.
LoadTestRunSummary summarize_load_report(const LoadTestReport& report);

//! A status as stored: its name (compared exactly), or a one-key object naming it whose
//! value is null.
reader::Read<LoadTestStatus> deserialize_stored_load_test_status(const reader::Value& v);

}  // namespace corvanite

namespace corvanite::reader {

template <>
struct Codec<LoadTestStatus> : LoadEnumCodec<LoadTestStatus> {};

}  // namespace corvanite::reader
