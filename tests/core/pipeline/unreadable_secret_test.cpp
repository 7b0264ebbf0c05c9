// One data folder opened on two keychains: a secret written on keychain A does not read
// on keychain B (another machine, a keyring that did not unlock). On B it is listed as
// not readable, a save made there keeps it, a send that uses it goes out empty and says
// so, and back on A it still holds its value.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/demo_servers/test_server/test_server.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/prepare.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"

namespace corvanite::pipeline {
namespace {

constexpr std::string_view kWarning =
    "The secret variable 'sd' could not be read from the OS keychain; it was sent empty.";

class TwoKeychains : public ::testing::Test {
 protected:
  ~TwoKeychains() override { close(); }

  //! The engine on the data folder with `keychain`, the one before it shut down first.
  CoreEngine& open(const std::shared_ptr<MemoryCredentialStore>& keychain) {
    close();
    auto started = new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = {},
                                    .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                    .proxy_port = 0, .first_mock_port = 0});
    if (!started) throw std::runtime_error(started.error().display());
    engine = std::move(*started);
    return engine;
  }
  void close() {
    if (engine.runtime) engine.runtime->shutdown();
    engine = CoreEngine{};
  }

  static EnvironmentVariable variable(std::string id, std::string key, std::string value, bool secret) {
    return EnvironmentVariable{std::move(id), std::move(key), std::move(value), "", secret, true, ""};
  }
  //! On keychain A: the active environment with the secret `sd` and the plain `p`.
  void save_on_a() {
    open(a);
    auto saved = insert_environment_record(engine.storage, std::string("env-1"), "Env", true,
                                           {variable("v-sd", "sd", "s3cret-value", true), variable("v-p", "p", "one", false)},
                                           std::nullopt);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_TRUE(saved->unreadable_secrets.empty());
  }
  EnvironmentDetail listed() {
    auto environments = list_environments(engine.storage);
    if (!environments) throw std::runtime_error(environments.error().display());
    auto found = std::ranges::find(*environments, "env-1", &EnvironmentDetail::id);
    if (found == environments->end()) throw std::runtime_error("env-1 is not listed");
    return *found;
  }
  static const EnvironmentVariable& named(const EnvironmentDetail& environment, std::string_view key) {
    auto found = std::ranges::find(environment.variables, key, &EnvironmentVariable::key);
    if (found == environment.variables.end()) throw std::runtime_error("no variable " + std::string(key));
    return *found;
  }

  corvanite::testing::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> a = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<MemoryCredentialStore> b = std::make_shared<MemoryCredentialStore>();
  CoreEngine engine;
};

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
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  tab.url = "http://127.0.0.1:" + std::to_string(port) + "/__debug/fast-ok";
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
