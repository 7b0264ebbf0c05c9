// The mock server registry: what every route must pass, the stored `mock.servers` (its
// key order, older route forms, damaged entries kept in their places), the automatic
// port choice, and the status of a stopped and a running server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/mock/server/route_normalise.h"
#include "core/mock/server/server_setup.h"
#include "core/mock/server/stored_servers.h"
#include "core/storage/settings.h"
#include "tests/core/mock/mock_server_fixture.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

// The count cases pass an empty id here because their ids play no part. The repeated-id case
// passes "a" twice.
MockResponse plain_response(std::string id, std::uint16_t status = 200) {
  MockResponse r;
  r.id = std::move(id);
  r.status = status;
  return r;
}

// Each row makes one change to a valid route, so a failure points to one rule. The limits come in
// pairs around the edge: 50 and 51 responses, status 99 and 100, 999 and 1000, delay 60000 and
// 60001.
TEST(MockRouteNormalise, FixesWhatItCanAndRefusesTheRest) {
  struct Case {
    std::string what;
    void (*change)(MockRoute&);
    std::string error;  //!< empty: normalises
    // Left null where success alone is the point, as in the rows for allowed limits. The loop
    // tests it before the call.
    void (*check)(const MockRoute&) = nullptr;
  };
  const Case cases[] = {
      {"method trimmed, upper-cased", [](MockRoute& r) { r.method = " get "; }, "",
       [](const MockRoute& r) { EXPECT_EQ(r.method, "GET"); }},
      {"empty method", [](MockRoute& r) { r.method = ""; }, "", [](const MockRoute& r) { EXPECT_EQ(r.method, "ANY"); }},
      {"star method", [](MockRoute& r) { r.method = "*"; }, "", [](const MockRoute& r) { EXPECT_EQ(r.method, "ANY"); }},
      {"any in lower case", [](MockRoute& r) { r.method = "any"; }, "",
       [](const MockRoute& r) { EXPECT_EQ(r.method, "ANY"); }},
      {"path without slash", [](MockRoute& r) { r.path = "users"; }, "",
       [](const MockRoute& r) { EXPECT_EQ(r.path, "/users"); }},
      {"empty path", [](MockRoute& r) { r.path = ""; }, "", [](const MockRoute& r) { EXPECT_EQ(r.path, "/"); }},
      {"path in blanks", [](MockRoute& r) { r.path = " /a "; }, "", [](const MockRoute& r) { EXPECT_EQ(r.path, "/a"); }},
      {"no responses", [](MockRoute& r) { r.responses.clear(); }, "",
       [](const MockRoute& r) {
         // ASSERT stops this lambda when the count is wrong, since indexing an empty vector below
         // would be undefined.
         ASSERT_EQ(r.responses.size(), 1u);
         EXPECT_EQ(r.responses[0].status, 200);
         EXPECT_TRUE(r.responses[0].id.starts_with("rs-"));
         EXPECT_EQ(r.default_response_id, r.responses[0].id);
       }},
      {"50 responses", [](MockRoute& r) { r.responses.assign(50, plain_response("")); }, ""},
      {"51 responses", [](MockRoute& r) { r.responses.assign(51, plain_response("")); },
       "A route can have at most 50 responses"},
      {"status 99", [](MockRoute& r) { r.responses[0].status = 99; }, "99 is not a valid HTTP status code (100-999)"},
      // An interim status is a route's own choice: it goes out as its head alone.
      {"status 100", [](MockRoute& r) { r.responses[0].status = 100; }, ""},
      {"status 101", [](MockRoute& r) { r.responses[0].status = 101; }, ""},
      {"status 199", [](MockRoute& r) { r.responses[0].status = 199; }, ""},
      {"status 200", [](MockRoute& r) { r.responses[0].status = 200; }, ""},
      {"status 999", [](MockRoute& r) { r.responses[0].status = 999; }, ""},
      {"status 1000", [](MockRoute& r) { r.responses[0].status = 1000; },
       "1000 is not a valid HTTP status code (100-999)"},
      {"delay 60000", [](MockRoute& r) { r.responses[0].delay_ms = 60000; }, ""},
      {"delay 60001", [](MockRoute& r) { r.responses[0].delay_ms = 60001; }, "A response delay can be at most 60000 ms"},
      {"header name with a blank", [](MockRoute& r) { r.responses[0].headers = {{"", "X A", "v", "", true}}; },
       "'X A' is not a valid header name"},
      {"the same row disabled", [](MockRoute& r) { r.responses[0].headers = {{"", "X A", "v", "", false}}; }, ""},
      {"a blank key", [](MockRoute& r) { r.responses[0].headers = {{"", "   ", "v", "", true}}; }, ""},
      {"repeated response ids", [](MockRoute& r) { r.responses = {plain_response("a"), plain_response("a")}; }, "",
       [](const MockRoute& r) {
         // The first holder of an id keeps it and the later one gets a new id, so that a rule or
         // default naming "a" still means one response.
         EXPECT_EQ(r.responses[0].id, "a");
         EXPECT_TRUE(r.responses[1].id.starts_with("rs-"));
       }},
      {"default naming none", [](MockRoute& r) { r.default_response_id = "zz"; }, "",
       [](const MockRoute& r) { EXPECT_EQ(r.default_response_id, "r1"); }},
      {"script of blanks", [](MockRoute& r) { r.script = " \n "; }, "",
       [](const MockRoute& r) { EXPECT_EQ(r.script, ""); }},
      {"script of 100000 characters", [](MockRoute& r) { r.script = "//" + std::string(99997, 'x') + "\u00e9"; }, ""},
      {"script of 100001 characters", [](MockRoute& r) { r.script = "//" + std::string(99999, 'x'); },
       "A route script can be at most 100000 characters"},
      {"101 rules", [](MockRoute& r) { r.rules.assign(101, MockRule{}); }, "A route can have at most 100 rules"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MockRoute route = new_default_mock_route();
    // A known id lets the row with default "zz" expect the fallback to the first response by name.
    route.responses[0].id = "r1";
    c.change(route);
    auto normalised = normalize_mock_route(route);
    if (!c.error.empty()) {
      // ASSERT and not EXPECT, because the lines below read an error that exists only on a refused
      // route.
      ASSERT_FALSE(normalised);
      EXPECT_EQ(normalised.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(normalised.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(normalised) << normalised.error().message;
    if (c.check) c.check(*normalised);
  }
}

// Checks the shape of the ids, not that they differ: two letters, a hyphen and ten digits give 2 +
// 1 + 10 = 13 characters.
TEST(MockIds, APrefixAHyphenAndTenHexDigits) {
  for (const char* prefix : {"ms", "rt", "rs", "rl"}) {
    const std::string id = new_mock_id(prefix);
    EXPECT_EQ(id.size(), 13u);
    EXPECT_TRUE(id.starts_with(std::string(prefix) + "-"));
    // The search starts at index 3, just past the prefix and hyphen. The set holds lower-case
    // digits alone, so an upper-case "A" would fail too.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos) << id;
  }
}

// Lets a test write the stored text directly, past the registry's own writer, and then load it
// through a fresh registry.
class MockRegistryStore : public testing::MockServerFixture {
 protected:
  // The text is stored as given, valid JSON or not, which is how the damaged forms below get into
  // the database. A failed ASSERT here ends this helper, not the test that called it.
  void put(const std::string& value) { ASSERT_TRUE(write_setting_text(engine.storage, kMockServersKey, value)); }
  std::string stored() { return query_text("SELECT value_json FROM app_settings WHERE key = 'mock.servers'"); }
  //! A second registry on the same database, as the next start of the application.
  std::shared_ptr<MockRegistry> reopened() {
    // The final 0 is the free-port option in place of a fixed first port. Storage is shared with
    // the engine, but the list of servers is not, so what the new registry holds came from the
    // stored text.
    return new_mock_registry(engine.storage, engine.runtime, engine.chaos, engine.mock_state, nullptr, 0);
  }
};

// Tests edit this text by position: the id starts at offset 7, after {"id":", and is 13 characters
// long. Changing the start of the text or the length of the id means changing those replace calls.
constexpr std::string_view kConfigJson =
    R"({"id":"ms-0000000001","name":"A","port":45200,"listen_all":false,"cors":true,"delay_ms":0,"autostart":false,"collection_id":null})";

TEST_F(MockRegistryStore, WritesItsKeysInOrderAndKeepsDamagedEntries) {
  MockServerConfig config;
  config.id = "ms-0000000001";
  config.name = "A";
  config.port = 45200;
  // Making a server does not list it. It enters the registry at add_mock_server, so the save has
  // to come after that call.
  auto server = make_mock_server(*engine.mocks, config, {});
  ASSERT_TRUE(replace_mock_routes(*server, {testing::mock_test_route("GET", "/a", "x")}));
  add_mock_server(*engine.mocks, server);
  ASSERT_TRUE(save_mock_servers(*engine.mocks));
  // The ordered JSON type keeps keys as they stand in the text. The library's default type sorts
  // them by name, and the two order checks below would then say nothing about what was written.
  const json document = json::parse(stored());
  std::vector<std::string> config_keys;
  for (const auto& [key, value] : document[0]["config"].items()) config_keys.push_back(key);
  EXPECT_EQ(config_keys, (std::vector<std::string>{"id", "name", "port", "listen_all", "cors", "delay_ms",
                                                   "autostart", "collection_id"}));
  std::vector<std::string> route_keys;
  for (const auto& [key, value] : document[0]["routes"][0].items()) route_keys.push_back(key);
  EXPECT_EQ(route_keys, (std::vector<std::string>{"id", "name", "enabled", "method", "path", "responses", "rules",
                                                  "default_response_id", "script", "origin", "origin_label",
                                                  "origin_id", "hits"}));
  // A separate process reads the database file, so this passes only if the value is committed and
  // is JSON that SQLite itself can query. The tool ends its output with a newline, hence "A\n".
  EXPECT_EQ(testing::shell_output(fmt::format(
                "sqlite3 {} \"SELECT json_extract(value_json, '$[0].config.name') FROM app_settings WHERE key = "
                "'mock.servers'\"",
                testing::shell_quote((dir.path() / "corvanite.db").string()))),
            "A\n");

  // A damaged entry between two good ones comes back in its place.
  const std::string damaged = R"({"config":{"id":"ms-broken","name":"B"},"routes":[]})";
  // Doubled braces are literal ones for fmt, and the three single pairs take the good config, the
  // damaged entry and a second config. The damaged one lacks port and other keys, so it cannot
  // become a server.
  put(fmt::format(R"([{{"config":{},"routes":[]}},{},{{"config":{},"routes":[]}}])", kConfigJson, damaged,
                  std::string(kConfigJson).replace(7, 13, "ms-0000000002")));
  auto registry = reopened();
  // Two servers load from three entries, yet the save that follows must write three. The registry
  // therefore has to remember the raw entry and its place, or saving would delete the user's data.
  ASSERT_EQ(mock_servers(*registry).size(), 2u);
  ASSERT_TRUE(save_mock_servers(*registry));
  const json again = json::parse(stored());
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1], json::parse(damaged));
  EXPECT_EQ(again[2]["config"]["id"], "ms-0000000002");
}

TEST_F(MockRegistryStore, ReadsOlderFormsAndOddValues) {
  struct Case {
    std::string what;
    std::string value;
    std::size_t servers;
  };
  // In this form the rules sit inside a response, and the route has neither its own rules nor a
  // default. Loading moves the rule of A to the route, named "Admin" and pointing to A. B, which
  // has no rules, becomes the default.
  const std::string older_route =
      R"({"id":"rt-1","name":"","enabled":true,"method":"GET","path":"/u","responses":[)"
      R"({"id":"A","name":"Admin","status":200,"headers":[],"body":"a","delay_ms":0,)"
      R"("rules":[{"target":"query","key":"role","op":"equals","value":"admin"}]},)"
      R"({"id":"B","name":"","status":200,"headers":[],"body":"b","delay_ms":0}],)"
      R"("origin":"manual","origin_label":"","hits":7})";
  const Case cases[] = {
      {"an empty list", "[]", 0},
      {"an object", R"({"config":{}})", 0},
      {"no JSON", "not json", 0},
      {"no JSON nor UTF-8", "not json \xff", 0},
      {"an older route", fmt::format(R"([{{"config":{},"routes":[{}]}}])", kConfigJson, older_route), 1},
      {"a config without cors", R"([{"config":{"id":"x","name":"x","port":1,"listen_all":false,"delay_ms":0,)"
                                R"("autostart":false},"routes":[]}])",
       0},
      {"delay 999999 loads", fmt::format(R"([{{"config":{},"routes":[]}}])",
                                         std::string(kConfigJson).replace(std::string(kConfigJson).find("\"delay_ms\":0"),
                                                                          12, "\"delay_ms\":999999")),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one database: each put overwrites the same key, while copies set aside under
    // the unreadable keys can stay from earlier rows.
    put(c.value);
    auto registry = reopened();
    const auto servers = mock_servers(*registry);
    ASSERT_EQ(servers.size(), c.servers);
    // The text in what also picks the extra checks, so renaming a row means renaming it here as
    // well.
    if (c.what == "an older route") {
      const auto routes = mock_routes(*servers[0]);
      ASSERT_EQ(routes.size(), 1u);
      ASSERT_EQ(routes[0].rules.size(), 1u);
      EXPECT_EQ(routes[0].rules[0].name, "Admin");
      EXPECT_EQ(routes[0].rules[0].response_id, "A");
      EXPECT_TRUE(routes[0].rules[0].id.starts_with("rl-"));
      EXPECT_EQ(routes[0].default_response_id, "B");
      // The stored 7 is not taken over: hits start from zero on load.
      EXPECT_EQ(routes[0].hits, 0u);
      EXPECT_EQ(mock_served_routes(*servers[0])->size(), 1u);
    }
    // An out-of-range delay is kept as stored and does not cost the user the server.
    if (c.what == "delay 999999 loads") { EXPECT_EQ(mock_server_config(*servers[0]).delay_ms, 999999u); }
    if (c.what == "an empty list") {
      // Saving with no servers writes an empty list and leaves the row in place.
      ASSERT_TRUE(save_mock_servers(*registry));
      EXPECT_EQ(stored(), "[]");
    }
    if (c.what == "no JSON" || c.what == "an object") {
      EXPECT_EQ(query_int("SELECT count(*) FROM app_settings WHERE key LIKE 'mock.servers.unreadable-%'") > 0, true);
    }
    if (c.what == "no JSON nor UTF-8") {
      // Kept as a JSON string, the byte that is no UTF-8 replaced.
      EXPECT_EQ(query_int("SELECT count(*) FROM app_settings WHERE key LIKE 'mock.servers.unreadable-%' "
                          "AND value_json = '\"not json \xef\xbf\xbd\"'"),
                1);
    }
  }
}

TEST_F(MockRegistryStore, TheNextPortSkipsTakenAndReservedPorts) {
  auto registry = new_mock_registry(engine.storage, engine.runtime, engine.chaos, engine.mock_state, nullptr,
                                    kFirstMockPort);
  ensure_mock_servers_loaded(*registry);
  MockServerConfig config;
  config.id = "ms-0000000001";
  config.name = "On 45126";
  config.port = kFirstMockPort;
  // The server is added but not started in this test, so its port counts as taken because it is
  // configured, even with nothing listening on it.
  add_mock_server(*registry, make_mock_server(*registry, config, {}));
  const std::uint16_t next = next_free_mock_port(*registry);
  // A lower bound and not an exact port, since another program on the machine may hold 45128.
  EXPECT_GE(next, 45128);

  // A port another program holds is passed over.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port, and this constructor binds and listens at once. The
  // holder must stay alive until the check below, or the port would be free again.
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t held = holder.local_endpoint().port();
  auto from_held = new_mock_registry(engine.storage, engine.runtime, engine.chaos, engine.mock_state, nullptr, held);
  ensure_mock_servers_loaded(*from_held);
  EXPECT_NE(next_free_mock_port(*from_held), held);

  // With the free-port option two registries side by side get distinct ports.
  auto a = reopened();
  // Both registries stay alive and neither has a server, so the ports cannot differ through a
  // configured list.
  auto b = reopened();
  EXPECT_NE(next_free_mock_port(*a), next_free_mock_port(*b));
}

TEST_F(MockRegistryStore, StatusOfAStoppedAndARunningServer) {
  // The second route is disabled to tell the two counts apart: 2 routes, 1 enabled.
  auto server = serve({testing::mock_test_route("GET", "/a"), [] {
                         MockRoute off = testing::mock_test_route("GET", "/b");
                         off.enabled = false;
                         return off;
                       }()});
  const MockServerStatus running = mock_server_status(*server);
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.base_url, fmt::format("http://127.0.0.1:{}", running.config.port));
  EXPECT_EQ(running.route_count, 2u);
  EXPECT_EQ(running.enabled_route_count, 1u);
  // The server was set up with port 0, so a running status has to show the port really bound.
  // After the stop it goes back to the configured 0, in the base URL too.
  EXPECT_NE(running.config.port, 0);
  stop(*server);
  const MockServerStatus stopped = mock_server_status(*server);
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.config.port, 0);  // the configured port
  EXPECT_EQ(stopped.base_url, "http://127.0.0.1:0");
}

}  // namespace
}  // namespace corvanite
