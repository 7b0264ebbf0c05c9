// Fault rolls: the policy's gate, the URL filter, the dice and their order, the delays
// and their distributions. Seeded rolls are checked against an independent working of
// the same rules (chaos_roll_oracle.py), the spread of normal delays with python3's
// statistics module.

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/chaos/fault_roll.h"
#include "core/reader/record_reader.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

//! A plan with only what `set` gives it.
template <class F>
ChaosPlan planned(F set) {
  ChaosPlan plan;
  set(plan);
  return plan;
}

using Json = nlohmann::json;

//! Counts the draws of a seeded generator.
class CountingChaosRandom final : public ChaosRandom {
 public:
  explicit CountingChaosRandom(std::uint64_t seed) : inner_(seed) {}
  std::uint64_t next_u64() override {
    ++draws;
    return inner_.next_u64();
  }
  std::size_t draws = 0;

 private:
  SeededChaosRandom inner_;
};

ChaosPolicy enabled_policy() {
  ChaosPolicy policy;
  policy.enabled = true;
  return policy;
}

TEST(ChaosUrlFilter, PatternsAreTrimmedLoweredPiecesBetweenCommasAndLineFeeds) {
  EXPECT_EQ(chaos_url_patterns(" api ,\r\n*.json "), (std::vector<std::string>{"api", "*.json"}));
  EXPECT_EQ(chaos_url_patterns(" , \n,\r\n"), std::vector<std::string>{});
  EXPECT_EQ(chaos_url_patterns("USERS,\u00a0Éx\u2003"), (std::vector<std::string>{"users", "Éx"}));
}

TEST(ChaosUrlFilter, SubstringsAndAnchoredWildcards) {
  struct Case {
    std::string_view filter;
    std::string_view url;
    bool passes;
  };
  constexpr std::string_view kUsers = "http://127.0.0.1:8081/api/Users/7";
  const Case cases[] = {
      {"", kUsers, true},
      {" ,\n , \r\n", kUsers, true},
      {"USERS", kUsers, true},
      {"/users/*", kUsers, false},  // anchored at the start
      {"*/users/*", kUsers, true},
      {"*/7", kUsers, true},
      {"*/8", kUsers, false},
      {"*", kUsers, true},
      {"orders, */7", kUsers, true},  // the second pattern matches
      {"orders\n/api", kUsers, true},
      {"orders\n*.json", kUsers, false},
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "xab", false},
      {"a*b", "abx", false},
      {"ab*b", "ab", false},
      {"ab*b", "abb", true},
      {"a**b", "ab", true},
      {"*.json", "http://h/data.JSON", true},
      {"*.json", "http://h/data.json?x=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " on " + std::string(c.url));
    EXPECT_EQ(chaos_url_passes(c.filter, c.url), c.passes);
    ChaosPolicy policy = enabled_policy();
    policy.url_filter = c.filter;
    policy.corrupt.probability = 100;
    SeededChaosRandom random(1);
    EXPECT_EQ(roll_chaos_faults(policy, ChaosSource::Mock, c.url, random).has_value(), c.passes);
  }
}

TEST(ChaosRoll, TheGateAndTheOrderOfTheDice) {
  struct Case {
    std::string_view name;
    void (*change)(ChaosPolicy&);
    ChaosSource target;
    std::optional<ChaosPlan> plan;
  };
  auto all = [](ChaosPolicy& p) {
    p.latency = {100, 800, 800, LatencyDistribution::Fixed};
    p.error = {100, {429}};
    p.drop = {100, DropMode::Hang, 400000};
    p.corrupt = {100, CorruptMode::Corrupt};
  };
  const Case cases[] = {
      {"chaos off", [](ChaosPolicy& p) {
         p.enabled = false;
         p.corrupt.probability = 100;
       }, ChaosSource::Mock,
       std::nullopt},
      {"a target switched off", [](ChaosPolicy& p) { p.corrupt.probability = 100; }, ChaosSource::Proxy, std::nullopt},
      {"every probability 0", [](ChaosPolicy&) {}, ChaosSource::Mock, std::nullopt},
      {"every probability 100: the drop alone, its hold capped", all, ChaosSource::Mock,
       planned([](ChaosPlan& p) { p.drop = DropMode::Hang; p.hang_ms = 300000; })},
      {"no drop: error and latency, never corruption with an error",
       [](ChaosPolicy& p) {
         p.latency = {100, 800, 800, LatencyDistribution::Fixed};
         p.error = {100, {429}};
         p.corrupt = {100, CorruptMode::Corrupt};
       },
       ChaosSource::Mock, planned([](ChaosPlan& p) { p.latency_ms = 800; p.error_status = 429; })},
      {"corruption alone", [](ChaosPolicy& p) { p.corrupt = {100, CorruptMode::Truncate}; }, ChaosSource::Mock,
       planned([](ChaosPlan& p) { p.corrupt = CorruptMode::Truncate; })},
      {"outbound when selected",
       [](ChaosPolicy& p) {
         p.targets.outbound = true;
         p.drop = {100, DropMode::Reset, 30000};
       },
       ChaosSource::Outbound, planned([](ChaosPlan& p) { p.drop = DropMode::Reset; p.hang_ms = 30000; })},
      {"a fixed delay is min_ms as stored, capped",
       [](ChaosPolicy& p) { p.latency = {100, 200000, 10, LatencyDistribution::Fixed}; }, ChaosSource::Mock,
       planned([](ChaosPlan& p) { p.latency_ms = 120000; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChaosPolicy policy = enabled_policy();
    c.change(policy);
    CountingChaosRandom random(7);
    EXPECT_EQ(roll_chaos_faults(policy, c.target, "http://127.0.0.1/x", random), c.plan);
    // Probabilities of 0 and 100, fixed delays and single statuses draw nothing.
    EXPECT_EQ(random.draws, 0u);
  }
}

TEST(ChaosRoll, EqualEndsGiveTheirValueWithoutADraw) {
  for (auto distribution : {LatencyDistribution::Fixed, LatencyDistribution::Uniform, LatencyDistribution::Normal}) {
    CountingChaosRandom random(3);
    EXPECT_EQ(draw_latency_ms({100, 800, 800, distribution}, random), 800u);
    EXPECT_EQ(random.draws, 0u);
  }
}

//! The plan as the oracle prints it.
Json plan_json(const std::optional<ChaosPlan>& plan) {
  if (!plan) return nullptr;
  auto optional = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  return {{"latency_ms", optional(plan->latency_ms)},
          {"error_status", optional(plan->error_status)},
          {"drop", plan->drop ? Json(std::string(kDropModeNames[static_cast<std::size_t>(*plan->drop)])) : Json(nullptr)},
          {"hang_ms", plan->hang_ms},
          {"corrupt",
           plan->corrupt ? Json(std::string(kCorruptModeNames[static_cast<std::size_t>(*plan->corrupt)])) : Json(nullptr)}};
}

std::vector<Json> oracle_plans(const testing::TempDir& dir, std::uint64_t seed, const ChaosPolicy& policy,
                               std::string_view target, std::string_view url, int rolls) {
  const Json input = {{"seed", seed},
                      {"policy", Json::parse(chaos_policy_json(policy))},
                      {"target", target},
                      {"url", url},
                      {"rolls", rolls}};
  const auto path = dir / "roll.json";
  std::ofstream(path) << input.dump();
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/core/chaos/chaos_roll_oracle.py";
  const std::string out =
      testing::shell_output("python3 " + testing::shell_quote(script) + " < " + testing::shell_quote(path.string()));
  std::vector<Json> plans;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    plans.push_back(Json::parse(out.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return plans;
}

TEST(ChaosRoll, SeededRollsAreTheOraclesRolls) {
  struct Case {
    std::string_view name;
    std::uint64_t seed;
    void (*change)(ChaosPolicy&);
    ChaosSource target;
    std::string_view url;
  };
  auto mixed = [](ChaosPolicy& p) {
    p.latency = {50, 100, 900, LatencyDistribution::Uniform};
    p.error = {30, {500, 502, 503}};
    p.drop = {10, DropMode::Hang, 15000};
    p.corrupt = {20, CorruptMode::Corrupt};
  };
  auto jittery = [](ChaosPolicy& p) {
    p.targets.proxy = true;
    p.latency = {70, 0, 600, LatencyDistribution::Normal};
    p.error = {15, {429}};
    p.corrupt = {40, CorruptMode::Truncate};
    p.url_filter = "*/users/*, *.json";
  };
  const Case cases[] = {
      {"mixed faults, seed 1", 1, mixed, ChaosSource::Mock, "http://127.0.0.1:8081/a"},
      {"mixed faults, seed 42", 42, mixed, ChaosSource::Mock, "http://127.0.0.1:8081/a"},
      {"mixed faults, a large seed", 0x8000000000000005ull, mixed, ChaosSource::Mock, "http://127.0.0.1:8081/a"},
      {"normal delays through the filter", 9, jittery, ChaosSource::Proxy, "http://h/api/Users/7"},
      {"the filter refuses", 9, jittery, ChaosSource::Proxy, "http://h/api/orders"},
      {"the target is off", 9, jittery, ChaosSource::Outbound, "http://h/api/Users/7"},
  };
  constexpr int kRolls = 400;
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChaosPolicy policy = enabled_policy();
    c.change(policy);
    SeededChaosRandom random(c.seed);
    std::vector<Json> ours;
    for (int i = 0; i < kRolls; ++i) ours.push_back(plan_json(roll_chaos_faults(policy, c.target, c.url, random)));
    const auto expected =
        oracle_plans(dir, c.seed, policy, kChaosSourceNames[static_cast<std::size_t>(c.target)], c.url, kRolls);
    ASSERT_EQ(expected.size(), ours.size());
    for (int i = 0; i < kRolls; ++i) ASSERT_EQ(ours[i], expected[i]) << "roll " << i;
    // The same seed rolls the same again.
    SeededChaosRandom again(c.seed);
    for (int i = 0; i < kRolls; ++i) ASSERT_EQ(plan_json(roll_chaos_faults(policy, c.target, c.url, again)), ours[i]);
  }
  // Different seeds roll differently.
  ChaosPolicy policy = enabled_policy();
  mixed(policy);
  SeededChaosRandom one(1);
  SeededChaosRandom other(2);
  int differ = 0;
  for (int i = 0; i < 100; ++i) {
    differ += roll_chaos_faults(policy, ChaosSource::Mock, "u", one) !=
              roll_chaos_faults(policy, ChaosSource::Mock, "u", other);
  }
  EXPECT_GT(differ, 10);
}

TEST(ChaosRoll, ErrorStatusesAreDrawnEvenly) {
  ChaosPolicy policy = enabled_policy();
  policy.error = {100, {500, 502}};
  SeededChaosRandom random(11);
  std::map<std::uint16_t, int> seen;
  constexpr int kRolls = 10000;
  for (int i = 0; i < kRolls; ++i) ++seen[roll_chaos_faults(policy, ChaosSource::Mock, "u", random)->error_status.value()];
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[500], kRolls / 2, kRolls / 20);
  EXPECT_NEAR(seen[502], kRolls / 2, kRolls / 20);
}

TEST(ChaosRoll, UniformDelaysCoverTheirEndsAndNoMore) {
  std::array<int, 4> seen{};
  for (int i = 0; i < 4000; ++i) {
    const auto ms = draw_latency_ms({100, 3, 0, LatencyDistribution::Uniform}, thread_chaos_random());
    ASSERT_LE(ms, 3u);
    ++seen[ms];
  }
  for (int count : seen) EXPECT_GT(count, 800);
}

TEST(ChaosRoll, NormalDelaysCentreOnTheRangeWithASixthOfItAsDeviation) {
  constexpr int kDraws = 100000;
  testing::TempDir dir;
  const auto path = dir / "delays.txt";
  {
    std::ofstream out(path);
    for (int i = 0; i < kDraws; ++i) {
      const auto ms = draw_latency_ms({100, 0, 600, LatencyDistribution::Normal}, thread_chaos_random());
      ASSERT_LE(ms, 600u);
      out << ms << '\n';
    }
  }
  const std::string stats = testing::shell_output(
      "python3 -c 'import statistics, sys; d = [int(x) for x in open(sys.argv[1])]; "
      "print(len(d), min(d), max(d), statistics.fmean(d), statistics.pstdev(d))' " +
      testing::shell_quote(path.string()));
  std::istringstream in(stats);
  int count = 0;
  int low = -1;
  int high = -1;
  double mean = 0;
  double deviation = 0;
  in >> count >> low >> high >> mean >> deviation;
  EXPECT_EQ(count, kDraws);
  EXPECT_GE(low, 0);
  EXPECT_LE(high, 600);
  EXPECT_NEAR(mean, 300.0, 3.0);
  // Clamping at three deviations trims a little: about 99.7.
  EXPECT_NEAR(deviation, 100.0, 2.0);
}

}  // namespace
}  // namespace corvanite
