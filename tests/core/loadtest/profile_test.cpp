// The plan of a run: which profiles are refused and with which sentence, the users and the
// pacing it wants at each moment, its largest user count and its label.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/profile.h"

namespace corvanite {
namespace {

LoadProfile fixed(std::uint32_t vus, std::uint32_t duration_ms, std::uint32_t ramp_up_ms = 0, std::uint32_t rps = 0) {
  return {LoadProfileKind::Fixed, vus, duration_ms, ramp_up_ms, 0, {}, rps};
}
LoadProfile rps_profile(std::uint32_t rps, std::uint32_t vus, std::uint32_t duration_ms, std::uint32_t ramp_up_ms = 0) {
  return {LoadProfileKind::Rps, vus, duration_ms, ramp_up_ms, 0, {}, rps};
}
LoadProfile ramp(std::uint32_t start_vus, std::vector<LoadStage> stages, std::uint32_t rps = 0) {
  return {LoadProfileKind::Ramp, 0, 0, 0, start_vus, std::move(stages), rps};
}

LoadPlan plan_of(const LoadProfile& profile) {
  auto plan = build_load_plan(profile);
  EXPECT_TRUE(plan) << plan.error().message;
  return plan ? *plan : LoadPlan{};
}

TEST(LoadPlanChecks, TheFirstFailingCheckGivesItsSentence) {
  struct Case {
    std::string label;
    LoadProfile profile;
    std::string message;  //!< empty: accepted
  };
  const std::vector<Case> cases{
      {"rate above the limit before anything else", fixed(0, 0, 0, 1000001), "Target RPS can be at most 1000000."},
      {"rate above the limit on a ramp", ramp(0, {}, 1000001), "Target RPS can be at most 1000000."},
      {"the largest rate", rps_profile(1000000, 1, 1000), ""},
      {"no user before a short duration", fixed(0, 10), "Set at least 1 virtual user."},
      {"too many users before a short duration", fixed(5001, 10), "At most 5000 virtual users are supported."},
      {"short before the ramp-up", fixed(5, 999, 5000), "Set a duration of at least 1 second."},
      {"ramp-up longer than the duration", fixed(5000, 1000, 1001), "The ramp-up cannot be longer than the duration."},
      {"5000 users ramped over the whole second", fixed(5000, 1000, 1000), ""},
      {"rps without a rate before the length", rps_profile(0, 5, 10800001),
       "Set the target requests per second for the constant RPS profile."},
      {"fixed without a rate has no cap", fixed(5, 10800000), ""},
      {"longer than 3 hours", fixed(5, 10800001), "A load test can last at most 3 hours."},
      {"rps longer than 3 hours", rps_profile(5, 5, 10800001), "A load test can last at most 3 hours."},
      {"fixed leaves the ramp fields unchecked", LoadProfile{LoadProfileKind::Fixed, 5, 1000, 0, 9000, {}, 0}, ""},
      {"ramp without stages", ramp(5, {}), "Add at least one ramp stage."},
      {"ramp leaves vus and duration unchecked",
       LoadProfile{LoadProfileKind::Ramp, 9000, 0, 99999999, 1, {{1000, 1}}, 0}, ""},
      {"ramp start above the limit", ramp(5001, {{100, 1}}), "At most 5000 virtual users are supported."},
      {"ramp target above the limit", ramp(0, {{100, 1}, {100, 5001}}), "At most 5000 virtual users are supported."},
      {"stages under a second", ramp(0, {{400, 10}, {500, 10}}), "The stages must last at least 1 second in total."},
      {"stages of exactly a second", ramp(0, {{400, 10}, {600, 10}}), ""},
      {"no user anywhere", ramp(0, {{10000, 0}}), "At least one stage needs 1 or more virtual users."},
      {"a ramp down to none", ramp(5, {{10000, 0}}), ""},
      {"stages summed in 64 bits", ramp(1, {{4294967295u, 1}, {4294967295u, 1}}),
       "A load test can last at most 3 hours."},
      {"stages of exactly 3 hours", ramp(1, {{10799000, 1}, {0, 3}, {1000, 2}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto plan = build_load_plan(c.profile);
    if (c.message.empty()) {
      EXPECT_TRUE(plan) << plan.error().message;
    } else {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(plan.error().message, c.message);
    }
  }
}

TEST(LoadPlanChecks, APlanCopiesTheProfileAndLaysOutTheStages) {
  EXPECT_EQ(plan_of(ramp(5, {{1000, 10}, {0, 50}, {2000, 20}}, 30)),
            (LoadPlan{{{0, 1000, 5, 10}, {1000, 0, 10, 50}, {1000, 2000, 50, 20}}, 0, 3000, 0, 5, 30,
                      LoadProfileKind::Ramp}));
  EXPECT_EQ(plan_of(rps_profile(100, 20, 60000, 5000)), (LoadPlan{{}, 5000, 60000, 20, 0, 100, LoadProfileKind::Rps}));
}

TEST(LoadPlanTargets, TheWantedUsersAtEachMoment) {
  struct Case {
    std::string label;
    LoadProfile profile;
    std::uint64_t t_ms;
    std::uint32_t vus;
  };
  const LoadProfile fixed_ramped = fixed(100, 20000, 10000);
  const LoadProfile rising = ramp(0, {{10000, 100}});
  const LoadProfile falling = ramp(100, {{9000, 10}});
  const LoadProfile step = ramp(0, {{0, 50}, {10000, 50}});
  const std::vector<Case> cases{
      {"fixed: the first user at once", fixed_ramped, 0, 1},
      {"fixed: ceil 1.5", fixed_ramped, 150, 2},
      {"fixed: halfway", fixed_ramped, 5000, 50},
      {"fixed: just before the end of the ramp-up", fixed_ramped, 9999, 100},
      {"fixed: at the end of the ramp-up", fixed_ramped, 10000, 100},
      {"fixed: later", fixed_ramped, 19999, 100},
      {"fixed without a ramp-up", fixed(100, 20000), 0, 100},
      {"ramp: none at the start", rising, 0, 0},
      {"ramp: 0.5 rounds up", rising, 50, 1},
      {"ramp: 0.4 rounds down", rising, 40, 0},
      {"ramp: halfway", rising, 5000, 50},
      {"ramp: past the stages", rising, 10000, 100},
      {"ramp: a 0 ms stage is a step", step, 0, 50},
      {"ramp: after the step", step, 5000, 50},
      {"falling: at the start", falling, 0, 100},
      {"falling: a third of the way", falling, 3000, 70},
      {"falling: halfway, 55 exactly", falling, 4500, 55},
      {"falling: at the end", falling, 9000, 10},
      {"rps: the whole pool at once", rps_profile(1000, 50, 20000, 10000), 0, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(target_vus_at(plan_of(c.profile), c.t_ms), c.vus);
  }
  // A falling stage never rises between two moments.
  const LoadPlan down = plan_of(falling);
  for (std::uint64_t t = 0; t + 100 <= 9000; t += 100) {
    EXPECT_GE(target_vus_at(down, t), target_vus_at(down, t + 100)) << t;
  }
}

TEST(LoadPlanPacing, TheIntervalBetweenRequestSlots) {
  struct Case {
    std::string label;
    LoadProfile profile;
    std::uint64_t t_ms;
    std::uint64_t interval_ns;
  };
  const LoadProfile climbing = rps_profile(1000, 50, 20000, 10000);
  const std::vector<Case> cases{
      {"rps: rate 1 at the start", climbing, 0, 1000000000},
      {"rps: rate 500 halfway", climbing, 5000, 2000000},
      {"rps: the full rate", climbing, 10000, 1000000},
      {"rps: later", climbing, 15000, 1000000},
      {"rps: a rate below 1 climbs from 1", rps_profile(1000, 50, 20000, 10000), 5, 1000000000},
      {"fixed: a cap applies from the start", fixed(50, 60000, 10000, 200), 0, 5000000},
      {"ramp: a cap applies from the start", ramp(0, {{1000, 5}}, 3), 0, 333333333},
      {"the largest rate", rps_profile(1000000, 1, 1000), 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pacing_interval_at(plan_of(c.profile), c.t_ms), c.interval_ns);
  }
}

TEST(LoadPlanLabels, LabelsAndLargestUserCounts) {
  struct Case {
    LoadProfile profile;
    std::string label;
    std::uint32_t max_vus;
  };
  const std::vector<Case> cases{
      {fixed(50, 30000), "50 VUs for 30 s", 50},
      {fixed(50, 60000, 10000, 200), "50 VUs for 60 s (ramp-up 10 s), capped at 200 req/s", 50},
      {fixed(5, 1500, 0, 0), "5 VUs for 1.5 s", 5},
      {fixed(5, 10800000, 2340), "5 VUs for 10800 s (ramp-up 2.3 s)", 5},
      {ramp(0, {{400, 10}, {600, 10}}), "Ramp 0\u219210 in 0.4 s, 10\u219210 in 0.6 s", 10},
      {ramp(0, {{30000, 50}, {60000, 50}}, 100), "Ramp 0\u219250 in 30 s, 50\u219250 in 60 s, capped at 100 req/s",
       50},
      {ramp(10, {{1000, 50}, {1000, 20}}), "Ramp 10\u219250 in 1 s, 50\u219220 in 1 s", 50},
      {ramp(70, {{1000, 50}, {1000, 20}}), "Ramp 70\u219250 in 1 s, 50\u219220 in 1 s", 70},
      {rps_profile(100, 20, 60000, 5000), "100 req/s for 60 s (up to 20 VUs, ramp-up 5 s)", 20},
      {rps_profile(100, 20, 60000), "100 req/s for 60 s (up to 20 VUs)", 20},
  };
  for (const auto& c : cases) {
    const LoadPlan plan = plan_of(c.profile);
    EXPECT_EQ(profile_label(plan), c.label);
    EXPECT_EQ(plan_max_vus(plan), c.max_vus) << c.label;
  }
  // A plan without segments falls back to its start.
  EXPECT_EQ(plan_max_vus(LoadPlan{{}, 0, 0, 9, 4, 0, LoadProfileKind::Ramp}), 4u);
  EXPECT_EQ(target_vus_at(LoadPlan{{}, 0, 0, 9, 4, 0, LoadProfileKind::Ramp}, 10), 4u);
}

}  // namespace
}  // namespace corvanite
