// The results of a run from built measurements: the limits' verdicts, the rate warning,
// the distribution and histogram of the whole run, the merged timeline, the samples in
// time order and the per-request rows merged from the shards.

#include <cmath>
#include <tuple>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/run/results.h"
#include "core/loadtest/run/virtual_user.h"
#include "core/loadtest/stats.h"

namespace corvanite {
namespace {

// Sets just the four figures the limits are held against, in the order the limits have in
// LoadThresholds; everything else keeps its default.
LoadTotals totals_with(double p95, double p99, double error_rate, double rps) {
  LoadTotals totals;
  totals.latency.p95_ms = p95;
  totals.latency.p99_ms = p99;
  totals.error_rate_pct = error_rate;
  totals.rps = rps;
  return totals;
}

TEST(LoadResultsTest, ThresholdsAreCheckedInOrderAndNotANumberFails) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string what;
    LoadThresholds limits;
    LoadTotals totals;
    std::vector<LoadThresholdResult> expected;
  };
  // An unset limit gives no row, and the rows keep the order p95, p99, error rate, rate. The first
  // three are upper limits and the last a lower one, and a value exactly on its limit passes: a
  // p95 of 10 against 10 is fine, 10.01 is not.
  const std::vector<Case> cases = {
      {"none set", {}, totals_with(1, 2, 3, 4), {}},
      {"only min_rps", {std::nullopt, std::nullopt, std::nullopt, 100.0}, totals_with(1, 2, 3, 99.5),
       {{"Requests / s", 100, 99.5, false}}},
      {"all, on the limits", {10.0, 20.0, 1.0, 50.0}, totals_with(10, 20, 1, 50),
       {{"p95 latency (ms)", 10, 10, true},
        {"p99 latency (ms)", 20, 20, true},
        {"Error rate (%)", 1, 1, true},
        {"Requests / s", 50, 50, true}}},
      {"over and under", {10.0, 20.0, 1.0, 50.0}, totals_with(10.01, 19, 1.5, 49.99),
       {{"p95 latency (ms)", 10, 10.01, false},
        {"p99 latency (ms)", 20, 19, true},
        {"Error rate (%)", 1, 1.5, false},
        {"Requests / s", 50, 49.99, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load_threshold_results(c.limits, c.totals), c.expected);
  }
  // The first limit is not a number, and so is the measured rate for the second. This stands
  // outside the table because NaN is unequal even to itself, so such rows could not be compared
  // with ==; the verdicts are checked instead.
  const auto not_a_number = load_threshold_results({nan, std::nullopt, std::nullopt, 1.0}, totals_with(1, 1, 1, nan));
  // ASSERT, because the next lines index both rows.
  ASSERT_EQ(not_a_number.size(), 2u);
  EXPECT_FALSE(not_a_number[0].passed);
  EXPECT_FALSE(not_a_number[1].passed);
}

// Builds points that differ in time and rate alone, the two fields the rate warning cases below
// vary.
std::vector<LoadTestPoint> points_at(std::vector<std::pair<std::uint32_t, double>> t_and_rps) {
  std::vector<LoadTestPoint> out;
  for (const auto& [t, rps] : t_and_rps) {
    LoadTestPoint p;
    p.t_ms = t;
    p.rps = rps;
    out.push_back(p);
  }
  return out;
}

TEST(LoadResultsTest, RateWarningOnlyForCompletedRpsRunsBelowNinetyPercent) {
  LoadProfile rps;
  rps.kind = LoadProfileKind::Rps;
  rps.rps = 1000;
  rps.vus = 50;
  rps.ramp_up_ms = 1000;
  // Same numbers as the rps profile with another kind, so a missing warning can only be due to the
  // kind.
  LoadProfile fixed = rps;
  fixed.kind = LoadProfileKind::Fixed;
  // The points up to ramp-up + 500 ms do not count.
  const auto slow = points_at({{500, 10}, {1500, 10}, {1750, 800}, {2000, 900}});
  // Averages exactly 90 % of the 1000 req/s target, which must not warn.
  const auto enough = points_at({{1750, 900}, {2000, 900}});
  struct Case {
    std::string what;
    LoadProfile profile;
    LoadTestStatus status;
    std::vector<LoadTestPoint> timeline;
    std::optional<std::string> expected;
  };
  // Each row after the first takes away one condition for the warning. In the last one the cut
  // leaves nothing to average, which gives no warning and not a rate of 0.
  const std::vector<Case> cases = {
      {"850 of 1000", rps, LoadTestStatus::Completed, slow,
       "Reached about 850 of the 1000 req/s target: the server is too slow for 50 VUs. Add VUs or lower the rate."},
      {"900 is enough", rps, LoadTestStatus::Completed, enough, std::nullopt},
      {"cancelled", rps, LoadTestStatus::Cancelled, slow, std::nullopt},
      {"a fixed run with a cap", fixed, LoadTestStatus::Completed, slow, std::nullopt},
      {"no point after the ramp-up", rps, LoadTestStatus::Completed, points_at({{1500, 1}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load_rate_warning(c.profile, c.status, c.timeline), c.expected);
  }
}

TEST(LoadResultsTest, EqualLatenciesGiveOneValueFromZeroToHundredAndBucketZero) {
  HdrHistogram latency = new_latency_histogram(3);
  // The second argument is a count: 500 requests of 1234 µs each.
  latency.record(1234, 500);
  const auto distribution = load_distribution(latency);
  // ASSERT guards the fixed index below; entry 8 of the 17 is the 97.5th percentile.
  ASSERT_EQ(distribution.size(), 17u);
  EXPECT_EQ(distribution.front().percentile, 0);
  EXPECT_EQ(distribution[8].percentile, 97.5);
  EXPECT_EQ(distribution.back().percentile, 100);
  // 1234 µs is shown as 1.23 ms, rounded to two decimals, at every percentile including 0 and 100.
  for (const auto& point : distribution) EXPECT_EQ(point.ms, 1.23) << point.percentile;
  const auto buckets = load_histogram_buckets(latency);
  ASSERT_EQ(buckets.size(), 40u);
  EXPECT_EQ(buckets[0].from_ms, 1.23);
  EXPECT_EQ(buckets[0].count, 500u);
  for (std::size_t i = 1; i < buckets.size(); ++i) EXPECT_EQ(buckets[i].count, 0u) << i;
  // Width 1 µs at least: bucket i starts i µs later.
  EXPECT_EQ(buckets[39].to_ms, std::round(1274.0 / 10) / 100);

  // Nothing recorded gives empty lists, not 17 points or 40 buckets of zeros.
  const HdrHistogram empty = new_latency_histogram(3);
  EXPECT_TRUE(load_distribution(empty).empty());
  EXPECT_TRUE(load_histogram_buckets(empty).empty());
}

TEST(LoadResultsTest, ValuesAboveTheBulkLandInTheLastBucketAndCountsAddUp) {
  HdrHistogram latency = new_latency_histogram(3);
  // A thousand values, one per microsecond from 1000 to 1999, form the bulk.
  for (std::uint64_t v = 1000; v < 2000; ++v) latency.record(v);
  // If the buckets reached up to this value, each would be over 22 ms wide and the whole bulk
  // would fall into the first.
  latency.record(900'000);  // beyond the 99.9th percentile
  const auto buckets = load_histogram_buckets(latency);
  ASSERT_EQ(buckets.size(), 40u);
  std::uint64_t sum = 0;
  for (const auto& b : buckets) sum += b.count;
  // No value may be lost at the edges: the outlier is counted in the last bucket although it lies
  // far above it, so the sum is the full 1001.
  EXPECT_EQ(sum, latency.total_count());
  EXPECT_GE(buckets.back().count, 1u);
  EXPECT_EQ(buckets.front().from_ms, 1.0);
}

TEST(LoadResultsTest, LongTimelinesAreMergedIntoAtMostTwelveHundredPoints) {
  // Each field follows its index in a simple way so that the merged values can be worked out by
  // hand. The NaN at index 1 can be switched off for the case that compares whole timelines, where
  // it would be unequal to itself.
  auto timeline = [](std::size_t n, bool nan_second_p99 = true) {
    std::vector<LoadTestPoint> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      out[i].t_ms = static_cast<std::uint32_t>(250 * (i + 1));
      out[i].active_vus = static_cast<std::uint32_t>(i % 7);
      out[i].target_vus = 5;
      out[i].rps = static_cast<double>(i);
      out[i].p99_ms = nan_second_p99 && i == 1 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i);
      out[i].max_ms = static_cast<double>(2 * i);
      out[i].mean_ms = 0.005 * static_cast<double>(i % 2);
    }
    return out;
  };
  // 1200 points are exactly the limit and come back unchanged.
  const auto short_one = timeline(1200, false);
  EXPECT_EQ(merge_load_timeline(short_one), short_one);

  // One point too many makes groups of two: 600 pairs and a last point on its own, 601 in all.
  const auto merged = merge_load_timeline(timeline(1201));
  ASSERT_EQ(merged.size(), 601u);
  // A merged point carries the time of the last point in its group (500, not 250), the mean of the
  // rates ((0 + 1) / 2 = 0.5) and the largest max_ms (2).
  EXPECT_EQ(merged[0].t_ms, 500u);
  EXPECT_EQ(merged[0].rps, 0.5);
  EXPECT_EQ(merged[0].p99_ms, 0);  // the NaN is passed over
  EXPECT_EQ(merged[0].max_ms, 2);
  EXPECT_EQ(merged[0].mean_ms, 0.0);  // round(100 × 0.005 / 2) / 100 = round(0.25) / 100
  // The group of one keeps its own time and rate.
  EXPECT_EQ(merged.back().t_ms, 250u * 1201);
  EXPECT_EQ(merged.back().rps, 1200);

  // 36000 / 1200 = 30 points per group. The mean rate of indices 0 to 29 is 14.5. active_vus is
  // the group's largest value, 6; the last point of the group has 29 % 7 = 1.
  const auto long_one = merge_load_timeline(timeline(36000));
  ASSERT_EQ(long_one.size(), 1200u);
  EXPECT_EQ(long_one[0].t_ms, 250u * 30);
  EXPECT_EQ(long_one[0].active_vus, 6u);
  EXPECT_EQ(long_one[0].target_vus, 5u);
  EXPECT_EQ(long_one[0].rps, 14.5);
}

TEST(LoadResultsTest, SamplesAreTakenOutSortedByTimeKeepingTheOrderOfEqualTimes) {
  LoadRunShared run;
  // Three samples share the time 10 and are added in the order a1, a2, a3 with another between
  // them; a sort that is not stable could swap them.
  for (const auto& [t, name] : std::vector<std::pair<std::uint32_t, std::string>>{
           {30, "c"}, {10, "a1"}, {20, "b"}, {10, "a2"}, {10, "a3"}}) {
    LoadSample sample;
    sample.t_ms = t;
    sample.request = name;
    run.samples.push_back(sample);
  }
  const auto samples = take_load_samples(run);
  std::vector<std::string> order;
  for (const auto& s : samples) order.push_back(s.request);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "a3", "b", "c"}));
  // The samples are moved out of the shared run, so a second call would find none.
  EXPECT_TRUE(run.samples.empty());
}

TEST(LoadResultsTest, PerRequestRowsMergeEveryShardAndShowTheMaskedUrl) {
  LoadRunShared run;
  // The first request has a display URL with the key masked, the second an empty one. The rows
  // must show the former, and fall back to the plain URL for the latter.
  for (const auto& [name, url, display] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"key", "http://h/a?k=secret", "http://h/a?k=********"}, {"idle", "http://h/b", ""}}) {
    LoadRequestTemplate request;
    request.name = name;
    request.method = "GET";
    request.url = url;
    request.display_url = display;
    run.requests.push_back(request);
  }
  // Every shard has a slot for each of the two requests, as results are recorded by request index.
  for (int i = 0; i < 2; ++i) run.shards.push_back(new_load_stats_shard(2));
  // Request 0 gets one result in the first shard and two in the second, one of each outcome. The
  // 500 counts as failed and the timeout as an error, and all three count as requests.
  record_load_result(*run.shards[0], 0, 1000, LoadOutcome::ok(200));
  record_load_result(*run.shards[1], 0, 3000, LoadOutcome::failed(500));
  record_load_result(*run.shards[1], 0, 2000, LoadOutcome::error("Timeout"));
  const auto rows = load_per_request_rows(run);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].url, "http://h/a?k=********");
  EXPECT_EQ(rows[0].requests, 3u);
  EXPECT_EQ(rows[0].failed, 1u);
  EXPECT_EQ(rows[0].errors, 1u);
  // The rows keep 2 significant figures: the largest value stands for its whole range.
  HdrHistogram two_figures = new_latency_histogram(2);
  two_figures.record(3000);
  EXPECT_EQ(rows[0].max_ms, micros_to_ms(static_cast<double>(two_figures.max())));
  EXPECT_GT(rows[0].max_ms, 3.0);
  // A request that was never sent still has its row, with zeros throughout.
  EXPECT_EQ(rows[1], (LoadTargetStats{"idle", "GET", "http://h/b", 0, 0, 0, 0, 0, 0, 0, 0}));
}

//! A measured run of `requests` templates whose users have stopped, nothing drained yet.
LoadRunMeasured measured_run(std::size_t requests) {
  LoadRunMeasured measured;
  measured.run = std::make_shared<LoadRunShared>();
  for (std::size_t i = 0; i < requests; ++i) {
    LoadRequestTemplate request;
    request.name = "r" + std::to_string(i);
    request.method = "GET";
    request.url = "http://h/" + std::to_string(i);
    measured.run->requests.push_back(request);
  }
  // Sized to the number of templates, so that each request index has its slot.
  measured.run->shards.push_back(new_load_stats_shard(requests));
  // Dated two seconds back so that the run has a known least length without the test having to
  // wait.
  measured.started = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  measured.last_point_at = std::chrono::steady_clock::now();
  measured.warnings = {"from the start", "from the loop"};
  return measured;
}

TEST(LoadReportTest, RunWithoutRequestsEndsInAReportWithTheFinalPointSent) {
  LoadProfile profile;
  profile.kind = LoadProfileKind::Rps;
  profile.rps = 100;
  profile.vus = 5;
  profile.duration_ms = 2000;
  LoadTestConfig config;
  config.profile = profile;
  // Dereferenced straight away, as this profile is expected to give a plan.
  const LoadPlan plan = *build_load_plan(profile);
  std::vector<LoadTestEvent> sent;
  const LoadRunTexts texts{"run-1", "Nightly", "GET http://h/0", "HTTP/1.1", "2026-12-28T10:00:00+00:00"};
  // The sink keeps what it is sent, so the checks can see that building the report emits exactly
  // one event, the last tick.
  const LoadTestReport report = build_load_report(measured_run(1), texts, config, plan, [&](const LoadTestEvent& e) {
    sent.push_back(e);
    return true;
  });
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<LoadTestTickEvent>(sent[0]));
  // All users have stopped by then, so the final point aims for none.
  EXPECT_EQ(std::get<LoadTestTickEvent>(sent[0]).point.target_vus, 0u);
  ASSERT_EQ(report.timeline.size(), 1u);
  // At least, not exactly: the clock has moved on since measured_run took its start time.
  EXPECT_GE(report.totals.elapsed_ms, 2000);
  EXPECT_EQ(report.totals.requests, 0u);
  EXPECT_TRUE(report.distribution.empty());
  EXPECT_TRUE(report.histogram.empty());
  EXPECT_TRUE(report.thresholds.empty());
  // With no limits set there is nothing to fail, so even a run without requests passes.
  EXPECT_TRUE(report.passed);
  // The rate warning (a completed rps run far below its rate), then the empty run's.
  EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                 "from the start", "from the loop",
                                 "Reached about 0 of the 100 req/s target: the server is too slow for 5 VUs. Add VUs "
                                 "or lower the rate.",
                                 "No request finished during the test."}));
  ASSERT_EQ(report.per_request.size(), 1u);
  EXPECT_EQ(report.per_request[0], (LoadTargetStats{"r0", "GET", "http://h/0", 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(report.run_id, "run-1");
  EXPECT_EQ(report.name, "Nightly");
  EXPECT_EQ(report.profile_label, profile_label(plan));
  EXPECT_EQ(report.started_at, "2026-12-28T10:00:00+00:00");
  // The finish time is taken from the clock, so just its UTC ending can be checked.
  EXPECT_TRUE(report.finished_at.ends_with("+00:00")) << report.finished_at;
  EXPECT_EQ(report.config, config);
}

TEST(LoadReportTest, WhatTheShardsStillHoldIsInTheTotalsDistributionAndRows) {
  LoadRunMeasured measured = measured_run(2);
  // Ten results for request 1 that lie in the shard alone; the report has to collect them itself
  // before it computes anything.
  for (int i = 0; i < 10; ++i) record_load_result(*measured.run->shards[0], 1, 1234, LoadOutcome::ok(200));
  LoadProfile profile;
  profile.kind = LoadProfileKind::Fixed;
  profile.vus = 1;
  profile.duration_ms = 1000;
  LoadTestConfig config;
  config.profile = profile;
  // Below the measured 1.23 ms, so the single threshold row fails and takes the report's verdict
  // with it.
  config.thresholds.p95_ms = 1.0;
  // Returning false from the sink must not cut the report short: the checks below still expect all
  // of its parts.
  const auto ignore = [](const LoadTestEvent&) { return false; };
  const LoadTestReport report = build_load_report(std::move(measured), {}, config, *build_load_plan(profile), ignore);
  EXPECT_EQ(report.totals.requests, 10u);
  ASSERT_EQ(report.distribution.size(), 17u);
  EXPECT_EQ(report.distribution[3].ms, 1.23);
  EXPECT_EQ(report.histogram.at(0).count, 10u);
  EXPECT_EQ(report.per_request.at(1).requests, 10u);
  EXPECT_EQ(report.per_request.at(0).requests, 0u);
  ASSERT_EQ(report.thresholds.size(), 1u);
  EXPECT_FALSE(report.thresholds[0].passed);
  EXPECT_FALSE(report.passed);
  // Nothing is added this time: the run is not of the rps kind, and requests did finish.
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"from the start", "from the loop"}));
}

}  // namespace
}  // namespace corvanite
