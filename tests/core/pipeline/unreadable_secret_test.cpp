// One data folder opened on two keychains: a secret written on keychain A does not read
// on keychain B (another machine, a keyring that did not unlock). On B it is listed as
// not readable, a save made there keeps it, a send that uses it goes out empty and says
// so, and back on A it still holds its value.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/demo_servers/test_server/test_server.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/prepare.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/two_keychains.h"

namespace corvanite::pipeline {
namespace {

constexpr std::string_view kWarning =
    "The secret variable 'sd' could not be read from the OS keychain; it was sent empty.";

using corvanite::testing::TwoKeychains;

TEST_F(TwoKeychains, ASecretThatDoesNotReadIsListedAsSuchAndSurvivesSavesMadeThere) {
  save_on_a();
  open(b);
  const EnvironmentDetail on_b = listed();
  EXPECT_EQ(named(on_b, "sd").value, "");
  EXPECT_TRUE(named(on_b, "sd").storage_value.starts_with("$keychain:env:env-1:sd")) << named(on_b, "sd").storage_value;
  EXPECT_EQ(on_b.unreadable_secrets, std::vector<std::string>{"v-sd"});
  const nlohmann::ordered_json json = to_json(on_b);
  EXPECT_EQ(json["unreadable_secrets"], nlohmann::ordered_json::array({"v-sd"}));

  // Saves made on B, each passing the secret back as it was listed.
  struct Case {
    std::string name;
    std::vector<EnvironmentVariable> (*change)(std::vector<EnvironmentVariable>);
  };
  const Case cases[] = {
      {"a plain variable changed",
       [](std::vector<EnvironmentVariable> v) {
         for (auto& each : v) {
           if (each.key == "p") each.value = each.storage_value = "two";
         }
         return v;
       }},
      {"nothing changed", [](std::vector<EnvironmentVariable> v) { return v; }},
      {"a variable added",
       [](std::vector<EnvironmentVariable> v) {
         v.push_back(variable("v-q", "q", "three", false));
         return v;
       }},
  };
  for (const Case& c : cases) {
    open(b);
    const EnvironmentDetail before = listed();
    auto saved = save_environment(engine.storage, before.workspace_id, before.id, before.name, before.is_active,
                                  c.change(before.variables), before.color);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().display();
    EXPECT_EQ(named(*saved, "sd").storage_value, named(before, "sd").storage_value) << c.name;
    EXPECT_EQ(saved->unreadable_secrets, std::vector<std::string>{"v-sd"}) << c.name;
    EXPECT_EQ(named(listed(), "sd").storage_value, named(before, "sd").storage_value) << c.name;

    open(a);
    const EnvironmentDetail on_a = listed();
    EXPECT_EQ(named(on_a, "sd").value, "s3cret-value") << c.name;
    EXPECT_TRUE(on_a.unreadable_secrets.empty()) << c.name;
  }
  EXPECT_EQ(named(listed(), "p").value, "two");

  // A value typed on B replaces it: the user chose the new value.
  open(b);
  EnvironmentDetail before = listed();
  for (auto& each : before.variables) {
    if (each.key == "sd") each.value = "typed-on-b";
  }
  auto replaced = save_environment(engine.storage, before.workspace_id, before.id, before.name, before.is_active,
                                   before.variables, before.color);
  ASSERT_TRUE(replaced) << replaced.error().display();
  EXPECT_TRUE(replaced->unreadable_secrets.empty());
  EXPECT_EQ(named(listed(), "sd").value, "typed-on-b");
}

// A rename made where the secret does not read keeps its slot: the value stays on the
// keychain that holds it, under the new name. Passed back either way a client may: the
// editor's empty value beside the listed slot, or the listed slot as the value.
TEST_F(TwoKeychains, ARenameMadeWhereTheSecretDoesNotReadKeepsItsValueOnItsOwnKeychain) {
  struct Case {
    std::string name;
    bool slot_as_value;
  };
  for (const Case& c : {Case{"empty value, listed slot", false}, Case{"listed slot as the value", true}}) {
    save_on_a();
    open(b);
    EnvironmentDetail before = listed();
    for (auto& each : before.variables) {
      if (each.key != "sd") continue;
      each.key = "sd2";
      if (c.slot_as_value) each.value = each.storage_value;
    }
    auto saved = save_environment(engine.storage, before.workspace_id, before.id, before.name, before.is_active,
                                  before.variables, before.color);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().display();
    EXPECT_EQ(saved->unreadable_secrets, std::vector<std::string>{"v-sd"}) << c.name;
    EXPECT_EQ(named(listed(), "sd2").storage_value, named(before, "sd2").storage_value) << c.name;
    EXPECT_EQ(listed().unreadable_secrets, std::vector<std::string>{"v-sd"}) << c.name;

    open(a);
    EXPECT_EQ(named(listed(), "sd2").value, "s3cret-value") << c.name;
    EXPECT_TRUE(listed().unreadable_secrets.empty()) << c.name;
    // Saved again on A as listed, it moves to a slot of its own name and still reads.
    const EnvironmentDetail on_a = listed();
    auto again = save_environment(engine.storage, on_a.workspace_id, on_a.id, on_a.name, on_a.is_active,
                                  on_a.variables, on_a.color);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(named(listed(), "sd2").storage_value.starts_with("$keychain:env:env-1:sd2#"))
        << named(listed(), "sd2").storage_value;
    EXPECT_EQ(named(listed(), "sd2").value, "s3cret-value") << c.name;
  }
}

// A slot of another environment is no slot of this one: it reads as plain text and is
// never resolved, however it is passed.
TEST_F(TwoKeychains, AReferenceToAnotherEnvironmentsSlotIsNotReadThrough) {
  save_on_a();
  const std::string foreign = named(listed(), "sd").storage_value;
  auto other = insert_environment_record(engine.storage, std::string("env-2"), "Other", false,
                                         {variable("v-x", "x", foreign, false)}, std::nullopt);
  ASSERT_TRUE(other) << other.error().display();
  auto environments = list_environments(engine.storage);
  ASSERT_TRUE(environments);
  auto found = std::ranges::find(*environments, "env-2", &EnvironmentDetail::id);
  ASSERT_NE(found, environments->end());
  EXPECT_EQ(named(*found, "x").value, foreign);
}

// The send goes out with the empty value, as the environment gives it, and says so.
TEST_F(TwoKeychains, ASendThatUsesASecretThatDoesNotReadWarnsNamingIt) {
  save_on_a();
  open(b);
  RequestTabState tab = new_request_tab("tab-1", "Post");
  tab.method = HttpMethod::Post;
  tab.body_mode = BodyMode::Raw;
  tab.body = R"({"s":"{{sd}}","p":"{{p}}"})";

  auto prepared = prepare_request(engine, tab);
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_EQ(prepared->tab.body, R"({"s":"","p":"one"})");
  EXPECT_EQ(prepared->template_warnings, std::vector<std::string>{std::string(kWarning)});

  // Not used, or given a value by a layer above the environment: nothing to tell.
  RequestTabState plain = tab;
  plain.body = R"({"p":"{{p}}"})";
  auto quiet = prepare_request(engine, plain);
  ASSERT_TRUE(quiet) << quiet.error().display();
  EXPECT_TRUE(quiet->template_warnings.empty());
  ExecScope runner = default_exec_scope();
  runner.variables = std::make_shared<const std::vector<std::pair<std::string, std::string>>>(
      std::vector<std::pair<std::string, std::string>>{{"sd", "from-the-run"}});
  auto shadowed = prepare_request(engine, tab, runner);
  ASSERT_TRUE(shadowed) << shadowed.error().display();
  EXPECT_EQ(shadowed->tab.body, R"({"s":"from-the-run","p":"one"})");
  EXPECT_TRUE(shadowed->template_warnings.empty());

  // The whole send, through the built-in test server.
  tab.url = fast_ok_url();
  auto result = corvanite::testing::run_sync(*engine.runtime, run_request_boxed(engine, {}, tab));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->status_code, 200);
  EXPECT_EQ(std::count(result->warnings.begin(), result->warnings.end(), std::string(kWarning)), 1)
      << ::testing::PrintToString(result->warnings);
  stop_debug_server(*local_server(engine, kTestServerId));

  // On the keychain that holds it, the same send has nothing to tell.
  open(a);
  auto on_a = prepare_request(engine, tab);
  ASSERT_TRUE(on_a) << on_a.error().display();
  EXPECT_EQ(on_a->tab.body, R"({"s":"s3cret-value","p":"one"})");
  EXPECT_TRUE(on_a->template_warnings.empty());
}

}  // namespace
}  // namespace corvanite::pipeline
