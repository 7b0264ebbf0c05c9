#pragma once
// The results of a run, made once its users have stopped: the verdict of each limit, the
// warnings that judge the run, the kept samples in time order, the latency distribution
// and histogram of the whole run, one row per request and the timeline merged to a size a
// report can keep. Nothing here fails: every run, however it ended, has results.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/loadtest/config.h"
#include "core/loadtest/hdr_histogram.h"
#include "core/loadtest/measurements.h"
#include "core/loadtest/profile.h"
#include "core/loadtest/report.h"
#include "core/loadtest/run/control_loop.h"

namespace corvanite {

struct LoadRunShared;

//! A stored timeline keeps at most this many points.
inline constexpr std::size_t kLoadTimelineLimit = 1200;
inline constexpr std::size_t kLoadHistogramBuckets = 40;

//! One row per limit that is set, in the order p95, p99, error rate, rate; a comparison
//! with a value that is not a number fails.
std::vector<LoadThresholdResult> load_threshold_results(const LoadThresholds& limits, const LoadTotals& totals);

//! "Reached about {} of the {} req/s target: …" for an `rps` run that completed and whose
//! points after the ramp-up (plus 500 ms) averaged below 90 % of the rate.
std::optional<std::string> load_rate_warning(const LoadProfile& profile, LoadTestStatus status,
                                             const std::vector<LoadTestPoint>& timeline);

//! 17 percentiles from 0 to 100 of the whole run; empty for an empty histogram.
std::vector<LoadDistributionPoint> load_distribution(const HdrHistogram& latency);

//! 40 buckets of equal width from the minimum to the 99.9th percentile (the last bucket
//! also holds every value above it); empty for an empty histogram.
std::vector<LoadHistogramBucket> load_histogram_buckets(const HdrHistogram& latency);

//! Unchanged up to 1200 points, else groups of ⌈n / 1200⌉ consecutive points merged.
std::vector<LoadTestPoint> merge_load_timeline(const std::vector<LoadTestPoint>& timeline);

//! The run's kept samples, taken out of it and sorted stably by `t_ms`.
std::vector<LoadSample> take_load_samples(LoadRunShared& run);

//! One row per request template, in target order, merged from every shard's tally.
std::vector<LoadTargetStats> load_per_request_rows(const LoadRunShared& run);

//! The run's texts, made by the start.
struct LoadRunTexts {
  std::string run_id;
  std::string name;
  std::string target_label;
  std::string protocol;
  std::string started_at;
};

//! The report of a run whose users have stopped: the final point (target 0, sent as a
//! tick), the totals, then the steps above; the warnings are the start's and the loop's
//! (already in `measured`), then the rate warning and "No request finished during the
//! test.". `config` is copied whole; clearing the tab's secrets is the storing side's.
LoadTestReport build_load_report(LoadRunMeasured measured, const LoadRunTexts& texts, const LoadTestConfig& config,
                                 const LoadPlan& plan, const std::function<bool(const LoadTestEvent&)>& send_event);

}  // namespace corvanite
