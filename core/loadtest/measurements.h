#pragma once
// What a load test measures: the running totals with their latency summary and tallies,
// one live point, the distribution and histogram of a whole run, one row per request of
// the target and the kept responses. Latencies and durations are milliseconds, `t_ms`
// whole milliseconds since the run's start, rates per second.
//
// Every field is always written (an absent `error` as null); reading wants every field but
// `error`, takes an integer where a float belongs, and refuses null in a float field.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reader/record_reader.h"

namespace corvanite {

struct LoadLatency {
  double min_ms = 0;
  double mean_ms = 0;
  double stdev_ms = 0;
  double p50_ms = 0;
  double p75_ms = 0;
  double p90_ms = 0;
  double p95_ms = 0;
  double p99_ms = 0;
  double p999_ms = 0;
  double max_ms = 0;
  bool operator==(const LoadLatency&) const = default;
};

//! A status code ("200") or an error kind ("Connection refused") with its count.
struct LoadCount {
  std::string label;
  std::uint64_t count = 0;
  bool operator==(const LoadCount&) const = default;
};

//! The scorecard: cumulative since the start. `requests` = `ok` + `failed` + `errors`.
struct LoadTotals {
  double elapsed_ms = 0;
  std::uint64_t requests = 0;
  std::uint64_t ok = 0;
  std::uint64_t failed = 0;
  std::uint64_t errors = 0;
  double error_rate_pct = 0;
  double rps = 0;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::uint64_t connections_opened = 0;
  LoadLatency latency;
  std::vector<LoadCount> statuses;        //!< ascending label text
  std::vector<LoadCount> errors_by_kind;  //!< largest count first, then label text
  bool operator==(const LoadTotals&) const = default;
};

//! One point of the live charts, over the interval since the previous one.
struct LoadTestPoint {
  std::uint32_t t_ms = 0;
  std::uint32_t active_vus = 0;
  std::uint32_t target_vus = 0;  //!< 0 on a run's last point
  double rps = 0;
  double error_rps = 0;
  double p50_ms = 0;
  double p90_ms = 0;
  double p95_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;   // max before mean, unlike LoadLatency
  double mean_ms = 0;
  double bytes_in_per_s = 0;
  double bytes_out_per_s = 0;
  bool operator==(const LoadTestPoint&) const = default;
};

struct LoadDistributionPoint {
  double percentile = 0;  //!< 0 to 100
  double ms = 0;
  bool operator==(const LoadDistributionPoint&) const = default;
};

struct LoadHistogramBucket {
  double from_ms = 0;
  double to_ms = 0;
  std::uint64_t count = 0;
  bool operator==(const LoadHistogramBucket&) const = default;
};

//! One request of the target over the whole run; its accepted responses are
//! `requests` - `failed` - `errors`.
struct LoadTargetStats {
  std::string name;
  std::string method;
  std::string url;
  std::uint64_t requests = 0;
  std::uint64_t failed = 0;
  std::uint64_t errors = 0;
  double mean_ms = 0;
  double p50_ms = 0;
  double p95_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  bool operator==(const LoadTargetStats&) const = default;
};

struct LoadSample {
  std::uint32_t t_ms = 0;
  std::string request;            //!< the method and the name, joined by one space
  std::uint16_t status_code = 0;  //!< 0 without a response
  bool ok = false;
  std::optional<std::string> error;  //!< set when no response arrived
  double duration_ms = 0;
  std::string body;  //!< at most the first 2 KB
  bool operator==(const LoadSample&) const = default;
};

CORV_DECLARE_RECORD(LoadLatency);
CORV_DECLARE_RECORD(LoadCount);
CORV_DECLARE_RECORD(LoadTotals);
CORV_DECLARE_RECORD(LoadTestPoint);
CORV_DECLARE_RECORD(LoadDistributionPoint);
CORV_DECLARE_RECORD(LoadHistogramBucket);
CORV_DECLARE_RECORD(LoadTargetStats);
CORV_DECLARE_RECORD(LoadSample);

}  // namespace corvanite
