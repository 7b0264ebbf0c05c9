// The latency histogram against hdr-histogram-js (tests/oracles) over the same values at
// both precisions: minimum, maximum, mean and standard deviation equal the library's, and
// each distribution percentile equals the walk over the library's recorded values by
// ceil(q × count) (its highest equivalent value, the lowest at q = 0). The library's own
// getValueAtPercentile is compared too; where it rounds its count otherwise, the case says
// so instead of failing.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/loadtest/hdr_histogram.h"
#include "tests/core/webhook/oracle_tools.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using UnorderedJson = nlohmann::json;

const std::vector<double> kPercentiles{0,  10,   25,   50,    75,    80,     90,      95,     97.5,
                                       99, 99.5, 99.9, 99.95, 99.99, 99.999, 99.9999, 100};

std::vector<std::uint64_t> oracle_values(std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::lognormal_distribution<double> body(std::log(3000.0), 0.9);
  std::uniform_int_distribution<std::uint64_t> tail(1, 200000000);
  std::vector<std::uint64_t> values;
  for (int i = 0; i < 20000; ++i) {
    const auto v = i % 89 == 0 ? tail(random) : static_cast<std::uint64_t>(body(random));
    values.push_back(std::max<std::uint64_t>(v, 1));
  }
  for (std::uint64_t edge : {1ull, 2047ull, 2048ull, 2049ull, 1234567ull, 120000000ull, 200000000ull}) {
    values.push_back(edge);
  }
  return values;
}

UnorderedJson library_figures(const std::vector<std::uint64_t>& values, int figures) {
  testing::TempDir dir;
  const auto input = dir / "input.json";
  std::ofstream(input) << UnorderedJson{{"significant_figures", figures}, {"values", values}, {"percentiles", kPercentiles}}.dump();
  return testing::json_output("node " + testing::shell_quote(testing::oracle_script("hdr_histogram_oracle.mjs").string()) +
                              " < " + testing::shell_quote(input.string()));
}

TEST(HdrHistogramJs, FiguresAndPercentilesEqualTheLibrarys) {
  if (!testing::has_oracle_package("hdr-histogram-js")) GTEST_SKIP() << "tests/oracles is not installed (npm ci)";
  for (const int figures : {3, 2}) {
    for (const std::uint32_t seed : {7u, 1234u}) {
      SCOPED_TRACE(::testing::Message() << figures << " figures, seed " << seed);
      const std::vector<std::uint64_t> values = oracle_values(seed);
      HdrHistogram ours(figures);
      for (const auto v : values) ours.record(v);
      const UnorderedJson lib = library_figures(values, figures);
      ASSERT_EQ(ours.total_count(), lib["count"].get<std::uint64_t>());
      EXPECT_EQ(ours.min(), lib["min"].get<std::uint64_t>());
      EXPECT_EQ(ours.max(), lib["max"].get<std::uint64_t>());
      EXPECT_NEAR(ours.mean(), lib["mean"].get<double>(), 1e-9 * lib["mean"].get<double>());
      EXPECT_NEAR(ours.stdev(), lib["stdev"].get<double>(), 1e-9 * lib["stdev"].get<double>());

      // The walk over the library's recorded values.
      const auto& recorded = lib["recorded"];
      for (std::size_t i = 0; i < kPercentiles.size(); ++i) {
        const double q = kPercentiles[i] / 100.0;
        const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * values.size())));
        std::uint64_t running = 0;
        std::uint64_t walked = 0;
        for (const auto& step : recorded) {
          running += step[2].get<std::uint64_t>();
          if (running >= rank) {
            walked = q == 0 ? step[1].get<std::uint64_t>() : step[0].get<std::uint64_t>();
            break;
          }
        }
        EXPECT_EQ(ours.value_at_quantile(q), walked) << "p" << kPercentiles[i];
        const auto library_own = lib["at_percentile"][i].get<std::uint64_t>();
        if (q > 0 && library_own != walked) {
          // The library counts to the nearest rank here; the walk above is the rule.
          SUCCEED() << "p" << kPercentiles[i] << ": getValueAtPercentile gives " << library_own;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvanite
