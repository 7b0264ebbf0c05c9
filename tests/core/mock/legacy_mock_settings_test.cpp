// The older one-server mock settings (`mock.server`, `mock.routes`), put in with sqlite3,
// become the one server of `mock.servers` at the registry's first load: settings with
// their defaults, routes grouped by method and normalised path, conditions as rules,
// positional records, and a bad value read as absent.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/mock/server/legacy_mock_settings.h"
#include "core/mock/server/registry.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

using testing::shell_output;
using testing::shell_quote;

// Plants raw rows in the test database with the sqlite3 command-line tool, behind the engine's
// back, then has the engine read them and checks what they become. A row has to be in place before
// the migration or the first registry load looks for it. Two tests call
// migrate_legacy_mock_settings directly and inspect the servers it returns. The last goes through
// mock_servers and then reads the converted row back from the database file.
class LegacyMockSettings : public testing::EngineFixture {
 protected:
  // The JSON passes two layers of quoting: sql_text makes it an SQL literal, then shell_quote
  // makes the whole statement one shell word. The key goes in as it stands, so it must hold no
  // quote. This is a plain INSERT, not an upsert, so a test that puts a key again calls clear
  // first.
  void put(std::string_view key, const std::string& json) {
    const std::string sql = fmt::format("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('{}', {}, 'x')",
                                        key, sql_text(json));
    // The exit status is printed after whatever sqlite3 wrote, so exactly "0\n" means that the
    // statement succeeded and printed nothing.
    EXPECT_EQ(shell_output(fmt::format("sqlite3 {} {}; echo $?", shell_quote(db().string()), shell_quote(sql))),
              "0\n");
  }
  // The pattern takes in `mock.servers` as well as the two older keys, so an already converted
  // list would go too.
  void clear() {
    EXPECT_EQ(shell_output(fmt::format("sqlite3 {} \"DELETE FROM app_settings WHERE key LIKE 'mock.%'\"; echo $?",
                                       shell_quote(db().string()))),
              "0\n");
  }
  // Doubles single quotes, the SQL escape: it's becomes 'it''s'.
  static std::string sql_text(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  std::filesystem::path db() const { return dir.path() / "corvanite.db"; }
  // Gives the raw output with its newline, so one row reads as "1\n".
  std::string stored_servers() {
    return shell_output(fmt::format("sqlite3 {} \"SELECT count(*) FROM app_settings WHERE key = 'mock.servers'\"",
                                    shell_quote(db().string())));
  }
};

// Goes into fmt::format as an argument, never as the format string, so its braces need no
// doubling.
constexpr std::string_view kRoute = R"({"method":"GET","path":"/a","response":{"status":200}})";

TEST_F(LegacyMockSettings, SettingsTakeTheirDefaults) {
  // A server value that cannot be read gives no server when it stands alone, but next to a
  // readable route list it gives one with the default port 45126. Port 0 and a missing port take
  // that default too.
  const struct {
    std::string what;
    std::optional<std::string> server;
    std::optional<std::string> routes;
    // When false, the loop checks for an empty list and moves on, so the later columns of such a
    // row are not compared.
    bool migrated;
    std::uint16_t port;
    bool listen_all, cors, autostart;
    std::size_t route_count;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, false, 0, false, true, false, 0},
      {"port and autostart", R"({"port":9000,"autostart":true})", std::nullopt, true, 9000, false, true, true, 0},
      {"port 0", R"({"port":0,"cors":false})", "[]", true, 45126, false, false, false, 0},
      {"no port", R"({"cors":false,"listen_all":true})", fmt::format("[{}]", kRoute), true, 45126, false, true, false, 1},
      {"positional", R"([8123,true,false])", std::nullopt, true, 8123, true, false, false, 0},
      {"wrong type", R"({"port":"9000"})", std::nullopt, false, 0, false, true, false, 0},
      {"not json", R"({port)", fmt::format("[{}]", kRoute), true, 45126, false, true, false, 1},
      {"bad op loses every route", R"({"port":9100})",
       fmt::format(R"([{},{{"method":"GET","path":"/b","predicates":[{{"target":"path","key":"","op":"nope","value":""}}],"response":{{"status":200}}}}])",
                   kRoute),
       true, 9100, false, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one database, so what the previous row planted must go first.
    clear();
    if (c.server) put(kLegacyMockServerKey, *c.server);
    if (c.routes) put(kLegacyMockRoutesKey, *c.routes);
    const std::vector<StoredMockServer> servers = migrate_legacy_mock_settings(storage());
    ASSERT_EQ(servers.size(), c.migrated ? 1u : 0u);
    if (!c.migrated) continue;
    const MockServerConfig& config = servers[0].config;
    EXPECT_EQ(config.name, "My mock server");
    EXPECT_TRUE(config.id.starts_with("ms-"));
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.listen_all, c.listen_all);
    EXPECT_EQ(config.cors, c.cors);
    EXPECT_EQ(config.autostart, c.autostart);
    EXPECT_EQ(servers[0].routes.size(), c.route_count);
  }
}

TEST_F(LegacyMockSettings, RoutesAreGroupedByMethodAndPath) {
  put(kLegacyMockRoutesKey, R"([
    {"id":"","name":"A","method":"get","path":"/users/","response":{"status":201,"body":"a"},
     "predicates":[{"target":"query","key":"x","op":"equals","value":"1"}]},
    {"id":"keep","name":"B","enabled":false,"method":" GET ","path":"/users?x=1","response":{"status":200,"body":"b"}},
    {"name":"C","method":"GET","path":"/users","response":{"status":299}},
    {"id":"keep","name":"D","method":"POST","path":"/users","response":["404",[],"d"]}
  ])");
  // The last record's status is text: the whole list is unreadable, so the walk starts over with a good one.
  auto none = migrate_legacy_mock_settings(storage());
  // No `mock.server` row exists here, so with the list unreadable there is nothing to make a
  // server from.
  EXPECT_TRUE(none.empty());
  clear();
  put(kLegacyMockRoutesKey, R"([
    {"id":"","name":"A","method":"get","path":"/users/","response":{"status":201,"body":"a"},
     "predicates":[{"target":"query","key":"x","op":"equals","value":"1"}]},
    {"id":"keep","name":"B","enabled":false,"method":" GET ","path":"/users?x=1","response":{"status":200,"body":"b"}},
    {"name":"C","method":"GET","path":"/users","response":{"status":299}},
    ["keep","D",false,"POST","/users",[{"target":"path","key":"","op":"equals","value":"/users"}],[404,[],"d",5]]
  ])");
  const auto servers = migrate_legacy_mock_settings(storage());
  ASSERT_EQ(servers.size(), 1u);
  const auto& routes = servers[0].routes;
  // "get /users/", " GET /users?x=1" and "GET /users" fall into one group: letter case, outer
  // blanks, a trailing slash and the query string do not count. POST stays apart.
  ASSERT_EQ(routes.size(), 2u);
  const MockRoute& users = routes[0];
  EXPECT_TRUE(users.id.starts_with("rt-"));
  EXPECT_EQ(users.method, "GET");
  // The group shows the first record's path as it was written, not the normalised form used for
  // grouping.
  EXPECT_EQ(users.path, "/users/");
  EXPECT_TRUE(users.enabled);
  EXPECT_EQ(users.name, "B");
  ASSERT_EQ(users.responses.size(), 3u);
  EXPECT_EQ(users.responses[0].name, "A");
  EXPECT_EQ(users.responses[0].body, "a");
  // A's response, which has a condition, keeps its record's name. B's and C's are named by status,
  // and 299 has no reason phrase to add.
  EXPECT_EQ(users.responses[1].name, "200 OK");
  EXPECT_EQ(users.responses[2].name, "299");
  // B is the first record without conditions, so its response is the default; C, also without
  // conditions, comes later.
  EXPECT_EQ(users.default_response_id, users.responses[1].id);
  ASSERT_EQ(users.rules.size(), 1u);
  EXPECT_EQ(users.rules[0].response_id, users.responses[0].id);
  EXPECT_EQ(users.rules[0].conditions.at(0).key, "x");

  const MockRoute& post = routes[1];
  EXPECT_EQ(post.id, "keep");
  EXPECT_FALSE(post.enabled);
  // The group's one record has a condition, so its response is reached by a rule and no default is
  // left.
  EXPECT_EQ(post.default_response_id, "");
  ASSERT_EQ(post.rules.size(), 1u);
  // The record's disabled flag lands on the route; the rule made from it stays enabled.
  EXPECT_TRUE(post.rules[0].enabled);
  EXPECT_EQ(post.responses.at(0).status, 404);
  EXPECT_EQ(post.responses.at(0).delay_ms, 5u);
}

TEST_F(LegacyMockSettings, TheFirstLoadWritesTheCurrentFormOnce) {
  put(kLegacyMockServerKey, R"({"port":9200})");
  put(kLegacyMockRoutesKey, fmt::format("[{}]", kRoute));
  ASSERT_EQ(mock_servers(*engine.mocks).size(), 1u);
  EXPECT_EQ(stored_servers(), "1\n");
  // Read from outside the engine, so this checks the stored JSON and not the registry's copy in
  // memory.
  EXPECT_EQ(shell_output(fmt::format(
                "sqlite3 {} \"SELECT json_extract(value_json, '$[0].config.port') FROM app_settings WHERE key = "
                "'mock.servers'\"",
                shell_quote(db().string()))),
            "9200\n");
}

}  // namespace
}  // namespace corvanite
