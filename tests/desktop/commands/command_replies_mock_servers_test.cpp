// The mock servers' commands through the dispatcher, checked with curl: creating from a
// draft (the health-check route, rejected routes, names and ports), updating with its
// checks and restarts, the lifecycle with autostart, deleting, the route commands, the
// `servers` event before each reply (one for each import), the arguments' decoding, and
// the imports: a saved request sent to the built-in test server, then its collection
// and a spec file imported into a server.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "core/chaos/chaos_engine.h"
#include "core/models/request_tab.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/registry.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "tests/core/http/run_sync.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"

namespace corvanite::desktop {
namespace {

using testing::shell_output;

class MockServerRepliesTest : public CommandRepliesTest {
 protected:
  MockServerRepliesTest() {
    subscribe_mock_events(*engine.chaos, [heard = heard_](MockEvent event) {
      std::lock_guard lock(heard->mutex);
      heard->types.emplace_back(kMockEventTypes[event.index()]);
      if (auto* servers = std::get_if<MockServersEvent>(&event)) heard->server_counts.push_back(servers->servers.size());
      return true;
    });
  }
  ~MockServerRepliesTest() override { stop_local_servers(engine, std::chrono::seconds(5)); }

  //! `call`'s "ok" value; the test fails on any other reply.
  json ok(const std::string& name, json args) {
    json reply = call(name, std::move(args));
    EXPECT_TRUE(reply.contains("ok")) << name << " " << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json();
  }

  json error(const std::string& kind, const std::string& message) {
    return {{"error", {{"kind", kind}, {"message", message}}}};
  }

  static json draft(json routes = json::array(), json port = nullptr, bool start = true, std::string name = "") {
    return {{"draft",
             {{"name", name}, {"port", port}, {"delay_ms", 0},
              {"source", {{"kind", "blank"}, {"routes", std::move(routes)}}}, {"start", start}}}};
  }

  static json route(std::string method, std::string path, std::string body = "{}", std::string id = "") {
    return {{"id", id},           {"name", ""},     {"enabled", true},
            {"method", method},   {"path", path},
            {"responses", json::array({{{"id", ""}, {"name", ""}, {"status", 200}, {"headers", json::array()},
                                        {"body", body}, {"delay_ms", 0}}})},
            {"rules", json::array()}, {"default_response_id", ""}, {"script", ""}, {"origin", "manual"},
            {"origin_label", ""},     {"origin_id", nullptr},      {"hits", 0}};
  }

  //! The event types heard so far, but for call-log rows (they follow the calls a test
  //! makes on their own time); cleared.
  std::vector<std::string> heard() {
    std::lock_guard lock(heard_->mutex);
    std::vector<std::string> types = std::exchange(heard_->types, {});
    std::erase(types, std::string("log"));
    return types;
  }

  struct Heard {
    std::mutex mutex;
    std::vector<std::string> types;
    std::vector<std::size_t> server_counts;
  };
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

std::uint16_t port_in(const json& status) { return status["config"]["port"].get<std::uint16_t>(); }

TEST_F(MockServerRepliesTest, ABlankDraftAnswersTheHealthCheck) {
  const json created = ok("mock_create_server", draft());
  EXPECT_EQ(created["routes"], 1);
  EXPECT_EQ(created["notes"], json::array());
  EXPECT_EQ(created["server"]["config"]["name"], "Mock server");
  EXPECT_EQ(created["server"]["running"], true);
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  const std::uint16_t port = port_in(created["server"]);
  EXPECT_EQ(shell_output(fmt::format(
                "curl -s -w ' %{{http_code}}' http://127.0.0.1:{}/health | sed 's/\"time\": \"[^\"]*\"/\"time\": T/'",
                port)),
            "{\n  \"status\": \"ok\",\n  \"server\": \"Corvanite Mock\",\n  \"time\": T\n} 200");
  // The time is RFC 3339 with milliseconds.
  EXPECT_EQ(shell_output(fmt::format("curl -s http://127.0.0.1:{}/health | jq -r '.time | test(\"^[0-9]{{4}}-[0-9]{{2}}-"
                                     "[0-9]{{2}}T[0-9]{{2}}:[0-9]{{2}}:[0-9]{{2}}\\\\.[0-9]{{3}}Z$\")'",
                                     port)),
            "true\n");
}

TEST_F(MockServerRepliesTest, RejectedRoutesAreLeftOutWithANote) {
  json routes = json::array({route("GET", "/ok"), route("GET", "/bad"), route("GET", "/fine")});
  routes[1]["responses"][0]["status"] = 99;
  const json created = ok("mock_create_server", draft(routes, nullptr, false, "  Named  "));
  EXPECT_EQ(created["routes"], 2);
  EXPECT_EQ(created["notes"], json::array({"GET /bad skipped: Invalid configuration: 99 is not a valid HTTP status "
                                           "code (100-999)"}));
  EXPECT_EQ(created["server"]["config"]["name"], "Named");
  EXPECT_EQ(created["server"]["running"], false);
}

TEST_F(MockServerRepliesTest, UpdateChecksItsSettingsAndMovesARunningServer) {
  const json first = ok("mock_create_server", draft());
  const json second = ok("mock_create_server", draft(json::array(), nullptr, false, "Other"));
  json config = first["server"]["config"];
  const std::uint16_t old_port = port_in(first["server"]);
  const std::uint16_t other_port = port_in(second["server"]);
  auto with = [&](const char* key, json value) {
    json c = config;
    c[key] = std::move(value);
    return json{{"config", c}};
  };
  const ReplyCase refusals[] = {
      {"mock_update_server", with("port", 0), error("InvalidConfig", "Choose a port between 1 and 65535")},
      {"mock_update_server", with("delay_ms", 60001),
       error("InvalidConfig", "The network delay can be at most 60000 ms")},
      {"mock_update_server", with("port", other_port),
       error("InvalidConfig", fmt::format("Port {} is already used by the mock server 'Other'", other_port))},
      {"mock_update_server", with("id", "ms-missing"),
       error("NotFound", "Mock server 'ms-missing' does not exist (it may have been deleted)")},
      {"mock_update_server", with("port", 70000), "refused"},
  };
  heard();
  expect_replies(refusals);
  EXPECT_TRUE(heard().empty());

  // A free port for the move: bound and let go.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t new_port = probe.local_endpoint().port();
  probe.close();
  const json moved = ok("mock_update_server", with("port", new_port));
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  EXPECT_EQ(moved["running"], true);
  EXPECT_EQ(port_in(moved), new_port);
  EXPECT_EQ(moved["config"]["autostart"], true);
  EXPECT_EQ(shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' http://127.0.0.1:{}/health", new_port)),
            "200");
  EXPECT_EQ(shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' http://127.0.0.1:{}/health; true",
                                     old_port)),
            "000");
  // Blank name, autostart not taken from the call.
  const json renamed = ok("mock_update_server", [&] {
    json c = moved["config"];
    c["name"] = "   ";
    c["autostart"] = false;
    return json{{"config", c}};
  }());
  EXPECT_EQ(renamed["config"]["name"], "Mock server");
  EXPECT_EQ(renamed["config"]["autostart"], true);
}

TEST_F(MockServerRepliesTest, LifecycleKeepsAutostartAndUnknownIdsChangeNothing) {
  const json created = ok("mock_create_server", draft(json::array(), nullptr, false));
  const std::string id = created["server"]["config"]["id"];
  heard();
  const std::string unknown = "Mock server 'x' does not exist (it may have been deleted)";
  const ReplyCase unknowns[] = {
      {"mock_start", {{"serverId", "x"}}, error("NotFound", unknown)},
      {"mock_stop", {{"serverId", "x"}}, error("NotFound", unknown)},
      {"mock_delete_server", {{"serverId", "x"}}, error("NotFound", unknown)},
      {"mock_list_routes", {{"serverId", "x"}}, error("NotFound", unknown)},
      {"mock_delete_route", {{"serverId", "x"}, {"routeId", "r"}}, error("NotFound", unknown)},
  };
  expect_replies(unknowns);
  EXPECT_TRUE(heard().empty());

  struct Step {
    std::string command;
    bool running;
    bool autostart;
  };
  const Step steps[] = {{"mock_start", true, true}, {"mock_start", true, true}, {"mock_stop", false, false},
                        {"mock_stop", false, false}, {"mock_start", true, true}};
  for (const auto& step : steps) {
    const json status = ok(step.command, {{"serverId", id}});
    EXPECT_EQ(status["running"], step.running) << step.command;
    EXPECT_EQ(status["config"]["autostart"], step.autostart) << step.command;
    EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  }
  const std::uint16_t port = port_in(ok("mock_list_servers", json::object())[0]);
  EXPECT_EQ(call("mock_delete_server", {{"serverId", id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  EXPECT_EQ(ok("mock_list_servers", json::object()), json::array());
  // Its port is free again.
  boost::asio::io_context io;
  boost::system::error_code ec;
  boost::asio::ip::tcp::acceptor again(io);
  again.open(boost::asio::ip::tcp::v4());
  again.bind({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(MockServerRepliesTest, AutostartGoesOnPastAServerThatCannotListen) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t held = holder.local_endpoint().port();
  const json busy = ok("mock_create_server", draft(json::array(), held, true, "Busy"));
  EXPECT_EQ(busy["server"]["running"], false);
  const std::string in_use = fmt::format(
      "Port {} is already in use by another program. Pick another port in this mock server's settings.", held);
  EXPECT_EQ(busy["server"]["error"], in_use);
  ok("mock_create_server", draft(json::array(), nullptr, true, "Free"));
  const std::string free_id = ok("mock_list_servers", json::object())[1]["config"]["id"];
  ok("mock_stop", {{"serverId", free_id}});
  ok("mock_start", {{"serverId", free_id}});
  // Both flagged; stop the free one without clearing its flag, as a quit leaves it.
  testing::run_sync(*engine.runtime, shutdown_mock_server(*find_mock_server(*engine.mocks, free_id).value()));
  heard();
  const json started = ok("mock_autostart", json::object());
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0]["running"], false);
  EXPECT_EQ(started[0]["error"], in_use);
  EXPECT_EQ(started[1]["running"], true);
  const json refused = call("mock_start", {{"serverId", busy["server"]["config"]["id"]}});
  EXPECT_EQ(refused, error("NetworkError", in_use));
}

TEST_F(MockServerRepliesTest, RouteCommands) {
  const json created = ok("mock_create_server", draft(json::array({route("GET", "/a", "a")})));
  const std::string id = created["server"]["config"]["id"];
  const std::uint16_t port = port_in(created["server"]);
  heard();
  // An empty id appends under a new "rt-" id; the reply is normalised.
  json fresh = route("  post ", "b", "b");
  fresh["name"] = "  B  ";
  const json saved = ok("mock_save_route", {{"serverId", id}, {"route", fresh}});
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  EXPECT_TRUE(saved["id"].get<std::string>().starts_with("rt-"));
  EXPECT_EQ(saved["id"].get<std::string>().size(), 13u);
  EXPECT_EQ(saved["method"], "POST");
  EXPECT_EQ(saved["path"], "/b");
  EXPECT_EQ(saved["name"], "B");
  EXPECT_EQ(saved["default_response_id"], saved["responses"][0]["id"]);
  EXPECT_EQ(shell_output(fmt::format("curl -s -X POST http://127.0.0.1:{}/b", port)), "b");
  // The same id replaces in place.
  json changed = saved;
  changed["responses"][0]["body"] = "b2";
  ok("mock_save_route", {{"serverId", id}, {"route", changed}});
  const json listed = ok("mock_list_routes", {{"serverId", id}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["responses"][0]["body"], "b2");
  EXPECT_EQ(listed[1]["hits"], 1);
  heard();
  const ReplyCase cases[] = {
      {"mock_delete_route", {{"serverId", id}, {"routeId", "rt-none"}}, json({{"ok", false}})},
      {"mock_set_routes", {{"serverId", id}, {"routes", route("GET", "/one")}}, "refused"},
      {"mock_save_route", {{"serverId", id}, {"route", [] { json r = route("GET", "/h"); r.erase("hits"); return r; }()}},
       "refused"},
  };
  expect_replies(cases);
  EXPECT_TRUE(heard().empty());
  // 5,001 routes change nothing.
  json many = json::array();
  for (int i = 0; i < 5001; ++i) many.push_back(route("GET", fmt::format("/r{}", i)));
  EXPECT_EQ(call("mock_set_routes", {{"serverId", id}, {"routes", many}}),
            error("InvalidConfig", "A mock server can have at most 5000 routes"));
  EXPECT_EQ(ok("mock_list_routes", {{"serverId", id}}).size(), 2u);
  // A route without origin_id decodes.
  json no_origin = route("GET", "/c", "c");
  no_origin.erase("origin_id");
  ok("mock_save_route", {{"serverId", id}, {"route", no_origin}});
  EXPECT_EQ(call("mock_delete_route", {{"serverId", id}, {"routeId", listed[0]["id"]}}), json({{"ok", true}}));
  const json after = ok("mock_set_routes", {{"serverId", id}, {"routes", json::array()}});
  EXPECT_EQ(after, json::array());
  EXPECT_EQ(ok("mock_list_servers", json::object())[0]["route_count"], 0);
}

TEST_F(MockServerRepliesTest, TwentySavesAtOnceKeepAllTwenty) {
  const json created = ok("mock_create_server", draft(json::array(), nullptr, false));
  const std::string id = created["server"]["config"]["id"];
  std::vector<std::thread> callers;
  for (int i = 0; i < 20; ++i) {
    callers.emplace_back([&, i] {
      const auto reply = dispatch("mock_save_route", {{"serverId", id}, {"route", route("GET", fmt::format("/p{}", i))}});
      EXPECT_TRUE(std::holds_alternative<JsonReply>(reply)) << i;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(ok("mock_list_routes", {{"serverId", id}}).size(), 21u);  // the health check and twenty
  const json stored = json::parse(query_text("SELECT value_json FROM app_settings WHERE key = 'mock.servers'"));
  EXPECT_EQ(stored[0]["routes"].size(), 21u);
}

TEST_F(MockServerRepliesTest, ImportsFromACollectionAndASpecFileReplaceOnlyTheirOwnRoutes) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const auto test_port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const auto root = dir.path() / "collections" / "shop";
  testing::write_file(root / "collection.yaml", "id: col-shop\nname: Shop\n");
  testing::write_file(root / "a.yaml", fmt::format("id: req-sent\nname: Listed\n"
                                                   "url: 'http://127.0.0.1:{}/__debug/fast-ok?status=203'\n",
                                                   test_port));
  testing::write_file(root / "b.yaml", "id: req-new\nname: One user\nurl: '{{baseUrl}}/users/{{id}}'\n");
  testing::write_file(root / "c.yaml", "id: req-ws\nname: Socket\nurl: 'ws://h/s'\nprotocol: websocket\n");
  testing::write_file(root / "d.yaml", "id: req-mq\nname: Queue\nurl: 'mqtt://h'\nprotocol: mqtt\n");
  ASSERT_TRUE(register_collection(*engine.collections, "col-shop", "ws-default", "Shop", root, CollectionFormat::Yaml));
  // The saved request sent once from its tab, as the user sends it: its response is kept.
  const auto saved = find_saved_request(*engine.collections, "req-sent");
  ASSERT_TRUE(saved);
  const json sent_reply = call("execute_http_request", {{"tab", json::parse(reader::to_json(saved_request_to_tab(*saved)).dump())},
                                                        {"onEvent", "__CHANNEL__:1"},
                                                        {"onStream", "__CHANNEL__:2"}});
  ASSERT_TRUE(sent_reply.contains("ok")) << sent_reply.dump();
  ASSERT_EQ(sent_reply["ok"]["status_code"], 203);
  const std::string recorded_headers = query_text("SELECT headers_json FROM chain_responses WHERE request_id = 'req-sent'");
  ASSERT_NE(recorded_headers.find("\"key\":\"date\""), std::string::npos) << recorded_headers;  // the test server's own
  heard();

  const json created = ok("mock_create_server", draft(json::array(), nullptr, true, "Shop mock"));
  const std::string id = created["server"]["config"]["id"];
  const std::uint16_t port = port_in(created["server"]);
  const ReplyCase refusals[] = {
      {"mock_sync_collection", {{"serverId", id}},
       error("InvalidConfig", "This mock server was not made from a collection")},
      {"mock_import_collection", {{"serverId", id}, {"collectionId", "col-none"}},
       error("NotFound", "Collection 'col-none' is not loaded")},
      {"mock_import_collection", {{"serverId", "ms-none"}, {"collectionId", "col-shop"}},
       error("NotFound", "Mock server 'ms-none' does not exist (it may have been deleted)")},
  };
  heard();
  expect_replies(refusals);
  EXPECT_TRUE(heard().empty());

  const json imported = ok("mock_import_collection", {{"serverId", id}, {"collectionId", "col-shop"}});
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  EXPECT_EQ(imported["added"], 2);
  EXPECT_EQ(imported["replaced"], 0);
  EXPECT_EQ(imported["source_label"], "Shop");
  EXPECT_EQ(imported["notes"],
            json::array({"1 request(s) were never sent, so they answer a placeholder JSON. Send them once against the "
                         "real API and sync again to mock their real responses.",
                         "2 WebSocket / gRPC / MQTT / Socket.IO request(s) were skipped."}));
  ASSERT_EQ(imported["routes"].size(), 3u);  // the health check stays first
  EXPECT_EQ(imported["routes"][1]["path"], "/__debug/fast-ok");
  const json& recorded = imported["routes"][1]["responses"][0];
  EXPECT_EQ(recorded["name"], "Recorded 203 Non Authoritative Information");
  EXPECT_EQ(recorded["body"], "{\"ok\":true}");
  std::vector<std::string> header_names;
  for (const auto& header : recorded["headers"]) header_names.push_back(header["key"]);
  EXPECT_EQ(header_names, (std::vector<std::string>{"content-type"}));  // no date, no content-length
  EXPECT_EQ(imported["routes"][2]["path"], "/users/:id");

  const std::string answered = shell_output(fmt::format("curl -s -i http://127.0.0.1:{}/__debug/fast-ok", port));
  EXPECT_NE(answered.find("HTTP/1.1 203"), std::string::npos) << answered;
  EXPECT_NE(answered.find("\r\n\r\n{\"ok\":true}"), std::string::npos) << answered;
  EXPECT_NE(answered.find("application/json"), std::string::npos) << answered;
  EXPECT_EQ(shell_output(fmt::format("curl -s http://127.0.0.1:{}/users/7 | jq -c .", port)),
            "{\"mock\":true,\"request\":\"One user\",\"method\":\"GET\",\"path\":\"/users/7\",\"id\":\"7\"}\n");

  const json synced = ok("mock_sync_collection", {{"serverId", id}});
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  EXPECT_EQ(synced["replaced"], 2);
  EXPECT_EQ(synced["added"], 2);
  EXPECT_NE(synced["routes"][1]["id"], imported["routes"][1]["id"]);

  const testing::TempDir spec_dir;
  testing::write_file(spec_dir / "api.yaml",
                      "openapi: 3.0.0\ninfo:\n  title: Api\npaths:\n  /ping:\n    get:\n      responses:\n"
                      "        '204':\n          description: Pong\n");
  const json from_spec = ok("mock_import_openapi", {{"serverId", id}, {"path", (spec_dir / "api.yaml").string()}});
  EXPECT_EQ(heard(), std::vector<std::string>{"servers"});
  EXPECT_EQ(from_spec["added"], 1);
  EXPECT_EQ(from_spec["source_label"], "Api");
  EXPECT_EQ(from_spec["routes"].size(), 4u);
  EXPECT_EQ(shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' http://127.0.0.1:{}/ping", port)), "204");
  const json listed = ok("mock_list_servers", json::object());
  EXPECT_EQ(listed[0]["config"]["collection_id"], "col-shop");
}

}  // namespace
}  // namespace corvanite::desktop
