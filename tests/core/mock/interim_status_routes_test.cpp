// Routes whose responses have an interim status (1xx): one goes out on a real loopback
// connection as its head alone, and the server closes the connection behind it, as a
// route script's `respond(101)` does; a database an older build wrote, holding a 101
// route and a shared state with a member nested too deep, is opened and every route edit
// and state write works on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/mock/import/route_merge.h"
#include "core/mock/server/route_edits.h"
#include "core/mock/server/server_setup.h"
#include "core/mock/server/stored_servers.h"
#include "core/mock/state/mock_state.h"
#include "core/storage/settings.h"
#include "tests/core/mock/mock_server_fixture.h"
#include "tests/support/field_limit_rows.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;
using testing::mock_test_route;
using testing::run_sync;

class InterimStatusRoutes : public testing::MockServerFixture {};

TEST_F(InterimStatusRoutes, AnInterimStatusGoesOutAsItsHeadAloneAndTheConnectionCloses) {
  auto with_rows = [](std::string path, std::uint16_t status) {
    MockRoute route = mock_test_route("GET", std::move(path), "not sent", status);
    route.responses.front().headers = {{"", "X-Route", "kept", "", true}};
    return route;
  };
  MockRoute scripted = mock_test_route("GET", "/script", "not sent");
  scripted.script = "respond(101);";
  auto server = serve({with_rows("/100", 100), with_rows("/101", 101), with_rows("/199", 199), scripted,
                       mock_test_route("GET", "/200", "sent")});
  const struct {
    std::string path;
    std::string status_line;
    bool route_rows;  //!< the route's own header row is in the head
  } cases[] = {
      {"/100", "HTTP/1.1 100 Continue", true},
      {"/101", "HTTP/1.1 101 Switching Protocols", true},
      {"/199", "HTTP/1.1 199 <unknown-status>", true},  // the HTTP library's phrase for a code without one
      {"/script", "HTTP/1.1 101 Switching Protocols", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Kept alive by the client: the server still ends the connection.
    const auto answer = testing::send_on_new_connection(
        port_of(*server), fmt::format("GET {} HTTP/1.1\r\nHost: a\r\n\r\n", c.path), /*expect_close=*/true);
    EXPECT_EQ(answer.status_line(), c.status_line);
    EXPECT_EQ(answer.header("content-length"), "");
    EXPECT_EQ(answer.header("transfer-encoding"), "");
    EXPECT_EQ(answer.header("x-route"), c.route_rows ? "kept" : "");
    EXPECT_EQ(answer.body, "");
    EXPECT_TRUE(answer.closed);
  }
  // A final status beside them keeps its connection and its body.
  const auto final_answer =
      testing::send_on_new_connection(port_of(*server), "GET /200 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", true);
  EXPECT_EQ(final_answer.status_line(), "HTTP/1.1 200 OK");
  EXPECT_EQ(final_answer.body, "sent");
}

// The rows as an older build wrote them: a server whose route answers 101, and a shared
// state whose member nests 200 levels between two plain ones.
constexpr std::string_view kStoredServers =
    R"([{"config":{"id":"ms-0000000001","name":"Older","port":45300,"listen_all":false,"cors":true,"delay_ms":0,)"
    R"("autostart":false,"collection_id":null},"routes":[{"id":"rt-0000000101","name":"Upgrade","enabled":true,)"
    R"("method":"GET","path":"/upgrade","responses":[{"id":"rs-0000000101","name":"","status":101,"headers":[],)"
    R"("body":"","delay_ms":0}],"rules":[],"default_response_id":"rs-0000000101","script":"","origin":"manual",)"
    R"("origin_label":"","origin_id":null,"hits":0}]}])";

std::string deep_state_row() {
  return R"({"a":1,"deep":)" + std::string(200, '[') + std::string(200, ']') + R"(,"b":"x"})";
}

class OlderDatabase : public testing::MockServerFixture {
 protected:
  void SetUp() override {
    // Straight into the database file, as the older build left it.
    exec_sql(fmt::format("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) VALUES ('mock.servers', '{}', "
                         "'2026-12-30T00:00:00Z'), ('mock.state', '{}', '2026-12-30T00:00:00Z')",
                         kStoredServers, deep_state_row()));
  }

  //! The registry and state of the next start of the application.
  std::shared_ptr<MockRegistry> reopened_registry() {
    return new_mock_registry(engine.storage, engine.runtime, engine.chaos, engine.mock_state, nullptr, 0);
  }

  std::vector<std::string> stored_route_paths() {
    const json document = json::parse(query_text("SELECT value_json FROM app_settings WHERE key = 'mock.servers'"));
    std::vector<std::string> paths;
    for (const auto& route : document.at(0).at("routes")) paths.push_back(route.at("path").get<std::string>());
    return paths;
  }
};

TEST_F(OlderDatabase, AServerHoldingA101RouteSavesDeletesAndImportsRoutes) {
  auto registry = reopened_registry();
  ASSERT_EQ(mock_servers(*registry).size(), 1u);
  const std::string id = "ms-0000000001";

  // A 100 route saves beside the stored 101 one.
  auto saved = run_sync(*engine.runtime, mock_save_route(*registry, id, mock_test_route("GET", "/continue", "", 100)));
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(stored_route_paths(), (std::vector<std::string>{"/upgrade", "/continue"}));

  // Another route saves and deletes.
  auto other = run_sync(*engine.runtime, mock_save_route(*registry, id, mock_test_route("GET", "/other")));
  ASSERT_TRUE(other) << other.error().display();
  EXPECT_EQ(stored_route_paths(), (std::vector<std::string>{"/upgrade", "/continue", "/other"}));
  auto deleted = run_sync(*engine.runtime, mock_delete_route(*registry, id, other->id));
  ASSERT_TRUE(deleted) << deleted.error().display();
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(stored_route_paths(), (std::vector<std::string>{"/upgrade", "/continue"}));

  // An operation whose only response is 101 is imported as a route.
  const auto spec = dir.path() / "upgrade.json";
  std::ofstream(spec) << R"({"openapi":"3.0.0","paths":{"/socket":{"get":{"responses":{"101":{}}}}}})";
  auto imported = run_sync(*engine.runtime, mock_import_openapi(*registry, id, spec.string()));
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->added, 1u);
  EXPECT_TRUE(imported->notes.empty()) << imported->notes.front();
  EXPECT_EQ(stored_route_paths(), (std::vector<std::string>{"/upgrade", "/continue", "/socket"}));
  const auto routes = mock_routes(*mock_servers(*registry).front());
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].responses.at(0).status, 101);
  EXPECT_EQ(routes[1].responses.at(0).status, 100);
  EXPECT_EQ(routes[2].responses.at(0).status, 101);
}

TEST_F(OlderDatabase, TheStateListsItsOtherKeysAndKeepsThemAfterAWrite) {
  const std::string row = deep_state_row();
  const auto state = new_mock_state(storage(), nullptr, nullptr);
  auto listed_keys = [](const std::vector<MockStateEntry>& entries) {
    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.key);
    return keys;
  };
  EXPECT_EQ(listed_keys(list_mock_state_entries(*state)), (std::vector<std::string>{"a", "b"}));
  auto set = set_mock_state_value(*state, "c", R"("y")");
  ASSERT_TRUE(set) << set.error().display();
  EXPECT_EQ(listed_keys(*set), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*read_setting_text(storage(), kMockStateKey), R"({"a":1,"b":"x","c":"y"})");
  // The stored text as it was, deep member and all.
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key LIKE 'mock.state.unreadable-%'"), row);
  // Refused when set, as before.
  auto deep = set_mock_state_value(*state, "deep", std::string(200, '[') + std::string(200, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "The state value 'deep' nests 200 levels deep; at most 128 levels per key");
}

}  // namespace
}  // namespace corvanite
