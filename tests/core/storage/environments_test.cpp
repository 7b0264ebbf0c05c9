#include <set>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <regex>

#include "core/commands/active_environment.h"
#include "core/engine_health.h"
#include "core/storage/environment_commands.h"
#include "core/storage/environments.h"
#include "core/storage/variable_scopes.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

EnvironmentVariable var(std::string key, std::string value, bool secret = false, bool enabled = true) {
  return EnvironmentVariable{"v-" + key, key, std::move(value), "", secret, enabled, ""};
}

//! The keychain slot a stored reference names.
std::string slot_of(const std::string& reference) { return reference.substr(kKeychainPrefix.size()); }

//! A save's slot: the variable's base slot, "#" and a 16-digit revision.
bool is_revision_slot_of(const std::string& slot, const std::string& base) {
  return slot.starts_with(base + "#") && std::regex_match(slot.substr(base.size() + 1), std::regex("[0-9a-f]{16}"));
}

struct Environments : testing::EngineFixture {
  void SetUp() override {
    exec_sql("DELETE FROM environments");
    exec_sql("INSERT OR IGNORE INTO workspaces VALUES ('ws-default', 'Default Workspace', '/', 't', 't')");
  }

  EnvironmentDetail save(const std::string& id, const std::string& name, std::vector<EnvironmentVariable> vars,
                         bool active = false, std::optional<std::string> color = {}) {
    auto saved = save_environment(storage(), "ws-default", id, name, active, vars, color);
    if (!saved) throw std::runtime_error(saved.error().display());
    return *saved;
  }
};

TEST_F(Environments, EmptyDatabaseHasNoEnvironmentInEffect) {
  EXPECT_TRUE(list_environments(storage()).value().empty());
  EXPECT_EQ(get_environment(storage(), default_exec_scope()).value(), std::nullopt);
}

TEST_F(Environments, SecretsGoToTheKeychainAndOnlyReferencesToTheDatabase) {
  auto saved = save("env-prod", " Production ", {var("TOKEN ", "t0ps3cret", true), var("HOST", "api.test")});
  EXPECT_EQ(saved.name, "Production");
  EXPECT_EQ(saved.variables[0].value, "t0ps3cret");
  const std::string reference = saved.variables[0].storage_value;
  EXPECT_TRUE(is_revision_slot_of(slot_of(reference), "env:env-prod:TOKEN")) << reference;
  EXPECT_EQ(keychain->read(kVaultService, slot_of(reference), own_entry()).value(), "t0ps3cret");

  const auto raw = read_environment_variables_json(storage(), "env-prod").value();
  EXPECT_EQ(raw,
            R"([{"id":"v-TOKEN ","key":"TOKEN ","value":")" + reference + R"(","is_secret":true,"enabled":true,"description":""},)"
            R"({"id":"v-HOST","key":"HOST","value":"api.test","is_secret":false,"enabled":true,"description":""}])");

  auto listed = list_environments(storage()).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].variables[0].value, "t0ps3cret");
  EXPECT_EQ(listed[0].variables[0].storage_value, reference);
}

TEST_F(Environments, SavingTheReadReferenceKeepsItWithoutTouchingTheKeychain) {
  const std::string reference = save("env-a", "A", {var("K", "one", true)}).variables[0].storage_value;
  auto again = save("env-a", "A", {var("K", reference, true)});
  EXPECT_EQ(again.variables[0].value, "one");
  EXPECT_EQ(again.variables[0].storage_value, reference);
  keychain->set_fail_writes(true);  // a write would now fail the save
  EXPECT_TRUE(save_environment(storage(), "ws-default", "env-a", "A", false, {var("K", reference, true)}, {}));
  EXPECT_EQ(keychain->size(), 1u);
}

TEST_F(Environments, ReferencesToAnotherSlotAreOrdinaryText) {
  ASSERT_TRUE(keychain->write(kVaultService, "proxy:root-ca-key:x", own_entry(), "PRIVATE KEY"));
  save("env-a", "A", {var("PLAIN", "$keychain:proxy:root-ca-key:x"), var("SECRET", "$keychain:proxy:root-ca-key:x", true)});
  auto listed = list_environments(storage()).value()[0];
  EXPECT_EQ(listed.variables[0].value, "$keychain:proxy:root-ca-key:x");
  // The secret's own slot holds the literal text, not the other slot's value.
  EXPECT_EQ(listed.variables[1].value, "$keychain:proxy:root-ca-key:x");
  EXPECT_EQ(keychain->read(kVaultService, slot_of(listed.variables[1].storage_value), own_entry()).value(),
            "$keychain:proxy:root-ca-key:x");
}

TEST_F(Environments, MissingKeychainEntryReadsEmptyAndOwnReferenceResolvesEvenWhenNotSecret) {
  save("env-a", "A", {var("GONE", "x", true)});
  ASSERT_TRUE(keychain->remove(kVaultService, "env:env-a:GONE", own_entry()));
  storage().vault.cache->values.clear();
  ASSERT_TRUE(keychain->write(kVaultService, "env:env-a:PLAIN", own_entry(), "from keychain"));
  exec_sql(R"(UPDATE environments SET variables_json = '[{"id":"1","key":"GONE","value":"$keychain:env:env-a:GONE","is_secret":true,"enabled":true},)"
           R"({"id":"2","key":"PLAIN","value":"$keychain:env:env-a:PLAIN","is_secret":false,"enabled":true}]')");
  auto listed = list_environments(storage()).value()[0];
  EXPECT_EQ(listed.variables[0].value, "");
  EXPECT_EQ(listed.variables[0].storage_value, "$keychain:env:env-a:GONE");
  EXPECT_EQ(listed.variables[1].value, "from keychain");
  EXPECT_EQ(listed.unreadable_secrets, std::vector<std::string>{"1"});

  // Saved back as listed, the secret that does not read here keeps the slot it names.
  auto again = save("env-a", "A", listed.variables);
  EXPECT_EQ(again.variables[0].storage_value, "$keychain:env:env-a:GONE");
  EXPECT_EQ(again.unreadable_secrets, std::vector<std::string>{"1"});
  listed = list_environments(storage()).value()[0];
  EXPECT_EQ(listed.variables[0].storage_value, "$keychain:env:env-a:GONE");
  EXPECT_EQ(listed.variables[1].value, "from keychain");

  // A plain variable given its own slot's reference keeps reading through it.
  ASSERT_TRUE(keychain->write(kVaultService, "env:env-a:PLAIN", own_entry(), "from keychain"));
  auto through = listed.variables;
  through[1].value = "$keychain:env:env-a:PLAIN";
  save("env-a", "A", through);
  save("env-a", "A", through);  // the second save sees the first's row naming the slot
  EXPECT_EQ(list_environments(storage()).value()[0].variables[1].value, "from keychain");
  EXPECT_EQ(keychain->read(kVaultService, "env:env-a:PLAIN", own_entry()).value(), "from keychain");
}

TEST_F(Environments, RemovedSecretsLeaveTheKeychain) {
  auto first = save("env-a", "A", {var("KEEP", "1", true), var("DROP", "2", true), var("RENAME", "3", true)});
  auto second = save("env-a", "A", {var("KEEP", first.variables[0].storage_value, true), var("RENAMED", "3", true),
                                    var("DROP", "plain")});
  EXPECT_TRUE(keychain->read(kVaultService, slot_of(first.variables[0].storage_value), own_entry()));
  EXPECT_TRUE(keychain->read(kVaultService, slot_of(second.variables[1].storage_value), own_entry()));
  EXPECT_FALSE(keychain->read(kVaultService, slot_of(first.variables[1].storage_value), own_entry()));
  EXPECT_FALSE(keychain->read(kVaultService, slot_of(first.variables[2].storage_value), own_entry()));
  EXPECT_EQ(keychain->size(), 2u);
  EXPECT_EQ(query_int("SELECT count(*) FROM secret_slot_journal"), 0);
}

TEST_F(Environments, RefusalsWriteNothing) {
  struct Case {
    std::string name;
    std::vector<EnvironmentVariable> vars;
    CoreErrorKind kind;
    std::string message_part;
  } cases[] = {
      {"   ", {}, CoreErrorKind::InvalidConfig, "Environment name cannot be empty"},
      {"A", {var("K", "1", true), var(" K ", "2", true)}, CoreErrorKind::InvalidConfig, "two secret variables named 'K'"},
  };
  for (const auto& c : cases) {
    auto result = save_environment(storage(), "ws-default", "env-x", c.name, true, c.vars, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_NE(result.error().message.find(c.message_part), std::string::npos) << result.error().message;
  }
  keychain->set_fail_writes(true);
  auto refused = save_environment(storage(), "ws-default", "env-x", "A", true, {var("K", "1", true)}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_EQ(query_int("SELECT count(*) FROM environments"), 0);
  EXPECT_EQ(keychain->size(), 0u);
  EXPECT_EQ(query_int("SELECT count(*) FROM secret_slot_journal"), 0);
}

TEST_F(Environments, ColourRule) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> stored;
  } cases[] = {{"  #ABC ", "#abc"}, {"#A1b2C3", "#a1b2c3"}, {"#abcd", {}}, {"abc", {}},
               {"#12345g", {}},     {"", {}},               {{}, {}}};
  for (const auto& c : cases) {
    auto saved = save("env-c", "C", {}, false, c.given);
    EXPECT_EQ(saved.color, c.stored) << c.given.value_or("(none)");
    EXPECT_EQ(list_environments(storage()).value()[0].color, c.stored);
  }
}

TEST_F(Environments, OneActivePerWorkspaceAndTheFirstStoredWins) {
  save("env-1", "One", {}, true);
  save("env-2", "Two", {}, true);
  auto listed = list_environments(storage()).value();
  EXPECT_FALSE(listed[0].is_active);
  EXPECT_TRUE(listed[1].is_active);
  exec_sql("UPDATE environments SET is_active = 1");  // several active rows: the first stored counts
  EXPECT_EQ(get_environment(storage(), default_exec_scope()).value()->id, "env-1");

  ExecScope scope;
  scope.environment_id = "env-2";
  EXPECT_EQ(get_environment(storage(), scope).value()->id, "env-2");
  scope.environment_id = "env-deleted";
  EXPECT_EQ(get_environment(storage(), scope).error(),
            (CoreError{CoreErrorKind::NotFound, "Environment 'env-deleted' not found"}));
}

TEST_F(Environments, ResavingKeepsTheOriginalWorkspace) {
  exec_sql("INSERT INTO workspaces VALUES ('ws-other', 'O', '/', 't', 't')");
  save("env-1", "One", {});
  auto moved = save_environment(storage(), "ws-other", "env-1", "One", false, {}, {}).value();
  EXPECT_EQ(moved.workspace_id, "ws-other");
  EXPECT_EQ(list_environments(storage()).value()[0].workspace_id, "ws-default");
}

TEST_F(Environments, NewIdsComeFromTheNameAndNeverReplaceAnother) {
  auto make = [&](std::optional<std::string> id, std::string name) {
    return insert_environment_record(storage(), id, name, false, {}, {}).value().id;
  };
  EXPECT_EQ(make({}, "QA / Smoke"), "env-qa-smoke");
  EXPECT_EQ(make({}, "QA Smoke"), "env-qa-smoke-2");
  EXPECT_EQ(make(std::string("   "), "???"), "env-request");
  EXPECT_EQ(make(std::string(""), "!!!"), "env-request-2");
  EXPECT_EQ(make(std::string("  env-qa-smoke "), "Renamed"), "env-qa-smoke");  // an explicit id updates in place
  EXPECT_EQ(list_environments(storage()).value().size(), 4u);
  EXPECT_EQ(list_environments(storage()).value()[0].name, "Renamed");
}

TEST_F(Environments, UnreadableVariableListsReadAsNoVariables) {
  save("env-1", "One", {var("A", "1")});
  for (const char* stored : {R"({"id":"1"})", R"([{"id":"1","key":"A","value":"1","is_secret":false}])",
                             R"([{"id":"1","key":"A","key":"B","value":"1","is_secret":false,"enabled":true}])",
                             R"([["1","A","1",false]])", R"([["1","A","1",false,true,"d","extra"]])", "[1]", "not json"}) {
    exec_sql(std::string("UPDATE environments SET variables_json = '") + stored + "'");
    EXPECT_TRUE(list_environments(storage()).value()[0].variables.empty()) << stored;
  }
  exec_sql(R"(UPDATE environments SET variables_json = '[["1","A","1",false,true],{"extra":0,"id":"2","key":"B","value":"2","is_secret":false,"enabled":false}]')");
  auto vars = list_environments(storage()).value()[0].variables;
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].key, "A");
  EXPECT_FALSE(vars[1].enabled);
}

TEST_F(Environments, ActivateLeavesExactlyOneActiveOrChangesNothing) {
  exec_sql("INSERT INTO workspaces VALUES ('ws-other', 'O', '/', 't', 't')");
  save("env-1", "One", {}, true);
  ASSERT_TRUE(save_environment(storage(), "ws-other", "env-2", "Two", true, {}, {}));
  auto missing = set_active_environment(engine, "env-none");
  EXPECT_EQ(missing.error(), (CoreError{CoreErrorKind::NotFound, "Environment 'env-none' was not found"}));
  EXPECT_EQ(query_int("SELECT count(*) FROM environments WHERE is_active = 1"), 2);

  auto report = set_active_environment(engine, "env-2").value();
  EXPECT_EQ(query_int("SELECT count(*) FROM environments WHERE is_active = 1"), 1);
  EXPECT_EQ(report.active_environment->id, "env-2");
}

TEST_F(Environments, DeleteRemovesSecretEntriesOnlyForSecrets) {
  auto saved = save("env-1", "One", {var("S", "secret", true), var("P", "plain")});
  ASSERT_TRUE(keychain->write(kVaultService, "env:env-1:P", own_entry(), "stray"));
  auto remaining = delete_environment(engine.storage, "env-1").value();
  EXPECT_TRUE(remaining.empty());
  EXPECT_FALSE(keychain->read(kVaultService, slot_of(saved.variables[0].storage_value), own_entry()));
  EXPECT_TRUE(keychain->read(kVaultService, "env:env-1:P", own_entry()));
  EXPECT_TRUE(delete_environment(engine.storage, "env-1"));  // unknown id: no error
}

TEST_F(Environments, InspectSecretReadsTheKeychainDirectly) {
  const std::string reference = save("env-1", "One", {var(" K ", "v", true), var("P", "plain")}).variables[0].storage_value;
  auto report = inspect_environment_secret(engine.storage, "env-1", " K ").value();
  EXPECT_EQ(to_json(report).dump(),
            R"({"secret_id":")" + slot_of(reference) + R"(","raw_sqlite_or_yaml_value":")" + reference +
                R"(","resolved_keychain_value":"v","stored_in_os_keychain":true,"keychain_service":"Corvanite.SecretVault"})");
  EXPECT_EQ(inspect_environment_secret(engine.storage, "env-1", "K").error().message, "Variable 'K' not found");
  auto plain = inspect_environment_secret(engine.storage, "env-1", "P").value();
  EXPECT_EQ(plain.raw_sqlite_or_yaml_value, "plain");
  EXPECT_EQ(plain.resolved_keychain_value, "");
  EXPECT_FALSE(plain.stored_in_os_keychain);
  keychain->set_fail_reads(true);  // the vault's in-memory copy still answers, flagged as such
  auto from_memory = inspect_environment_secret(engine.storage, "env-1", " K ").value();
  EXPECT_EQ(from_memory.resolved_keychain_value, "v");
  EXPECT_FALSE(from_memory.stored_in_os_keychain);
  EXPECT_EQ(inspect_environment_secret(engine.storage, "env-x", "K").error().message, "Environment 'env-x' not found");
}

TEST_F(Environments, VariableScopesLayerGlobalsEnvironmentAndCollection) {
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals", {{"b", "global-b"}, {"a", "global-a"}, {"x", "g"}}));
  save("env-1", "One", {var(" a ", "env-a"), var("x", "off", false, false), var("", "blank"), var("dup", "1"), var("dup", "2")},
       true);
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.collection_vars.col-1", {{"a", "collection-a"}}));

  auto layers = load_variable_scopes(storage(), default_exec_scope()).value();
  EXPECT_EQ(layers.globals, (VariablePairs{{"a", "global-a"}, {"b", "global-b"}, {"x", "g"}}));
  EXPECT_EQ(layers.environment, (VariablePairs{{" a ", "env-a"}, {"dup", "1"}, {"dup", "2"}}));
  auto merged = merge_variable_layers(layers);
  EXPECT_EQ(merged["a"], "env-a");
  EXPECT_EQ(merged["x"], "g");  // the disabled environment variable leaves the global in place
  EXPECT_EQ(merged["dup"], "2");

  layers.collection = collect_variables(read_collection_variables(storage(), "col-1").value());
  EXPECT_EQ(merge_variable_layers(layers)["a"], "collection-a");
  EXPECT_TRUE(read_collection_variables(storage(), "col-none").value().empty());

  ExecScope gone;
  gone.environment_id = "env-deleted";
  EXPECT_EQ(load_variable_scopes(storage(), gone).error().kind, CoreErrorKind::NotFound);
}

// The names whose values a send masks where its templates put them come with the
// environment's layer: every enabled secret variable that has a value; none of a
// disabled one, of an empty one or of a plain one. A higher layer's value of the same
// name is no secret.
TEST_F(Environments, VariableScopesCarryTheEnvironmentsSecretNames) {
  save("env-1", "One",
       {var("token", "s-token", true), var("p", "plain"), var("off", "s-off", true, false), var("empty", "", true),
        var("also", "s-also", true)},
       true);
  auto layers = load_variable_scopes(storage(), default_exec_scope()).value();
  EXPECT_EQ(layers.environment_secret_names, (std::set<std::string>{"also", "token"}));
  EXPECT_EQ(merged_secret_names(layers), (std::set<std::string>{"also", "token"}));
  layers.caller = {{" token ", "the caller's own"}};
  EXPECT_EQ(merged_secret_names(layers), (std::set<std::string>{"also"}));
  EXPECT_EQ(layers.environment,
            (VariablePairs{{"token", "s-token"}, {"p", "plain"}, {"empty", ""}, {"also", "s-also"}}));
}

TEST_F(Environments, HealthReportListsEnvironmentsAndServers) {
  save("env-1", "One", {var("a", "1"), var("b", "2", false, false)}, false, "#ABC");
  save("env-2", "Two", {}, true);
  auto json = to_json(build_engine_health_report(engine).value());
  std::vector<std::string> keys;
  for (auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "version", "engine_runtime", "uptime_secs", "active_environment",
                                            "environments", "proxy_server", "mock_server", "webhook_server",
                                            "sqlite_wal_enabled"}));
  EXPECT_EQ(json["status"], "Healthy");
  EXPECT_EQ(json["version"], CORVANITE_VERSION);
  EXPECT_EQ(json["environments"][0].dump(),
            R"({"id":"env-1","name":"One","is_active":false,"variable_count":2,"color":"#abc"})");
  EXPECT_EQ(json["active_environment"]["id"], "env-2");
  EXPECT_EQ(json["mock_server"].dump(),
            R"({"name":"Mock Server","port":45126,"running":false,"active_connections":0,"requests_handled":0})");
  EXPECT_TRUE(json["sqlite_wal_enabled"].get<bool>());
  exec_sql("UPDATE environments SET is_active = 0");
  EXPECT_TRUE(to_json(build_engine_health_report(engine).value())["active_environment"].is_null());
}

TEST_F(Environments, ToggleRefusesUnknownKindsExactly) {
  for (const char* kind : {"Proxy", "proxy ", "", "mocks"}) {
    EXPECT_EQ(testing::run_sync(*engine.runtime, toggle_local_server(engine, kind)).error(),
              (CoreError{CoreErrorKind::InvalidConfig, fmt::format("Unknown local server kind: '{}'", kind)}));
  }
}

}  // namespace
}  // namespace corvanite
