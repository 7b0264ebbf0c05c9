// What a phase's variable changes look like in the report, and how an environment's
// variable list takes them.

#include <regex>

#include <gtest/gtest.h>

#include "core/pipeline/script_variables.h"

namespace corvanite {
namespace {

// Two snapshots of a scope's variables, the map a phase was given and the map it left, are
// compared in two ways. scope_variable_changes turns the difference into report entries, and
// apply_environment_changes merges it into an environment's stored rows. Inputs are literals and
// no engine, database or keyring takes part, so a failure points at one of these two functions.
TEST(ScriptVariableChanges, SetsInNameOrderThenUnsets) {
  const std::string hundred(100, 'x');
  // 61 characters but 63 bytes in UTF-8. The preview keeps 60 characters, so the first accented
  // letter stays whole; a cut after 60 bytes would split it.
  const std::string accented = std::string(59, 'a') + "\u00e9\u00e9";
  const ScriptVariableMap given{{"same", "1"}, {"gone", "g"}, {"changed", "old"}};
  const ScriptVariableMap left{{"same", "1"}, {"changed", "new"}, {"long", hundred}, {"token", "s3cret"},
                               {"accent", accented}};
  // "same" has equal values in both maps and so yields no entry. The lambda marks "token" as
  // secret, which replaces its preview with six bullets whatever the value's length.
  const auto changes = scope_variable_changes(ScriptPhase::Test, "environment", given, left,
                                              [](std::string_view name) { return name == "token"; });
  const std::vector<ScriptVariableChange> expected{
      {ScriptPhase::Test, "environment", "accent", "set", std::string(59, 'a') + "\u00e9\u2026"},
      {ScriptPhase::Test, "environment", "changed", "set", "new"},
      {ScriptPhase::Test, "environment", "long", "set", std::string(60, 'x') + "\u2026"},
      {ScriptPhase::Test, "environment", "token", "set", "\u2022\u2022\u2022\u2022\u2022\u2022"},
      {ScriptPhase::Test, "environment", "gone", "unset", std::nullopt},
  };
  EXPECT_EQ(changes, expected);
  EXPECT_TRUE(scope_variable_changes(ScriptPhase::Test, "globals", left, left, [](std::string_view) { return false; })
                  .empty());
}

TEST(ScriptVariableChanges, EnvironmentListTakesOnlyThePhasesChanges) {
  // Keys may repeat, as "host" and "drop" do: an enabled and a disabled row can share one. The
  // last two flags are is_secret and enabled.
  const std::vector<EnvironmentVariable> existing{
      {"v1", "host", "a.example", "a.example", false, true, "api host"},
      {"v2", "host", "old-off", "old-off", false, false, ""},
      {"v3", "token", "t0", "$keychain:env:env-1:token", true, true, ""},
      {"v4", "only_off", "x", "x", false, false, ""},
      {"v5", "drop", "d", "d", false, true, ""},
      {"v6", "drop", "kept", "kept", false, false, ""},
      {"v7", "key", "k", "$keychain:env:env-1:key", true, true, ""},
  };
  // Holds just the enabled rows' values, so "only_off" is absent here and counts as newly set when
  // it appears in the other map.
  const ScriptVariableMap given{{"host", "a.example"}, {"token", "t0"}, {"drop", "d"}, {"key", "k"}};
  const ScriptVariableMap left{{"host", "b.example"}, {"token", "t1"}, {"only_off", "on"}, {"new_b", "2"},
                               {"new_a", "1"}, {"key", "k"}};
  const auto out = apply_environment_changes(existing, given, left);
  // Seven rows, less the enabled "drop", plus two new keys.
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0].value, "b.example");
  EXPECT_EQ(out[0].description, "api host");
  EXPECT_EQ(out[1].value, "old-off");  // the enabled variable of the key took the value
  EXPECT_FALSE(out[1].enabled);
  EXPECT_EQ(out[2].value, "t1");  // a secret's new value goes to the keychain on save
  EXPECT_TRUE(out[2].is_secret);
  EXPECT_EQ(out[3].value, "on");
  EXPECT_TRUE(out[3].enabled);
  EXPECT_EQ(out[4].id, "v6");  // the enabled "drop" is gone, the disabled one stays
  EXPECT_EQ(out[5].value, "$keychain:env:env-1:key");  // unchanged secret keeps its slot
  // New keys follow the existing rows in name order, although new_b is listed first above.
  EXPECT_EQ(out[6].key, "new_a");
  EXPECT_EQ(out[7].key, "new_b");
  const std::regex id("var-[0-9a-f]{12}");
  for (const auto& added : {out[6], out[7]}) {
    EXPECT_TRUE(std::regex_match(added.id, id)) << added.id;
    EXPECT_TRUE(added.enabled);
    EXPECT_FALSE(added.is_secret);
    EXPECT_EQ(added.storage_value, added.value);
  }
  EXPECT_NE(out[6].id, out[7].id);
}

}  // namespace
}  // namespace corvanite
