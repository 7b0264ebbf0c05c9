// The latency histogram against exact order statistics computed by python3 over the same
// values: every quantile is the equivalence range of the value of rank ceil(q × n), at
// most 0.1 % above it and exact below 2048 µs; minimum, maximum, mean and standard
// deviation within the stated precision. Then its layout, saturation, merge, reset and
// iteration.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/loadtest/hdr_histogram.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

//! The percentiles of a run's distribution, as quantiles.
const std::vector<double> kDistributionPercentiles{0,    10,   25,    50,    75,     80,      90,  95, 97.5,
                                                   99,   99.5, 99.9,  99.95, 99.99,  99.999,  99.9999, 100};

//! Latencies as a load test sees them: mostly a few milliseconds, a long tail up to
//! seconds, timeouts beyond the histogram's range, and the values at its edges.
std::vector<std::uint64_t> latency_set(std::uint32_t seed, std::size_t n) {
  std::mt19937_64 random(seed);
  std::lognormal_distribution<double> body(std::log(3000.0), 0.8);
  std::uniform_int_distribution<std::uint64_t> tail(1, 200000000);
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(i % 97 == 0 ? tail(random) : static_cast<std::uint64_t>(body(random)));
  }
  for (std::uint64_t edge : {0ull, 1ull, 2047ull, 2048ull, 2049ull, 1234567ull, 120000000ull, 200000000ull}) {
    out.push_back(edge);
  }
  return out;
}

struct ExactFigures {
  std::vector<std::uint64_t> at;  //!< per quantile of `quantiles`
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  double mean = 0;
  double stdev = 0;
  double rms = 0;
};

ExactFigures exact_figures(const std::vector<std::uint64_t>& values, const std::vector<double>& quantiles) {
  testing::TempDir dir;
  {
    std::ofstream out(dir / "values.txt");
    for (auto v : values) out << v << '\n';
  }
  std::string list;
  for (double q : quantiles) list += (list.empty() ? "" : ",") + fmt::format("{}", q);
  const auto json = nlohmann::json::parse(testing::shell_output(
      "/usr/bin/python3 " + testing::shell_quote(CORVANITE_SOURCE_DIR "/tests/core/loadtest/latency_order_statistics.py") +
      " " + testing::shell_quote((dir / "values.txt").string()) + " " + list));
  return {json.at("at").get<std::vector<std::uint64_t>>(), json.at("min"), json.at("max"), json.at("mean"),
          json.at("stdev"), json.at("rms")};
}

TEST(HdrHistogramOracle, FiguresMatchTheExactOrderStatisticsWithinThePrecision) {
  std::vector<double> quantiles;
  for (double p : kDistributionPercentiles) quantiles.push_back(p / 100);
  quantiles.push_back(1.5);  // above 1: taken as 1
  for (std::uint32_t seed : {1u, 7u, 2026u}) {
    const auto values = latency_set(seed, seed == 1 ? 50 : 20000);
    HdrHistogram h(3);
    for (auto v : values) h.record(v);
    const ExactFigures exact = exact_figures(values, quantiles);
    SCOPED_TRACE(fmt::format("seed {}", seed));
    ASSERT_EQ(h.total_count(), values.size());
    for (std::size_t i = 0; i < quantiles.size(); ++i) {
      const double q = quantiles[i];
      const std::uint64_t x = exact.at[i];
      const std::uint64_t ours = h.value_at_quantile(q);
      SCOPED_TRACE(fmt::format("q {} exact {} ours {}", q, x, ours));
      EXPECT_EQ(ours, q == 0 ? h.lowest_equivalent(x) : h.highest_equivalent(x));
      EXPECT_LE(h.lowest_equivalent(ours), x);
      EXPECT_LE(static_cast<double>(ours > x ? ours - x : x - ours), static_cast<double>(x) * 0.001);
      if (x < 2048) {
        EXPECT_EQ(ours, x);
      }
    }
    EXPECT_EQ(h.min(), h.lowest_equivalent(exact.min));
    EXPECT_EQ(h.max(), h.highest_equivalent(exact.max));
    // Each value stands for its range's middle, at most 0.1 % away from it.
    EXPECT_NEAR(h.mean(), exact.mean, exact.mean * 0.001);
    EXPECT_NEAR(h.stdev(), exact.stdev, exact.rms * 0.001 + 1e-9);
  }
}

TEST(HdrHistogramLayout, ExactBelow2048AndStepsThatDoubleAbove) {
  struct Case {
    int figures;
    std::uint64_t value;
    std::uint64_t lowest;
    std::uint64_t highest;
    std::uint64_t median;
  };
  const std::vector<Case> cases{
      {3, 1, 1, 1, 1},
      {3, 2047, 2047, 2047, 2047},
      {3, 2048, 2048, 2049, 2049},
      {3, 2049, 2048, 2049, 2049},
      {3, 4095, 4094, 4095, 4095},
      {3, 4096, 4096, 4099, 4098},
      {3, 1234567, 1233920, 1234943, 1234432},
      {3, 120000000, 119996416, 120061951, 120029184},
      {2, 255, 255, 255, 255},
      {2, 256, 256, 257, 257},
      {2, 1234, 1232, 1239, 1236},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} figures, {}", c.figures, c.value));
    HdrHistogram h(c.figures);
    EXPECT_EQ(h.lowest_equivalent(c.value), c.lowest);
    EXPECT_EQ(h.highest_equivalent(c.value), c.highest);
    EXPECT_EQ(h.median_equivalent(c.value), c.median);
  }
  // Every value below the single-unit limit is its own range; above it a range is at most
  // 1/1000 (3 figures) or 1/100 (2 figures) of its value.
  HdrHistogram three(3), two(2);
  for (std::uint64_t v = 1; v < 2048; ++v) ASSERT_EQ(three.highest_equivalent(v), three.lowest_equivalent(v)) << v;
  for (std::uint64_t v = 2048; v <= kHdrHighestValue; v = v * 3 / 2 + 1) {
    EXPECT_LE(three.highest_equivalent(v) - three.lowest_equivalent(v) + 1, v / 1000 + 1) << v;
    EXPECT_LE(two.highest_equivalent(v) - two.lowest_equivalent(v) + 1, v / 100 + 1) << v;
  }
  EXPECT_EQ(three.slot_count(), 18432u);
  EXPECT_EQ(two.slot_count(), 2688u);
}

TEST(HdrHistogramRecording, SaturationMergeResetAndIteration) {
  HdrHistogram h(3);
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.value_at_quantile(0.5), 0u);
  EXPECT_EQ(h.min(), 0u);
  EXPECT_EQ(h.max(), 0u);
  EXPECT_EQ(h.mean(), 0.0);
  h.record(0);
  EXPECT_EQ(h.min(), 1u);  // below the lowest value: counted as 1
  h.record(200000000);
  EXPECT_EQ(h.max(), h.highest_equivalent(120000000));
  EXPECT_EQ(h.total_count(), 2u);

  // Merging two halves equals recording everything into one.
  const auto values = latency_set(3, 4000);
  HdrHistogram whole(3), first(3), second(3);
  for (std::size_t i = 0; i < values.size(); ++i) {
    whole.record(values[i]);
    (i % 2 == 0 ? first : second).record(values[i]);
  }
  first.merge(second);
  EXPECT_EQ(first.total_count(), whole.total_count());
  EXPECT_EQ(first.min(), whole.min());
  EXPECT_EQ(first.max(), whole.max());
  EXPECT_EQ(first.mean(), whole.mean());
  for (double p : kDistributionPercentiles) EXPECT_EQ(first.value_at_quantile(p / 100), whole.value_at_quantile(p / 100)) << p;
  HdrHistogram into_empty(3);
  into_empty.merge(whole);
  EXPECT_EQ(into_empty.min(), whole.min());
  EXPECT_EQ(into_empty.max(), whole.max());

  // A coarser histogram merges in value by value.
  HdrHistogram coarse(2), fine(3);
  coarse.record(1234, 3);
  coarse.record(99, 1);
  fine.merge(coarse);
  EXPECT_EQ(fine.total_count(), 4u);
  EXPECT_EQ(fine.min(), 99u);
  EXPECT_EQ(fine.value_at_quantile(1.0), 1232u);  // the coarse range 1232..1239, held exactly

  // A reset histogram records as a new one.
  first.reset();
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(first.max(), 0u);
  first.record(1234, 5);
  EXPECT_EQ(first.total_count(), 5u);
  EXPECT_EQ(first.min(), 1234u);
  EXPECT_EQ(first.max(), 1234u);
  EXPECT_EQ(first.stdev(), 0.0);

  // Iteration: ascending, each value's range, the counts adding up to the total.
  std::uint64_t previous = 0, total = 0;
  whole.for_each_recorded([&](const HdrHistogram::RecordedValue& v) {
    EXPECT_GT(v.lowest, previous);
    EXPECT_LE(v.lowest, v.median);
    EXPECT_LE(v.median, v.highest);
    EXPECT_GT(v.count, 0u);
    previous = v.highest;
    total += v.count;
  });
  EXPECT_EQ(total, whole.total_count());
}

}  // namespace
}  // namespace corvanite
