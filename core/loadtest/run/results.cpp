#include "core/loadtest/run/results.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "core/loadtest/run/virtual_user.h"
#include "core/loadtest/stats.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

constexpr std::array<double, 17> kLoadDistributionPercentiles{0,    10,   25,    50,    75,     80,      90, 95, 97.5,
                                                              99,   99.5, 99.9,  99.95, 99.99,  99.999, 99.9999, 100};

//! A comparison that fails for a value that is not a number.
bool load_limit_holds(double actual, double limit, bool at_most) {
  if (std::isnan(actual) || std::isnan(limit)) return false;
  return at_most ? actual <= limit : actual >= limit;
}

//! round(100 × sum / count) / 100, halves away from zero.
double load_mean_hundredths(double sum, std::size_t count) {
  return std::round(100 * sum / static_cast<double>(count)) / 100;
}

}  // namespace

std::vector<LoadThresholdResult> load_threshold_results(const LoadThresholds& limits, const LoadTotals& totals) {
  std::vector<LoadThresholdResult> out;
  auto add = [&](const char* name, const std::optional<double>& limit, double actual, bool at_most) {
    if (limit) out.push_back({name, *limit, actual, load_limit_holds(actual, *limit, at_most)});
  };
  add("p95 latency (ms)", limits.p95_ms, totals.latency.p95_ms, true);
  add("p99 latency (ms)", limits.p99_ms, totals.latency.p99_ms, true);
  add("Error rate (%)", limits.error_rate_pct, totals.error_rate_pct, true);
  add("Requests / s", limits.min_rps, totals.rps, false);
  return out;
}

std::optional<std::string> load_rate_warning(const LoadProfile& profile, LoadTestStatus status,
                                             const std::vector<LoadTestPoint>& timeline) {
  if (profile.kind != LoadProfileKind::Rps || status != LoadTestStatus::Completed) return std::nullopt;
  const double after_ms = static_cast<double>(profile.ramp_up_ms) + 500;
  double sum = 0;
  std::size_t count = 0;
  for (const auto& point : timeline) {
    if (static_cast<double>(point.t_ms) <= after_ms) continue;
    sum += point.rps;
    ++count;
  }
  if (count == 0) return std::nullopt;
  const double mean = sum / static_cast<double>(count);
  if (!(0.9 * profile.rps > mean)) return std::nullopt;
  return fmt::format("Reached about {:.0f} of the {:.0f} req/s target: the server is too slow for {} VUs. Add VUs or "
                     "lower the rate.",
                     std::round(mean), std::round(static_cast<double>(profile.rps)), profile.vus);
}

std::vector<LoadDistributionPoint> load_distribution(const HdrHistogram& latency) {
  std::vector<LoadDistributionPoint> out;
  if (latency.empty()) return out;
  for (const double percentile : kLoadDistributionPercentiles) {
    const std::uint64_t v = percentile == 100 ? latency.max() : latency.value_at_quantile(percentile / 100);
    out.push_back({percentile, micros_to_ms(static_cast<double>(v))});
  }
  return out;
}

std::vector<LoadHistogramBucket> load_histogram_buckets(const HdrHistogram& latency) {
  std::vector<LoadHistogramBucket> out;
  if (latency.empty()) return out;
  const double lo = static_cast<double>(latency.min());
  const double hi = std::max(static_cast<double>(latency.value_at_quantile(0.999)), lo + 1);
  const double width = std::max((hi - lo) / static_cast<double>(kLoadHistogramBuckets), 1.0);
  for (std::size_t i = 0; i < kLoadHistogramBuckets; ++i) {
    out.push_back({micros_to_ms(lo + static_cast<double>(i) * width),
                   micros_to_ms(lo + static_cast<double>(i + 1) * width), 0});
  }
  latency.for_each_recorded([&](const HdrHistogram::RecordedValue& value) {
    // A recorded value is read as its highest equivalent, as the percentile walk reads it;
    // that is never below the minimum's lowest equivalent.
    const double index = std::floor((static_cast<double>(value.highest) - lo) / width);
    const std::size_t bucket = std::min(static_cast<std::size_t>(index), kLoadHistogramBuckets - 1);
    out[bucket].count += value.count;
  });
  return out;
}

std::vector<LoadTestPoint> merge_load_timeline(const std::vector<LoadTestPoint>& timeline) {
  if (timeline.size() <= kLoadTimelineLimit) return timeline;
  const std::size_t group = (timeline.size() + kLoadTimelineLimit - 1) / kLoadTimelineLimit;
  std::vector<LoadTestPoint> out;
  out.reserve(kLoadTimelineLimit);
  for (std::size_t start = 0; start < timeline.size(); start += group) {
    const std::size_t end = std::min(start + group, timeline.size());
    LoadTestPoint merged;
    double rps = 0, error_rps = 0, p50 = 0, p90 = 0, p95 = 0, mean = 0, in = 0, out_bytes = 0;
    for (std::size_t i = start; i < end; ++i) {
      const LoadTestPoint& p = timeline[i];
      merged.active_vus = std::max(merged.active_vus, p.active_vus);
      merged.target_vus = std::max(merged.target_vus, p.target_vus);
      if (!std::isnan(p.p99_ms)) merged.p99_ms = std::max(merged.p99_ms, p.p99_ms);
      if (!std::isnan(p.max_ms)) merged.max_ms = std::max(merged.max_ms, p.max_ms);
      rps += p.rps;
      error_rps += p.error_rps;
      p50 += p.p50_ms;
      p90 += p.p90_ms;
      p95 += p.p95_ms;
      mean += p.mean_ms;
      in += p.bytes_in_per_s;
      out_bytes += p.bytes_out_per_s;
    }
    const std::size_t n = end - start;
    merged.t_ms = timeline[end - 1].t_ms;
    merged.rps = load_mean_hundredths(rps, n);
    merged.error_rps = load_mean_hundredths(error_rps, n);
    merged.p50_ms = load_mean_hundredths(p50, n);
    merged.p90_ms = load_mean_hundredths(p90, n);
    merged.p95_ms = load_mean_hundredths(p95, n);
    merged.mean_ms = load_mean_hundredths(mean, n);
    merged.bytes_in_per_s = load_mean_hundredths(in, n);
    merged.bytes_out_per_s = load_mean_hundredths(out_bytes, n);
    out.push_back(merged);
  }
  return out;
}

std::vector<LoadSample> take_load_samples(LoadRunShared& run) {
  std::vector<LoadSample> samples;
  {
    std::lock_guard hold(run.samples_lock);
    samples.swap(run.samples);
  }
  std::stable_sort(samples.begin(), samples.end(),
                   [](const LoadSample& a, const LoadSample& b) { return a.t_ms < b.t_ms; });
  return samples;
}

std::vector<LoadTargetStats> load_per_request_rows(const LoadRunShared& run) {
  std::vector<LoadTargetStats> rows;
  rows.reserve(run.requests.size());
  for (std::size_t i = 0; i < run.requests.size(); ++i) {
    HdrHistogram merged = new_latency_histogram(2);
    LoadTargetStats row;
    for (const auto& shard : run.shards) {
      std::lock_guard hold(shard->lock);
      if (i >= shard->targets.size()) continue;
      const LoadTargetTally& tally = shard->targets[i];
      merged.merge(tally.latency);
      row.requests += tally.requests;
      row.failed += tally.failed;
      row.errors += tally.errors;
    }
    const LoadRequestTemplate& request = run.requests[i];
    row.name = request.name;
    row.method = request.method;
    row.url = request.display_url.empty() ? request.url : request.display_url;
    const LoadLatency latency = summarize_latency(merged);
    row.mean_ms = latency.mean_ms;
    row.p50_ms = latency.p50_ms;
    row.p95_ms = latency.p95_ms;
    row.p99_ms = latency.p99_ms;
    row.max_ms = latency.max_ms;
    rows.push_back(std::move(row));
  }
  return rows;
}

LoadTestReport build_load_report(LoadRunMeasured measured, const LoadRunTexts& texts, const LoadTestConfig& config,
                                 const LoadPlan& plan, const std::function<bool(const LoadTestEvent&)>& send_event) {
  LoadRunShared& run = *measured.run;
  // 1. The final point, whatever the time since the last one, and the totals.
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = now > measured.started ? now - measured.started : std::chrono::steady_clock::duration::zero();
  const LoadTickContext context{run.shards, measured.started, &run.active_vus, texts.run_id, send_event};
  emit_load_tick_at(context, measured.stats, 0, measured.timeline, measured.last_point_at, now);
  LoadTestReport report;
  report.totals = compute_load_totals(measured.stats, elapsed);
  report.finished_at = now_rfc3339_utc();
  // 2. The limits.
  report.thresholds = load_threshold_results(config.thresholds, report.totals);
  report.passed = std::all_of(report.thresholds.begin(), report.thresholds.end(),
                              [](const LoadThresholdResult& r) { return r.passed; });
  // 3. The warnings that judge the run.
  report.warnings = std::move(measured.warnings);
  if (auto rate = load_rate_warning(config.profile, measured.status, measured.timeline)) {
    report.warnings.push_back(std::move(*rate));
  }
  if (report.totals.requests == 0) report.warnings.emplace_back("No request finished during the test.");
  // 4.–8.
  report.samples = take_load_samples(run);
  report.distribution = load_distribution(measured.stats.latency);
  report.histogram = load_histogram_buckets(measured.stats.latency);
  report.per_request = load_per_request_rows(run);
  report.timeline = merge_load_timeline(measured.timeline);
  // 9. The rest of the report; the loop's resources go with `measured`.
  report.run_id = texts.run_id;
  report.name = texts.name;
  report.status = measured.status;
  report.target_label = texts.target_label;
  report.profile_label = profile_label(plan);
  report.protocol = texts.protocol;
  report.started_at = texts.started_at;
  report.config = config;
  return report;
}

}  // namespace corvanite
