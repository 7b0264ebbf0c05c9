// Scripts taken from real collections run as their phase of a whole send, against the
// built-in test server or a loopback server answering JSON shaped as each script reads.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::ServerMode;

// The corpus sits beside the source tree, not in it: a source directory of /work/app gives
// /work/shared/corpus/postman/collections. A trailing slash on CORVANITE_SOURCE_DIR would break
// this, since parent_path() would then strip only the slash.
const fs::path kCollections = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/postman/collections";

// Accepts both shapes of exec, one string or an array of lines. Each array element gets its own
// newline, so element N, counted from 1, is line N of the script as long as no element holds a
// newline itself. The error_line checks in the Salesforce test rest on this.
std::string join_exec(const nlohmann::json& exec) {
  if (exec.is_string()) return exec.get<std::string>();
  std::string out;
  for (const auto& line : exec) out += line.get<std::string>() + "\n";
  return out;
}

//! The script of `listen` ("prerequest" or "test") of the item at `path` (names joined by
//! "/"; empty for the collection itself).
std::string corpus_script(const std::string& file, const std::string& path, std::string_view listen) {
  // A file that cannot be opened is not checked here: the parse of the empty stream throws, and
  // the test fails with that exception.
  std::ifstream in(kCollections / file);
  const nlohmann::json collection = nlohmann::json::parse(in);
  // Points into `collection` and moves down it without copying; it stays valid because the
  // document lives until the function returns.
  const nlohmann::json* node = &collection;
  std::string_view rest = path;
  // Takes one name per round. "Auth/SOAP Login" first gives "Auth" with "SOAP Login" left over,
  // then "SOAP Login" with nothing left, which ends the loop. An item whose own name contains "/"
  // cannot be reached.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const nlohmann::json* next = nullptr;
    // There is no break, so among siblings of the same name the last one wins. at("item") throws
    // when the path goes on below a node without children.
    for (const auto& item : node->at("item")) {
      if (item.value("name", "") == name) next = &item;
    }
    if (next == nullptr) throw std::runtime_error("no item " + name + " in " + file);
    node = next;
  }
  // The empty array as default lets a node without events fall through to the throw below. Here,
  // unlike with item names, the first match wins.
  for (const auto& event : node->value("event", nlohmann::json::array())) {
    if (event.value("listen", "") == listen) return join_exec(event.at("script").at("exec"));
  }
  throw std::runtime_error("no " + std::string(listen) + " script at " + path);
}

class CorpusScripts : public testing::EngineFixture {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a checkout without
    // the corpus reports skipped tests rather than failures.
    if (!fs::exists(kCollections)) GTEST_SKIP() << "no corpus at " << kCollections;
    ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  }

  // Takes the tab by value and moves only that copy into the run. A test can therefore keep its
  // tab, swap one script and send it again. A script's error does not make the result an error; it
  // is found in the phases of `scripts`.
  Result<HttpExecutionResult> send(RequestTabState tab) {
    return testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }

  RequestTabState tab_at(std::string url) {
    RequestTabState tab = new_request_tab("req-corpus", "Corpus");
    tab.url = std::move(url);
    return tab;
  }

  // Gives a URL on the built-in server, with the wanted status in the query: fast_ok(200) ends in
  // "?status=200". It throws when the server does not start, because the ASSERT macros need a
  // function returning void.
  std::string fast_ok(int status) {
    const auto port = start_test_server_on_first_use(engine);
    if (!port) throw std::runtime_error(port.error().display());
    return fmt::format("http://127.0.0.1:{}/__debug/fast-ok?status={}", *port, status);
  }

  // The id "col-sf" has to agree in three places: here, in the tab's collection_id and in the
  // settings key the test reads back. A failed ASSERT leaves only this function, and the calling
  // test carries on.
  void add_collection() {
    const auto root = dir.path() / "collections" / "col-sf";
    testing::write_file(root / "collection.yaml", "id: col-sf\nname: Salesforce\n");
    ASSERT_TRUE(register_collection(*engine.collections, "col-sf", "ws-default", "Salesforce", root,
                                    CollectionFormat::Yaml));
  }
};

TEST_F(CorpusScripts, LocalVariablesOfAPreRequestScript) {
  RequestTabState tab = tab_at(fast_ok(200));
  tab.pre_request_script = corpus_script("postman-to-k6__2_pre-request.json", "TestRequest", "prerequest");
  auto sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(sent->status_code, 200);
  ASSERT_TRUE(sent->scripts);
  // Compares whole vectors, so the order of the changes counts and an extra change fails the test
  // as well.
  EXPECT_EQ(sent->scripts->variable_changes,
            (std::vector<ScriptVariableChange>{{ScriptPhase::PreRequest, "local", "test", "set", "a"},
                                               {ScriptPhase::PreRequest, "local", "test2", "set", "b"},
                                               {ScriptPhase::PreRequest, "local", "test3", "set", "c"}}));
}

TEST_F(CorpusScripts, SalesforceTokensGoToTheEnvironmentOrTheCollection) {
  const std::string file = "har-sdk__postman_salesforce-apis.postman_collection.json";
  // The organisation and user ids expected below are the last two path segments of this "id" URL:
  // "00D-org" and "005-user".
  const std::string body =
      R"({"id":"https://login.salesforce.com/id/00D-org/005-user","access_token":"tok-1",)"
      R"("instance_url":"https://x.my.salesforce.com"})";
  // One server answers all five sends of this test with the same body, so what differs between
  // them comes from the scripts and the active environment.
  LoopbackServer server(ServerMode::Respond,
                        fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                                    "Connection: close\r\n\r\n{}",
                                    body.size(), body));
  add_collection();
  RequestTabState tab = tab_at(fmt::format("http://127.0.0.1:{}/services/oauth2/token", server.port()));
  tab.collection_id = "col-sf";
  // The empty path picks the script of the collection itself, while the test script comes from a
  // single request. The send runs both phases.
  tab.pre_request_script = corpus_script(file, "", "prerequest");
  tab.test_script = corpus_script(file, "Auth/OAuth Username Password", "test");

  // Without an active environment the collection keeps the values.
  exec_sql("UPDATE environments SET is_active = 0");
  auto sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(sent->scripts);
  for (const auto& phase : sent->scripts->phases) EXPECT_FALSE(phase.error) << *phase.error;
  // The whole request is lowered, so the case of the header's name and value does not matter. The
  // closing \r\n makes "postman" the entire value and not just its start.
  EXPECT_NE(ascii_lower(server.requests().at(0)).find("sforce-call-options: client=postman\r\n"), std::string::npos);
  // The result has two layers: the read may fail, and the setting may be absent. Both are checked
  // before the map is used.
  auto collection = read_variables_setting(storage(), "scripting.collection_vars.col-sf");
  ASSERT_TRUE(collection && *collection);
  EXPECT_EQ(**collection, (VariablesMap{{"_accessToken", "tok-1"},
                                        {"_endpoint", "https://x.my.salesforce.com"},
                                        {"_orgId", "00D-org"},
                                        {"_userId", "005-user"}}));

  // With an active environment it takes them.
  ASSERT_TRUE(save_environment(storage(), kDefaultWorkspaceId, "env-sf", "Org", true, {}, std::nullopt));
  // The same unchanged tab is sent again; only the active environment is new.
  sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_TRUE(sent->scripts->environment_changed);
  auto environment = get_environment_for_diff(storage(), "env-sf");
  ASSERT_TRUE(environment);
  ASSERT_EQ(environment->variables.size(), 4u);
  EXPECT_EQ(environment->variables[0].key, "_accessToken");
  EXPECT_EQ(environment->variables[0].value, "tok-1");

  // The visualizer draws nothing here: its script runs on and leaves one warning.
  tab.test_script = corpus_script(file, "REST/Logs/Get event log file", "test");
  sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  // The pre-request phase comes first, so back() is the test phase.
  EXPECT_FALSE(sent->scripts->phases.back().error);
  EXPECT_EQ(sent->scripts->console.back(),
            (ScriptConsoleEntry{ScriptPhase::Test, "warn", "pm.visualizer.set() is not supported in Corvanite yet; ignored."}));

  // xml2Json is not part of the interface: the script ends at its line.
  for (const auto& [path, line] : {std::pair<std::string, std::uint32_t>{"Auth/SOAP Login", 1},
                                   {"Bulk v1/Bulk Create Batch", 3}}) {
    SCOPED_TRACE(path);
    tab.test_script = corpus_script(file, path, "test");
    sent = send(tab);
    ASSERT_TRUE(sent) << sent.error().display();
    const auto& phase = sent->scripts->phases.back();
    // `error` is optional and an empty one never equals the text, so this also fails when the
    // script ends without an error.
    EXPECT_EQ(phase.error, "ReferenceError: xml2Json is not defined");
    EXPECT_EQ(phase.error_line, line);
  }
}

// Builds a complete response with the body's length in bytes: "[]" gives "Content-Length: 2", and
// the empty body of a 204 gives 0. The reason phrase is the same word for every status.
std::string answer(int status, std::string_view body) {
  return fmt::format("HTTP/1.1 {} Status\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                     "Connection: close\r\n\r\n{}",
                     status, body.size(), body);
}

TEST_F(CorpusScripts, AtpSelfTestsPassInOrder) {
  struct Step {
    std::string path;
    int status;
    std::string body;
    std::size_t tests;  //!< pm.test records, every one passed
    // The request the script names to run next, or nullopt when it must name none.
    std::optional<std::string> next;
  };
  const std::string shield = R"({"label":"API Test Platform","message":"Success","color":"green","isError":false})";
  const std::string quote = R"({"info":"ok","url":"http://quotes.example/1"})";
  // The order matters: the steps share one storage, so globals set by one script are there for the
  // scripts after it. The two steps with a `next` are only checked for the name they ask for; the
  // loop below still goes on to the following entry.
  const std::vector<Step> steps{
      {"Provider run API/Retrieve provider run list", 200, "[]", 1, std::nullopt},
      {"Provider run API/Create a provider run", 201, R"({"uuid":"p-1","environment":{"uuid":"e-1"}})", 1, std::nullopt},
      {"Provider run API/Retrieve created provider run", 200,
       R"({"uuid":"p-1","test_scenario":"Demo API Test","status":"stopped"})", 1, "Retrieve provider run result"},
      {"Provider run API/Wait until provider run is stopped", 200, "{}", 0, "Retrieve created provider run"},
      {"Provider run API/Retrieve provider run result", 200, R"([{"calls":[1,2,3,4,5,6],"status":"Success"}])", 1, std::nullopt},
      {"Provider run API/Retrieve provider run shield", 200, shield, 1, std::nullopt},
      {"Provider run API/Retrieve test scenario latest badge", 200, shield, 1, std::nullopt},
      {"Consumer session API/Retrieve Session types list", 200, "[]", 1, std::nullopt},
      // pm.expect with a function as its message asserts nothing and records no test.
      {"Consumer session API/Create a test session", 201, R"({"uuid":"s-1","exposedurl_set":[{"subdomain":"sub"}]})",
       0, std::nullopt},
      {"Consumer session API/Retrieve created test session", 200,
       R"({"session_type":"Demo API","stopped":null,"status":"running"})", 1, std::nullopt},
      {"Consumer session API/Retrieve all quotes", 200, quote, 1, std::nullopt},
      {"Consumer session API/Create quote", 201, quote, 1, std::nullopt},
      {"Consumer session API/quote read", 200, quote, 1, std::nullopt},
      {"Consumer session API/quote update", 200, quote, 1, std::nullopt},
      {"Consumer session API/quote partial update", 200, quote, 1, std::nullopt},
      {"Consumer session API/quote delete", 204, "", 1, std::nullopt},
      {"Consumer session API/Stop test session", 200, "{}", 1, std::nullopt},
      {"Consumer session API/Stopping session sets status to stopped", 200, R"({"status":"stopped"})", 1, std::nullopt},
      {"Consumer session API/Retrieve test session result", 200,
       R"({"result":"Succesvol","report":[{"result":"Succesvol"},{},{},{},{},{}]})", 1, std::nullopt},
      {"Consumer session API/Retrieve test session shield", 200, shield, 1, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.path);
    // Every step gets its own server, because the answer is fixed when the server is built.
    LoopbackServer server(ServerMode::Respond, answer(step.status, step.body));
    RequestTabState tab = tab_at(fmt::format("http://127.0.0.1:{}/api", server.port()));
    tab.test_script = corpus_script("vng-gemma-postman-tests__atp_self_tests.json", step.path, "test");
    auto sent = send(tab);
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(sent->status_code, step.status);
    ASSERT_TRUE(sent->scripts);
    EXPECT_FALSE(sent->scripts->phases.at(0).error) << *sent->scripts->phases.at(0).error;
    // The count is needed beside the loop below, which would also pass on an empty list.
    EXPECT_EQ(sent->scripts->tests.size(), step.tests);
    for (const auto& test : sent->scripts->tests) EXPECT_EQ(test.status, "passed") << test.name;
    if (step.next) {
      ASSERT_TRUE(sent->scripts->next_request);
      EXPECT_EQ(sent->scripts->next_request->target, step.next);
    } else {
      EXPECT_FALSE(sent->scripts->next_request);
    }
  }
  // Read after the last step, so these are the values the whole sequence left in storage.
  auto globals = read_variables_setting(storage(), "scripting.globals");
  ASSERT_TRUE(globals && *globals);
  EXPECT_EQ((*globals)->at("provider_run_uuid"), "p-1");
  EXPECT_EQ((*globals)->at("delay_time"), "11");  // a stored value is text: "1" + 1
  EXPECT_EQ((*globals)->at("quote_url"), "http://quotes.example/1");
}

TEST_F(CorpusScripts, SignatureIsTheMd5OfKeySecretAndTimestamp) {
  // The globals must be stored before the send, as the pre-request script reads its key and secret
  // from them.
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals",
                                      {{"v3 API key", "key-1"}, {"v3 API secret", "secret-1"}}));
  RequestTabState tab = tab_at(fast_ok(200));
  tab.pre_request_script = corpus_script("postman2openapi__duplicate-query-params.postman.json", "v2", "prerequest");
  // duration_cast drops the fraction, just as cutting a 13-digit millisecond time to ten digits
  // does: 1700000000123 becomes 1700000000.
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // The script reads the clock somewhere between these two readings, so its second lies in the
  // range from `before` to `after`, both included.
  const auto before = seconds();
  auto sent = send(tab);
  const auto after = seconds();
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(sent->scripts);
  for (const auto& phase : sent->scripts->phases) EXPECT_FALSE(phase.error) << *phase.error;
  auto globals = read_variables_setting(storage(), "scripting.globals");
  ASSERT_TRUE(globals && *globals);
  // The script signs with the first ten digits of the time in milliseconds: the seconds.
  std::set<std::string> expected;
  // Usually one candidate, or two when the send crosses a second: 1700000000 and 1700000001 give
  // two digests. The parts are joined without a separator.
  for (auto t = before; t <= after; ++t) {
    expected.insert(hex_encode(digest_bytes(DigestAlgorithm::Md5, fmt::format("key-1secret-1{}", t))));
  }
  EXPECT_TRUE(expected.contains((*globals)->at("sig"))) << (*globals)->at("sig");
}

TEST_F(CorpusScripts, KlantenTokenVerifiesAndAjvIsNotBuiltIn) {
  const std::string file = "vng-gemma-postman-tests__klanten_api_tests.json";
  EnvironmentVariable client_id{.id = "var-1",
                                .key = "client_id",
                                .value = "demo-client",
                                .storage_value = "demo-client",
                                .description = ""};
  EnvironmentVariable secret{.id = "var-2",
                             .key = "secret",
                             .value = "demo-secret",
                             .storage_value = "demo-secret",
                             .description = ""};
  // Both variables must be in the active environment before the send: the token's issuer and its
  // signing secret come from them.
  ASSERT_TRUE(save_environment(storage(), kDefaultWorkspaceId, "env-k", "Klanten", true, {client_id, secret},
                               std::nullopt));
  LoopbackServer server(ServerMode::Respond, answer(200, R"({"count":1,"results":[]})"));
  RequestTabState tab = tab_at(fmt::format("http://127.0.0.1:{}/klanten", server.port()));
  tab.pre_request_script = corpus_script(file, "", "prerequest");
  tab.test_script = corpus_script(file, "OAS/klanten/Alle KLANTen opvragen.", "test");
  auto sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(sent->scripts);
  // A failed pm.test does not count as a phase error. The second test below fails, yet no phase
  // has an error.
  for (const auto& phase : sent->scripts->phases) EXPECT_FALSE(phase.error) << *phase.error;

  // The token the script signed verifies with the reference library, with its claims.
  auto globals = read_variables_setting(storage(), "scripting.globals");
  ASSERT_TRUE(globals && *globals);
  // decode() checks the signature with the same secret the environment holds. "iat" is removed
  // because it changes with the time of the run, and sorted keys make the printed text comparable.
  // The final "\n" expected below is the one print() adds.
  const std::string claims = testing::shell_output(
      "/usr/bin/python3 -c 'import json, sys, jwt; c = jwt.decode(sys.argv[1], \"demo-secret\", algorithms=[\"HS256\"]); "
      "c.pop(\"iat\"); print(json.dumps(c, sort_keys=True))' " +
      testing::shell_quote((*globals)->at("jwt_token")));
  EXPECT_EQ(claims, R"({"client_id": "demo-client", "iss": "demo-client", "user_id": "123", )"
                    R"("user_representation": "Demo User"})"
                    "\n");

  // The status test passes; the one that asks for ajv fails with the list of built-in modules.
  ASSERT_EQ(sent->scripts->tests.size(), 2u);
  EXPECT_EQ(sent->scripts->tests[0].status, "passed");
  EXPECT_EQ(sent->scripts->tests[1].status, "failed");
  EXPECT_EQ(sent->scripts->tests[1].error,
            "Error: Module \"ajv\" is not available in Corvanite scripts. Built in: lodash, chai, crypto-js, uuid.");
}

TEST_F(CorpusScripts, ChainedJsonBodyChecks) {
  LoopbackServer server(ServerMode::Respond, answer(200, R"({"args":{"foo1":"bar1","foo2":"bar2"}})"));
  // The server does not read the query; its fixed body repeats the same two arguments as an echo
  // service would.
  RequestTabState tab = tab_at(fmt::format("http://127.0.0.1:{}/get?foo1=bar1&foo2=bar2", server.port()));
  tab.test_script = corpus_script("postman2openapi__empty-header-object.postman.json", "GET Request", "test");
  auto sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(sent->scripts);
  ASSERT_EQ(sent->scripts->tests.size(), 2u);
  // `error` is empty for a passed test, so value_or keeps the failure message valid whatever the
  // status is.
  for (const auto& test : sent->scripts->tests) EXPECT_EQ(test.status, "passed") << test.name << ": " << test.error.value_or("");
}

}  // namespace
}  // namespace corvanite
