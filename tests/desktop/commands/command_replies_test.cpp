// The real commands, called through the dispatcher on a real engine (temporary data
// folder, in-memory keychain). Every reply is also written, when CORVANITE_REPLY_DUMP
// names a file, as [{"command", "args", "reply": {"ok"|"error"|"refused": ...}}] for the
// interface's schema test, which checks each against the generated JSON schema.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "core/http/cookies/cookie_store.h"
#include "core/models/request_tab.h"
#include "core/runtime/runtime.h"
#include "core/servers/test_server/test_server.h"
#include "core/storage/history.h"
#include "core/url/url.h"
#include "desktop/bridge/command_table.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::desktop {
namespace {

// Ordered, so that the replies keep the members in the order the writers put them.
using json = nlohmann::ordered_json;

//! The window side of `app_ready`: counts the requests to show the main window.
struct CountingApp : AppHandle {
  int shown = 0;
  void show_main_window() override { ++shown; }
};

std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CommandRepliesTest : public testing::EngineFixture {
 protected:
  //! The reply as {"ok": value}, {"error": {kind, message}} or {"refused": text}.
  json call(const std::string& name, json args) {
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    CommandCall c;
    c.name = name;
    c.args = args;
    c.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
    dispatch_call(app_command_table(), CommandEnv{&engine, &app_, engine.runtime->executor()}, std::move(c));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
    auto reply = future.get();
    json out;
    if (auto* ok = std::get_if<JsonReply>(&reply)) out = {{"ok", json::parse(ok->value.dump())}};
    else if (auto* text = std::get_if<JsonTextReply>(&reply)) out = {{"ok", json::parse(text->text)}};
    else if (auto* err = std::get_if<ErrorReply>(&reply)) out = {{"error", json::parse(err->value.dump())}};
    else if (auto* refused = std::get_if<Rejection>(&reply)) out = {{"refused", refused->text}};
    else out = {{"bytes", true}};
    replies().push_back({{"command", name}, {"args", args}, {"reply", out}});
    return out;
  }

  void TearDown() override {
    const char* path = std::getenv("CORVANITE_REPLY_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::trunc);
    file << replies().dump(2) << "\n";
    ASSERT_TRUE(file.good()) << path;
  }

  //! Every reply of every test of this binary so far: the dump is rewritten whole after
  //! each test, so that it ends up holding the replies of all of them.
  static json& replies() {
    static json all = json::array();
    return all;
  }
  CountingApp app_;
};

TEST_F(CommandRepliesTest, EveryRegisteredCommandAnswersThroughTheDispatcher) {
  exec_sql("DELETE FROM history_entries");
  HistoryInsert insert;
  insert.method = HttpMethod::Post;
  insert.url = "http://127.0.0.1:9/orders";
  insert.status_code = 201;
  KeyValueRow accept;
  accept.key = "Accept";
  accept.value = "application/json";
  insert.request_headers = {accept};
  insert.response_body = R"({"order":"ord_1"})";
  auto entry = insert_history_entry(storage(), insert);
  ASSERT_TRUE(entry) << entry.error().message;

  EXPECT_EQ(call("app_ready", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(app_.shown, 1);
  auto health = call("get_engine_health", json::object());
  ASSERT_TRUE(health.contains("ok")) << health.dump();
  EXPECT_EQ(health["ok"]["status"], "Healthy");
  EXPECT_EQ(health["ok"].begin().key(), "status");
  EXPECT_TRUE(call("set_active_environment", {{"envId", "env-staging"}}).contains("ok"));
  auto toggled = call("toggle_local_server", {{"serverKind", "Proxy"}});
  EXPECT_EQ(toggled["error"]["message"], "Unknown local server kind: 'Proxy'");
  EXPECT_TRUE(call("list_environment_details", json::object()).contains("ok"));

  const json variables = json::parse(R"([
      {"id":"v1","key":"API_TOKEN","value":"s3cret","storage_value":"","is_secret":true,"enabled":true,
       "description":"token"},
      ["v2","BASE_URL","http://127.0.0.1:9","",false,true,""]])");
  auto saved = call("upsert_environment", {{"envId", nullptr}, {"name", "Replies"}, {"isActive", false},
                                           {"variables", variables}, {"color", "#112233"}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  const std::string env_id = saved["ok"]["id"];
  EXPECT_EQ(saved["ok"]["variables"].size(), 2u);

  auto inspected = call("inspect_environment_secret", {{"envId", env_id}, {"varKey", "API_TOKEN"}});
  ASSERT_TRUE(inspected.contains("ok")) << inspected.dump();
  EXPECT_EQ(inspected["ok"]["resolved_keychain_value"], "s3cret");
  auto raw = call("get_raw_environment_sqlite_json", {{"envId", env_id}});
  ASSERT_TRUE(raw["ok"].is_string());
  EXPECT_EQ(raw["ok"].get<std::string>().find("s3cret"), std::string::npos);
  EXPECT_TRUE(call("inspect_environment_secret", {{"envId", "no-such-env"}, {"varKey", "X"}}).contains("error"));
  EXPECT_TRUE(call("delete_environment", {{"envId", env_id}}).contains("ok"));

  auto found = call("search_history", {{"query", "orders"}, {"limit", 10}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  ASSERT_EQ(found["ok"]["entries"].size(), 1u);
  EXPECT_EQ(found["ok"]["entries"][0]["method"], "POST");
  EXPECT_EQ(call("search_history", {{"query", "orders"}, {"limit", -1}}).begin().key(), "refused");
  EXPECT_EQ(call("delete_history_entry", {{"entryId", entry->id}}), json({{"ok", true}}));
  EXPECT_EQ(call("delete_history_entry", {{"entryId", entry->id}}), json({{"ok", false}}));
  ASSERT_TRUE(insert_history_entry(storage(), insert));
  EXPECT_EQ(call("clear_history", json::object()), json({{"ok", 1}}));

  // A real send against the built-in test server on a port of the test's choosing.
  engine.debug_server_addr = new_debug_server_slot(engine.runtime, 0);
  const auto port = ensure_debug_server(*engine.debug_server_addr).value().port;
  RequestTabState tab = new_request_tab("tab-replies", "Replies");
  tab.url = "http://127.0.0.1:" + std::to_string(port) + "/__debug/fast-ok";
  auto sent = call("execute_http_request", {{"tab", json::parse(reader::to_json(tab).dump())},
                                            {"onEvent", "__CHANNEL__:1"},
                                            {"onStream", "__CHANNEL__:2"}});
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();
  EXPECT_EQ(sent["ok"]["status_code"], 200);
  EXPECT_EQ(call("cancel_http_request", {{"requestId", "tab-replies"}}), json({{"ok", false}}));

  // The jar holds what a response set; clearing empties both the jar and cookies.json.
  store_set_cookies(*engine.http.cookies, url::parse_url("http://127.0.0.1/app/login").value(),
                    {"sid=abc; Path=/; Expires=Wed, 21 Oct 2099 07:28:00 GMT; HttpOnly", "theme=dark"}, true);
  EXPECT_EQ(call("list_cookies", json::object()), json::parse(R"({"ok":[
      {"name":"sid","value":"abc","domain":"","path":"/","expires":"2099-10-21 7:28:00.0 +00:00:00",
       "secure":false,"http_only":true},
      {"name":"theme","value":"dark","domain":"","path":"/","expires":null,"secure":false,"http_only":false}]})"));
  EXPECT_NE(read_file_text(engine.data_dir / "cookies.json").find("sid"), std::string::npos);
  EXPECT_EQ(call("clear_cookies", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(call("list_cookies", json::object()), json({{"ok", json::array()}}));
  EXPECT_EQ(read_file_text(engine.data_dir / "cookies.json").find("sid"), std::string::npos);
  stop_debug_server(*engine.debug_server_addr);

  auto network = call("get_global_network_settings", json::object());
  ASSERT_TRUE(network.contains("ok")) << network.dump();
  auto set = call("set_global_network_settings", {{"network", network["ok"]}});
  EXPECT_EQ(set, network);
  EXPECT_EQ(call("set_global_network_settings", json::object()).begin().key(), "refused");

  // The stripped text is a JSON string, also when it is itself a JSON object.
  EXPECT_EQ(call("strip_disabled_body_paths",
                 {{"text", "{\"a\": 1, \"b\": 2}"}, {"language", "json"}, {"paths", {"/b", "b"}}}),
            json({{"ok", "{\"a\": 1}"}}));
  EXPECT_EQ(call("strip_disabled_body_paths", {{"text", "a: 1\nb: {{x}}\n"}, {"language", "yaml"}, {"paths", {"/a"}}}),
            json({{"ok", "b: {{x}}\n"}}));
  EXPECT_EQ(call("strip_disabled_body_paths", {{"text", "{\"a\": hello world}"}, {"language", "json"}, {"paths", {"/a"}}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"The JSON body is not valid JSON (line 1, column )"
                        R"(13: expected ',' or '}'), so unticked keys cannot be removed. Fix the JSON or re-tick every )"
                        R"(key."}})"));
  for (const char* language : {"JSON", "toml"}) {
    EXPECT_EQ(call("strip_disabled_body_paths", {{"text", "{}"}, {"language", language}, {"paths", json::array()}}),
              json({{"refused", fmt::format("invalid args `language` for command `strip_disabled_body_paths`: unknown "
                                            "variant `{}`, expected one of `json`, `xml`, `html`, `yaml`",
                                            language)}}));
  }
  EXPECT_EQ(call("strip_disabled_body_paths", {{"text", "{}"}, {"language", "xml"}}),
            json({{"refused", "invalid args `paths` for command `strip_disabled_body_paths`: command "
                              "strip_disabled_body_paths missing required key paths"}}));
}

TEST_F(CommandRepliesTest, CollectionCommandsAnswerWithSummaries) {
  auto listed = call("list_collections", {{"ignored", 1}});
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 1u);  // the demonstration collection
  EXPECT_EQ(listed["ok"][0]["id"], "col-core-echo-api");
  EXPECT_EQ(listed["ok"][0]["network"], nullptr);
  EXPECT_EQ(listed["ok"][0]["auth"], nullptr);
  EXPECT_EQ(listed["ok"][0]["requests"][0]["folder_path"], nullptr);

  auto created = call("create_collection", {{"name", "Replies API"}, {"format", "toml"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  EXPECT_EQ(created["ok"]["id"], "col-replies-api");
  EXPECT_EQ(created["ok"]["format"], "toml");
  std::vector<std::string> keys;
  for (auto it = created["ok"].begin(); it != created["ok"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "workspace_id", "name", "directory_path", "format", "folders",
                                            "requests", "network", "auth"}));
  EXPECT_EQ(call("create_collection", {{"name", "   "}, {"directoryPath", nullptr}, {"format", "yaml"}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Collection name cannot be empty"}})"));
  EXPECT_EQ(call("create_collection", {{"name", "X"}, {"format", "TOML"}}),
            json({{"refused", "invalid args `format` for command `create_collection`: unknown variant `TOML`, "
                              "expected `yaml` or `toml`"}}));
  EXPECT_EQ(call("create_collection", {{"name", "X"}, {"format", nullptr}}).begin().key(), "refused");

  RequestTabState tab = new_request_tab("tab-1", "Get User");
  tab.url = "https://example.test/users/1";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = "reply-token";
  const json tab_json = json::parse(reader::to_json(tab).dump());
  auto saved = call("save_collection_request", {{"collectionId", "col-replies-api"}, {"requestId", nullptr},
                                                {"tab", tab_json}, {"folderPath", "users"}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  ASSERT_EQ(saved["ok"]["requests"].size(), 1u);
  EXPECT_EQ(saved["ok"]["requests"][0]["id"], "req-get-user");
  EXPECT_EQ(saved["ok"]["requests"][0]["folder_path"], "users");
  EXPECT_EQ(saved["ok"]["requests"][0]["auth"]["bearer"]["token"], "$keychain:auth:req:req-get-user:bearer.token");
  ASSERT_EQ(saved["ok"]["folders"].size(), 1u);
  EXPECT_EQ(saved["ok"]["folders"][0]["id"], "folder-users");

  EXPECT_EQ(call("save_collection_request", {{"collectionId", "col-none"}, {"tab", tab_json}}),
            json::parse(R"({"error":{"kind":"NotFound","message":"Collection 'col-none' not found"}})"));
  EXPECT_EQ(call("save_collection_request", {{"collectionId", "col-replies-api"}, {"tab", tab_json},
                                             {"folderPath", "../up"}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Invalid folder path '../up'"}})"));
  // Arguments are read in order: with both `tab` and `folderPath` bad, only `tab` is named.
  auto refused = call("save_collection_request", {{"collectionId", "col-replies-api"}, {"tab", 5}, {"folderPath", 7}});
  ASSERT_EQ(refused.begin().key(), "refused");
  EXPECT_EQ(refused["refused"].get<std::string>().rfind("invalid args `tab`", 0), 0u) << refused.dump();

  auto relisted = call("list_collections", json::object());
  ASSERT_EQ(relisted["ok"].size(), 2u);
  EXPECT_EQ(relisted["ok"][1]["requests"][0]["name"], "Get User");
}

}  // namespace
}  // namespace corvanite::desktop
