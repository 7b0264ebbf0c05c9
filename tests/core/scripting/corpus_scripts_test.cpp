// Scripts taken from real collections run as their phase of a whole send, against the
// built-in test server or a loopback server answering JSON shaped as each script reads.

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/chaining/chain_run.h"
#include "core/engine.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::ServerMode;

const fs::path kCollections = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/postman/collections";

std::string join_exec(const nlohmann::json& exec) {
  if (exec.is_string()) return exec.get<std::string>();
  std::string out;
  for (const auto& line : exec) out += line.get<std::string>() + "\n";
  return out;
}

//! The script of `listen` ("prerequest" or "test") of the item at `path` (names joined by
//! "/"; empty for the collection itself).
std::string corpus_script(const std::string& file, const std::string& path, std::string_view listen) {
  std::ifstream in(kCollections / file);
  const nlohmann::json collection = nlohmann::json::parse(in);
  const nlohmann::json* node = &collection;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const nlohmann::json* next = nullptr;
    for (const auto& item : node->at("item")) {
      if (item.value("name", "") == name) next = &item;
    }
    if (next == nullptr) throw std::runtime_error("no item " + name + " in " + file);
    node = next;
  }
  for (const auto& event : node->value("event", nlohmann::json::array())) {
    if (event.value("listen", "") == listen) return join_exec(event.at("script").at("exec"));
  }
  throw std::runtime_error("no " + std::string(listen) + " script at " + path);
}

class CorpusScripts : public testing::EngineFixture {
 protected:
  void SetUp() override {
    if (!fs::exists(kCollections)) GTEST_SKIP() << "no corpus at " << kCollections;
    ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  }

  Result<HttpExecutionResult> send(RequestTabState tab) {
    return testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }

  RequestTabState tab_at(std::string url) {
    RequestTabState tab = new_request_tab("req-corpus", "Corpus");
    tab.url = std::move(url);
    return tab;
  }

  std::string fast_ok(int status) {
    const auto port = start_test_server_on_first_use(engine);
    if (!port) throw std::runtime_error(port.error().display());
    return fmt::format("http://127.0.0.1:{}/__debug/fast-ok?status={}", *port, status);
  }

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
  EXPECT_EQ(sent->scripts->variable_changes,
            (std::vector<ScriptVariableChange>{{ScriptPhase::PreRequest, "local", "test", "set", "a"},
                                               {ScriptPhase::PreRequest, "local", "test2", "set", "b"},
                                               {ScriptPhase::PreRequest, "local", "test3", "set", "c"}}));
}

TEST_F(CorpusScripts, SalesforceTokensGoToTheEnvironmentOrTheCollection) {
  const std::string file = "har-sdk__postman_salesforce-apis.postman_collection.json";
  const std::string body =
      R"({"id":"https://login.salesforce.com/id/00D-org/005-user","access_token":"tok-1",)"
      R"("instance_url":"https://x.my.salesforce.com"})";
  LoopbackServer server(ServerMode::Respond,
                        fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                                    "Connection: close\r\n\r\n{}",
                                    body.size(), body));
  add_collection();
  RequestTabState tab = tab_at(fmt::format("http://127.0.0.1:{}/services/oauth2/token", server.port()));
  tab.collection_id = "col-sf";
  tab.pre_request_script = corpus_script(file, "", "prerequest");
  tab.test_script = corpus_script(file, "Auth/OAuth Username Password", "test");

  // Without an environment the collection keeps the values.
  auto sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(sent->scripts);
  for (const auto& phase : sent->scripts->phases) EXPECT_FALSE(phase.error) << *phase.error;
  EXPECT_NE(server.requests().at(0).find("Sforce-Call-Options: client=postman\r\n"), std::string::npos);
  auto collection = read_variables_setting(storage(), "scripting.collection_vars.col-sf");
  ASSERT_TRUE(collection && *collection);
  EXPECT_EQ(**collection, (VariablesMap{{"_accessToken", "tok-1"},
                                        {"_endpoint", "https://x.my.salesforce.com"},
                                        {"_orgId", "00D-org"},
                                        {"_userId", "005-user"}}));

  // With an active environment it takes them.
  ASSERT_TRUE(save_environment(storage(), kDefaultWorkspaceId, "env-sf", "Org", true, {}, std::nullopt));
  sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_TRUE(sent->scripts->environment_changed);
  auto environment = get_environment_for_diff(storage(), "env-sf");
  ASSERT_TRUE(environment);
  ASSERT_EQ(environment->variables.size(), 4u);
  EXPECT_EQ(environment->variables[0].key, "_accessToken");
  EXPECT_EQ(environment->variables[0].value, "tok-1");

  // xml2Json is not part of the interface: the script ends at its line.
  for (const auto& [path, line] : {std::pair<std::string, std::uint32_t>{"Auth/SOAP Login", 1},
                                   {"Bulk v1/Bulk Create Batch", 3}}) {
    SCOPED_TRACE(path);
    tab.test_script = corpus_script(file, path, "test");
    sent = send(tab);
    ASSERT_TRUE(sent) << sent.error().display();
    const auto& phase = sent->scripts->phases.back();
    EXPECT_EQ(phase.error, "ReferenceError: xml2Json is not defined");
    EXPECT_EQ(phase.error_line, line);
  }
}

}  // namespace
}  // namespace corvanite
