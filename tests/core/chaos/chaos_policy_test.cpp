// The chaos policy's record: its clamping, its one JSON form (written and read), and the
// six presets built on the default policy.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/chaos/chaos_policy.h"
#include "core/chaos/chaos_presets.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_reader.h"

namespace corvanite {
namespace {

constexpr std::string_view kDefaultPolicyJson =
    R"({"enabled":false,"targets":{"mock":true,"proxy":false,"outbound":false},"url_filter":"",)"
    R"("latency":{"probability":0,"min_ms":500,"max_ms":1500,"distribution":"uniform"},)"
    R"("error":{"probability":0,"statuses":[503]},"drop":{"probability":0,"mode":"reset","hang_ms":30000},)"
    R"("corrupt":{"probability":0,"mode":"truncate"},"preset":null})";

TEST(ChaosPolicy, TheDefaultPolicyIsWrittenCompactInDeclaredOrder) {
  EXPECT_EQ(chaos_policy_json(ChaosPolicy{}), kDefaultPolicyJson);
  ChaosPolicy named;
  named.preset = "garbled";
  EXPECT_NE(chaos_policy_json(named).find(R"("preset":"garbled"})"), std::string::npos);
  // The stored text reads back as the same policy.
  EXPECT_EQ(read_stored_chaos_policy(kDefaultPolicyJson), ChaosPolicy{});
  EXPECT_EQ(read_stored_chaos_policy(chaos_policy_json(named)), named);
}

struct ClampCase {
  std::string_view name;
  void (*change)(ChaosPolicy&);
  void (*expect)(ChaosPolicy&);  //!< applied to a copy of the input: what clamping gives
};

const ClampCase kClampCases[] = {
    {"probabilities above 100 become 100",
     [](ChaosPolicy& p) {
       p.latency.probability = 250;
       p.error.probability = 101;
       p.drop.probability = 255;
       p.corrupt.probability = 100;
     },
     [](ChaosPolicy& p) { p.latency.probability = p.error.probability = p.drop.probability = 100; }},
    {"reversed latency ends swap", [](ChaosPolicy& p) { p.latency.min_ms = 5000; p.latency.max_ms = 100; },
     [](ChaosPolicy& p) { p.latency.min_ms = 100; p.latency.max_ms = 5000; }},
    {"ends are capped before they swap", [](ChaosPolicy& p) { p.latency.min_ms = 200000; p.latency.max_ms = 300; },
     [](ChaosPolicy& p) { p.latency.min_ms = 300; p.latency.max_ms = 120000; }},
    {"both ends capped", [](ChaosPolicy& p) { p.latency.min_ms = 4294967295u; p.latency.max_ms = 130000; },
     [](ChaosPolicy& p) { p.latency.min_ms = 120000; p.latency.max_ms = 120000; }},
    {"statuses outside 400..599 go, runs of equal neighbours shrink",
     [](ChaosPolicy& p) { p.error.statuses = {200, 503, 503, 429, 503}; },
     [](ChaosPolicy& p) { p.error.statuses = {503, 429, 503}; }},
    {"a run joined by a removed code shrinks too", [](ChaosPolicy& p) { p.error.statuses = {500, 302, 500, 599, 600}; },
     [](ChaosPolicy& p) { p.error.statuses = {500, 599}; }},
    {"no statuses become [503]", [](ChaosPolicy& p) { p.error.statuses = {}; },
     [](ChaosPolicy& p) { p.error.statuses = {503}; }},
    {"only redirects become [503]", [](ChaosPolicy& p) { p.error.statuses = {200, 302}; },
     [](ChaosPolicy& p) { p.error.statuses = {503}; }},
    {"hang 0 becomes 100", [](ChaosPolicy& p) { p.drop.hang_ms = 0; }, [](ChaosPolicy& p) { p.drop.hang_ms = 100; }},
    {"hang 400000 becomes 300000", [](ChaosPolicy& p) { p.drop.hang_ms = 400000; },
     [](ChaosPolicy& p) { p.drop.hang_ms = 300000; }},
    {"switches, filter, modes and preset stay",
     [](ChaosPolicy& p) {
       p.enabled = true;
       p.targets = {false, true, true};
       p.url_filter = " API ,\n*.json";
       p.latency.distribution = LatencyDistribution::Normal;
       p.drop.mode = DropMode::Hang;
       p.corrupt.mode = CorruptMode::Corrupt;
       p.preset = "no-such-preset";
     },
     [](ChaosPolicy&) {}},
};

TEST(ChaosPolicy, ClampingKeepsValuesWithinThePolicysBounds) {
  for (const auto& c : kClampCases) {
    SCOPED_TRACE(c.name);
    ChaosPolicy input;
    c.change(input);
    ChaosPolicy expected = input;
    c.expect(expected);
    EXPECT_EQ(clamp_chaos_policy(input), expected);
    EXPECT_EQ(clamp_chaos_policy(expected), expected);  // a clamped policy stays as it is
  }
}

//! The reader's message for a policy text (in the command form), or "ok".
std::string read_message(const nlohmann::json& policy) {
  auto value = reader::parse_for_mode(policy.dump(), reader::ReadMode::Command);
  if (!value) return value.error().message;
  auto read = reader::read_as<ChaosPolicy>(*value, reader::ReadMode::Command);
  return read ? "ok" : read.error().message;
}

TEST(ChaosPolicy, TheReaderNamesWhatItRefuses) {
  const nlohmann::json base = nlohmann::json::parse(kDefaultPolicyJson);
  struct Case {
    std::string_view name;
    void (*change)(nlohmann::json&);
    std::string_view message;
  };
  const Case cases[] = {
      {"unchanged", [](nlohmann::json&) {}, "ok"},
      {"preset absent", [](nlohmann::json& j) { j.erase("preset"); }, "ok"},
      {"unknown keys", [](nlohmann::json& j) {
         j["later"] = {1, 2};
         j["latency"]["jitter"] = true;
       }, "ok"},
      {"url_filter missing", [](nlohmann::json& j) { j.erase("url_filter"); }, "missing field `url_filter`"},
      {"the first missing key in declared order",
       [](nlohmann::json& j) {
         j.erase("corrupt");
         j.erase("targets");
       }, "missing field `targets`"},
      {"a nested key missing", [](nlohmann::json& j) { j["drop"].erase("hang_ms"); }, "missing field `hang_ms`"},
      {"probability 256", [](nlohmann::json& j) { j["latency"]["probability"] = 256; },
       "invalid value: integer `256`, expected u8"},
      {"probability -1", [](nlohmann::json& j) { j["error"]["probability"] = -1; },
       "invalid value: integer `-1`, expected u8"},
      {"probability 12.5", [](nlohmann::json& j) { j["corrupt"]["probability"] = 12.5; },
       "invalid type: floating point `12.5`, expected u8"},
      {"a status past 65535", [](nlohmann::json& j) { j["error"]["statuses"] = {70000}; },
       "invalid value: integer `70000`, expected u16"},
      {"an unknown distribution", [](nlohmann::json& j) { j["latency"]["distribution"] = "Uniform"; },
       "unknown variant `Uniform`, expected one of `fixed`, `uniform`, `normal`"},
      {"an unknown drop mode", [](nlohmann::json& j) { j["drop"]["mode"] = "close"; },
       "unknown variant `close`, expected `reset` or `hang`"},
      {"a preset that is no text", [](nlohmann::json& j) { j["preset"] = 3; },
       "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json policy = base;
    c.change(policy);
    EXPECT_EQ(read_message(policy), c.message);
  }
}

TEST(ChaosPolicy, AStoredTextThatDoesNotReadGivesNothing) {
  const std::string_view broken[] = {"", "{", "[]x", R"({"enabled":true})", "null"};
  for (auto text : broken) EXPECT_FALSE(read_stored_chaos_policy(text).has_value()) << text;
  // A key given twice is the stored form's error, not a merge.
  std::string twice(kDefaultPolicyJson);
  twice.insert(1, R"("enabled":true,)");
  EXPECT_FALSE(read_stored_chaos_policy(twice).has_value());
  // Values beyond the bounds still read; clamping is the loader's.
  std::string high(kDefaultPolicyJson);
  high.replace(high.find(R"("probability":0)"), 15, R"("probability":180)");
  auto read = read_stored_chaos_policy(high);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->latency.probability, 180);
}

TEST(ChaosPresets, SixProfilesOnTheDefaultPolicy) {
  const auto presets = chaos_presets();
  std::vector<std::string> ids;
  for (const auto& preset : presets) {
    SCOPED_TRACE(preset.id);
    ids.push_back(preset.id);
    EXPECT_TRUE(preset.policy.enabled);
    EXPECT_EQ(preset.policy.targets, ChaosTargets{});
    EXPECT_TRUE(preset.policy.url_filter.empty());
    EXPECT_EQ(preset.policy.preset, preset.id);
    EXPECT_EQ(clamp_chaos_policy(preset.policy), preset.policy);  // set as it stands
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"slow-server", "flaky-3g", "outage-503", "rate-limit", "bad-gateway",
                                           "garbled"}));
  EXPECT_EQ(presets, chaos_presets());

  // Each preset is the default policy with its own faults.
  auto with = [](std::string id, void (*faults)(ChaosPolicy&)) {
    ChaosPolicy p;
    p.enabled = true;
    p.preset = std::move(id);
    faults(p);
    return p;
  };
  EXPECT_EQ(presets[0].policy, with("slow-server", [](ChaosPolicy& p) {
              p.latency = {100, 1000, 3000, LatencyDistribution::Uniform};
            }));
  EXPECT_EQ(presets[1].policy, with("flaky-3g", [](ChaosPolicy& p) {
              p.latency = {80, 400, 2500, LatencyDistribution::Normal};
              p.drop = {5, DropMode::Hang, 15000};
              p.corrupt = {3, CorruptMode::Truncate};
            }));
  EXPECT_EQ(presets[2].policy, with("outage-503", [](ChaosPolicy& p) {
              p.error = {60, {503}};
              p.latency = {30, 200, 800, LatencyDistribution::Uniform};
            }));
  EXPECT_EQ(presets[3].policy, with("rate-limit", [](ChaosPolicy& p) {
              p.error = {70, {429}};
              p.latency = {20, 50, 300, LatencyDistribution::Uniform};
            }));
  EXPECT_EQ(presets[4].policy, with("bad-gateway", [](ChaosPolicy& p) {
              p.error = {25, {500, 502, 504}};
              p.drop = {10, DropMode::Reset, 30000};
            }));
  EXPECT_EQ(presets[5].policy, with("garbled", [](ChaosPolicy& p) { p.corrupt = {50, CorruptMode::Corrupt}; }));
  EXPECT_EQ(presets[0].name, "Slow server");
  EXPECT_EQ(presets[1].description, "Slow and jittery, with the odd hung connection or cut-off body.");
  EXPECT_EQ(presets[5].description, "Status 200, but the JSON body is cut off or corrupted.");
}

}  // namespace
}  // namespace corvanite
