// Scripts in whole sends through the chaining run, against loopback servers: what a
// pre-request script changes is sent, what the scripts set is saved (the settings rows,
// the environment and its secret in a real keyring), concurrent sends keep each other's
// variables, and the report says what happened.

#include <fstream>
#include <future>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/keychain_entries.h"
#include "tests/support/test_keyring.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

// Sends requests with scripts through run_chained_request and checks the outcome in three places:
// the bytes the loopback server received, the script report in the result, and what was stored in
// settings rows, the environment and the keyring. send blocks until one run is done, while the
// concurrency test starts two runs itself and collects them later. change_lines flattens a
// report's variable changes into text so that order, scope and preview are compared together. Most
// tests use the fixture's engine; the keyring test builds its own.
std::string json_answer(std::string_view body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                     "Connection: close\r\n\r\n{}",
                     body.size(), body);
}

// Binary mode keeps each byte as stored. A path that cannot be opened gives an empty string,
// because the stream iterator then starts at its end.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the tab by value and moves it into the run, so a caller can reuse its own copy. The run
// executes on the engine's runtime while the test thread waits for the result.
Result<HttpExecutionResult> send(CoreEngine& engine, RequestTabState tab) {
  return testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
}

// One line per change, as phase, scope, key, kind and preview, with "-" where there is no preview.
// The phase serves as an index into kScriptPhaseNames, so the enum and that table must keep the
// same order.
std::vector<std::string> change_lines(const ScriptReport& report) {
  std::vector<std::string> out;
  for (const auto& c : report.variable_changes) {
    out.push_back(fmt::format("{} {} {} {} {}", kScriptPhaseNames[static_cast<std::size_t>(c.phase)], c.scope, c.key,
                              c.change, c.value_preview.value_or("-")));
  }
  return out;
}

class ScriptedSend : public testing::EngineFixture {
 protected:
  // Runs before each test body, so the variable is in place before any script is started; the
  // final 1 overwrites a value that is already set.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  // The port is read from the running server, so the URL is built per test. Each tab gets the id
  // "req-1"; a test that needs two distinct tabs has to change one.
  RequestTabState tab(std::string_view path = "/items") {
    RequestTabState t = new_request_tab("req-1", "Items");
    t.url = fmt::format("http://127.0.0.1:{}{}", server_.port(), path);
    return t;
  }

  //! A collection "API" (id col-api) holding no requests.
  void add_collection() {
    const auto root = dir.path() / "collections" / "col-api";
    testing::write_file(root / "collection.yaml", "id: col-api\nname: API\n");
    ASSERT_TRUE(register_collection(*engine.collections, "col-api", "ws-default", "API", root, CollectionFormat::Yaml));
  }

  // Being a member, it is created anew for each test, so requests() holds just that test's
  // traffic. Each request gets the same JSON, whose token one test script copies into a global.
  LoopbackServer server_{ServerMode::Respond, json_answer(R"({"token":"t-1"})")};
};

TEST_F(ScriptedSend, PreRequestChangesAreSentAndLocalsReachTheTestScript) {
  RequestTabState t = tab();
  t.body_mode = BodyMode::Raw;
  t.body = "mine";
  // The method arrives trimmed and in upper case, and the header and query parameter are added.
  // The two body assignments leave what is sent unchanged: the server still receives "mine", not
  // the contents of a file.
  t.pre_request_script = R"(
pm.variables.set("x", 1);
pm.request.method = " post ";
pm.request.headers.add("X-Trace: abc");
pm.request.addQueryParams("q=1");
pm.request.body.mode = "file";
pm.request.body.raw = "/etc/passwd";
)";
  // x was set as the number 1 but is read back as the string "1": variables pass between the
  // phases as text. The script also sees the request as it was sent, with the normalised method.
  t.test_script = R"(tests["local seen"] = pm.variables.get("x") === "1";
tests["status"] = pm.response.code === 200;
tests["sent body"] = pm.request.body.raw === "mine" && pm.request.method === "POST";)";
  auto sent = send(engine, t);
  ASSERT_TRUE(sent) << sent.error().display();
  // Lower-casing the whole request lets the checks ignore the case of header names; the body is
  // lower case already.
  const std::string request = ascii_lower(server_.requests().at(0));
  EXPECT_TRUE(request.starts_with("post /items?q=1 http/1.1\r\n")) << request;
  EXPECT_NE(request.find("x-trace: abc\r\n"), std::string::npos) << request;
  EXPECT_TRUE(request.ends_with("\r\n\r\nmine")) << request;
  ASSERT_TRUE(sent->scripts);
  for (const auto& test : sent->scripts->tests) EXPECT_EQ(test.status, "passed") << test.name;
  EXPECT_EQ(sent->scripts->tests.size(), 3u);
  EXPECT_EQ(change_lines(*sent->scripts), std::vector<std::string>{"pre_request local x set 1"});
  EXPECT_EQ(sent->scripts->phases.size(), 2u);
  EXPECT_FALSE(sent->scripts->environment_changed);
  // value() unwraps the read itself, and the false result means that no row exists: a send that
  // sets no globals does not create one.
  EXPECT_FALSE(read_setting_text(storage(), "scripting.globals").value());
}

TEST_F(ScriptedSend, PreRequestFailuresStopTheSend) {
  struct Case {
    std::string script;
    std::string message;
  };
  const std::vector<Case> cases{
      {"pm.request.url = 'http://changed.invalid/';\npm.request.method = 'TRACE';",
       "The pre-request script set pm.request.method to 'TRACE', which Corvanite cannot send (use GET, POST, PUT, "
       "PATCH, DELETE, HEAD or OPTIONS)."},
      {"pm.globals.set('before', 'kept');\nthrow new Error('boom');",
       "Pre-request script failed at line 2: Error: boom"},
      {"pm.execution.skipRequest();", "The pre-request script skipped this request (pm.execution.skipRequest())."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    RequestTabState t = tab();
    t.pre_request_script = c.script;
    auto sent = send(engine, t);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, CoreErrorKind::ScriptError);
    EXPECT_EQ(sent.error().message, c.message);
  }
  // Checked once after the loop, so it covers all three cases.
  EXPECT_TRUE(server_.requests().empty());
  // Only the second case sets a global. It was set before the throw and is saved although the send
  // failed.
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'scripting.globals'"), R"({"before":"kept"})");
}

TEST(PreRequestFailureMessage, LastFiveConsoleLinesEachCut) {
  std::vector<CollectedConsole> console;
  for (int i = 1; i <= 6; ++i) console.push_back({"log", fmt::format("line {}", i)});
  console.push_back({"warn", "first\r\nsecond"});
  console.push_back({"error", std::string(201, 'e')});
  EXPECT_EQ(pre_request_failure_message({"TypeError: x", std::nullopt}, console),
            "Pre-request script failed: TypeError: x\nConsole:\n[log] line 4\n[log] line 5\n[log] line 6\n"
            "[warn] first\u2026\n[error] " +
                std::string(200, 'e') + "\u2026");
  EXPECT_EQ(pre_request_failure_message({"E", 3}, {}), "Pre-request script failed at line 3: E");
}

TEST_F(ScriptedSend, ConcurrentSendsKeepEachOthersGlobals) {
  // "old" is there for one script to unset. The final row must lack it and hold both a and b,
  // which works only if each save applies its own changes to the current row; writing back a whole
  // map would lose the other send's key or bring "old" back.
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals", {{"old", "1"}}));
  auto first = tab("/a");
  auto second = tab("/b");
  second.id = "req-2";
  // Both scripts read the globals before either saves them.
  first.test_script = "pm.globals.set('a', 'A'); await new Promise((r) => setTimeout(r, 300));";
  second.test_script = "pm.globals.set('b', 'B'); pm.globals.unset('old'); await new Promise((r) => setTimeout(r, 300));";
  // Both runs are started before either is waited for, and both are collected before the first
  // ASSERT, so an early return from the test cannot leave a run in progress.
  auto one = testing::start(*engine.runtime, run_chained_request(engine, default_exec_scope(), first, {}));
  auto two = testing::start(*engine.runtime, run_chained_request(engine, default_exec_scope(), second, {}));
  auto first_sent = testing::finish(one);
  auto second_sent = testing::finish(two);
  ASSERT_TRUE(first_sent) << first_sent.error().display();
  ASSERT_TRUE(second_sent) << second_sent.error().display();
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'scripting.globals'"), R"({"a":"A","b":"B"})");
}

TEST_F(ScriptedSend, VariablesPersistInTheDatabaseAndTheKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  testing::TempDir data;
  // A separate engine on its own data directory, given the keyring store, so that the secret takes
  // the full path to the keyring and the database file can be read from outside.
  auto started = new_core_engine({.data_dir = data.path(), .credential_store = keyring, .runtime = {},
                                  .debug_server_port = 0});
  ASSERT_TRUE(started) << started.error().display();
  CoreEngine real = std::move(*started);
  // "token" is marked secret but goes in with its plain text as the storage value; the checks
  // below expect a keychain reference in that place after the send.
  ASSERT_TRUE(save_environment(real.storage, kDefaultWorkspaceId, "env-dev", "Dev", true,
                               {{"v1", "token", "t-old", "t-old", true, true, ""},
                                {"v2", "host", "a", "a", false, true, ""}},
                               std::nullopt));
  const auto root = data.path() / "collections" / "col-api";
  testing::write_file(root / "collection.yaml", "id: col-api\nname: API\n");
  ASSERT_TRUE(register_collection(*real.collections, "col-api", "ws-default", "API", root, CollectionFormat::Yaml));

  RequestTabState t = tab();
  // Ties the request to the collection registered above, whose id ends the settings key read below
  // for the collection variables.
  t.collection_id = "col-api";
  // The process id makes the value differ between runs, so an entry left by another run is not
  // mistaken for this one.
  const std::string secret = "s3cret-" + std::to_string(::getpid()) + "-value";
  // The script passes through fmt::format, so the literal braces around n: 1 are doubled and the
  // single pair receives the secret.
  t.test_script = fmt::format(R"(pm.globals.set("zeta", "1");
pm.globals.set("alpha", pm.response.json().token);
pm.collectionVariables.set("c", {{n: 1}});
pm.environment.set("token", "{}");
pm.environment.set("fresh", "v");)",
                              secret);
  auto sent = send(real, t);
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(sent->scripts);
  EXPECT_FALSE(sent->scripts->phases.at(0).error) << *sent->scripts->phases.at(0).error;
  // Scopes come in the order globals, collection, environment, and keys by name inside each, not
  // in the order of the script's calls. The object is shown as JSON text and the secret as
  // bullets.
  EXPECT_EQ(change_lines(*sent->scripts),
            (std::vector<std::string>{"test globals alpha set t-1", "test globals zeta set 1",
                                      "test collection c set {\"n\":1}", "test environment fresh set v",
                                      "test environment token set \u2022\u2022\u2022\u2022\u2022\u2022"}));
  EXPECT_TRUE(sent->scripts->environment_changed);

  const std::string db = (data.path() / "corvanite.db").string();
  EXPECT_EQ(testing::command_output("sqlite3 '" + db + "' \"SELECT value_json FROM app_settings WHERE key = "
                                    "'scripting.globals'\""),
            "{\"alpha\":\"t-1\",\"zeta\":\"1\"}\n");
  // The object was stored as a string of JSON inside the row's JSON, so its inner quotes carry a
  // backslash in the output.
  EXPECT_EQ(testing::command_output("sqlite3 '" + db + "' \"SELECT value_json FROM app_settings WHERE key = "
                                    "'scripting.collection_vars.col-api'\""),
            "{\"c\":\"{\\\"n\\\":1}\"}\n");
  auto environment = get_environment_for_diff(real.storage, "env-dev");
  ASSERT_TRUE(environment);
  // The two saved variables keep their places and "fresh" is appended as the third.
  ASSERT_EQ(environment->variables.size(), 3u);
  EXPECT_EQ(environment->variables[0].value, secret);
  // Only the start of the reference is fixed here. The full slot name is taken from the row below
  // and used to look the value up in the keyring.
  EXPECT_TRUE(environment->variables[0].storage_value.starts_with("$keychain:env:env-dev:token"));
  EXPECT_EQ(environment->variables[2].key, "fresh");
  const std::string slot = environment->variables[0].storage_value.substr(std::string_view("$keychain:").size());
  EXPECT_EQ(testing::any_entry_value(*keyring, slot).value_or(""), secret);
  // SQLite can hold committed pages in the write-ahead log before they reach the main file, so
  // both files are searched for the plain secret.
  for (const char* file : {"corvanite.db", "corvanite.db-wal"}) {
    EXPECT_EQ(file_bytes(data.path() / file).find(secret), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace corvanite
