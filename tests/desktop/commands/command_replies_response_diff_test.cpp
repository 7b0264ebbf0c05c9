// The real commands through the dispatcher (command_replies_fixture.h): response diffs, and Run & Diff across environments.

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/environments.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, ResponseDiffFamily) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto send = [&](const std::string& path) {
    RequestTabState tab = new_request_tab("tab-diffs", "Diffs");
    tab.url = base + path;
    auto sent = call("execute_http_request", {{"tab", json::parse(reader::to_json(tab).dump())},
                                              {"onEvent", "__CHANNEL__:1"},
                                              {"onStream", "__CHANNEL__:2"}});
    EXPECT_TRUE(sent.contains("ok")) << sent.dump();
    return sent["ok"]["execution_id"].get<std::string>();
  };
  const std::string small = send("/__debug/huge-json?size_kb=8");
  const std::string larger = send("/__debug/huge-json?size_kb=12");
  const json left = {{"kind", "execution"}, {"execution_id", small}, {"label", " Small "}};
  const json right = {{"kind", "execution"}, {"execution_id", larger}, {"label", ""}};

  auto opened = call("open_response_diff", {{"left", left}, {"right", right}, {"options", json::object()}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  const std::string diff_id = opened["ok"]["diff_id"];
  EXPECT_EQ(opened["ok"]["revision"], 1);
  EXPECT_EQ(opened["ok"]["left"]["label"], "Small");
  EXPECT_EQ(opened["ok"]["right"]["label"], "GET " + base + "/__debug/huge-json?size_kb=12");
  EXPECT_EQ(opened["ok"]["body"]["mode"], "json");

  auto again = call("compute_response_diff",
                    {{"diffId", diff_id}, {"options", {{"sort_keys", true}, {"ignore_paths", {"records"}}}}});
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(again["ok"]["revision"], 2);
  EXPECT_EQ(again["ok"]["options"]["ignore_paths"], json::array({"records"}));
  const auto text = call_raw("read_diff_text", {{"diffId", diff_id}, {"revision", 2}, {"side", "left"}});
  ASSERT_TRUE(text.contains("bytes")) << text.dump();
  EXPECT_EQ(text["bytes"].get<std::string>().substr(0, 2), "{\n");
  EXPECT_EQ(call_raw("read_diff_text", {{"diffId", diff_id}, {"revision", 1}, {"side", "Left"}}),
            json({{"error", {{"kind", "NotFound"}, {"message", "Revision 1 of this diff was replaced by a newer one"}}}}));
  EXPECT_EQ(call_raw("read_diff_text", {{"diffId", diff_id}, {"revision", 2}, {"side", "Left"}}),
            json({{"error", {{"kind", "InvalidConfig"},
                             {"message", "Unknown diff side 'Left' (expected 'left' or 'right')"}}}}));

  // Run & Diff: both environments point at the test server.
  EnvironmentVariable variable;
  variable.key = "API_BASE_URL";
  variable.value = base;
  ASSERT_TRUE(save_environment(storage(), "ws-default", "env-one", "One", false, {variable}, {}).has_value());
  ASSERT_TRUE(save_environment(storage(), "ws-default", "env-two", "Two", false, {variable}, {}).has_value());
  RequestTabState tab = new_request_tab("tab-env-diff", "Env");
  tab.url = "{{API_BASE_URL}}/__debug/fast-ok";
  auto ran = call("run_environment_diff", {{"tab", json::parse(reader::to_json(tab).dump())},
                                           {"leftEnvId", "env-one"},
                                           {"rightEnvId", "env-two"},
                                           {"options", json::array()}});
  ASSERT_TRUE(ran.contains("ok")) << ran.dump();
  EXPECT_EQ(ran["ok"]["left"]["environment_name"], "One");
  EXPECT_EQ(ran["ok"]["right"]["environment_name"], "Two");

  const ReplyCase cases[] = {
      {"cancel_environment_diff", {{"tabId", "tab-env-diff"}}, json({{"ok", false}})},
      {"compute_response_diff", {{"diffId", "diff-gone"}, {"options", json::object()}},
       json({{"error", {{"kind", "NotFound"},
                        {"message", "Diff 'diff-gone' is no longer open. Compare the responses again."}}}})},
      {"open_response_diff",
       {{"left", {{"kind", "execution"}, {"execution_id", "nope"}, {"label", ""}}}, {"right", right}, {"options", json::object()}},
       json({{"error", {{"kind", "NotFound"},
                        {"message", "Left: Execution 'nope' is no longer cached. Send the request again."}}}})},
      {"run_environment_diff",
       {{"tab", json::parse(reader::to_json(tab).dump())}, {"leftEnvId", "env-one"}, {"rightEnvId", "env-x"},
        {"options", json::object()}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Environment 'env-x' not found"}}}})},
      {"open_response_diff", {{"left", 5}, {"right", right}, {"options", nullptr}}, "refused"},
      {"compute_response_diff", {{"diffId", diff_id}}, "refused"},
      {"compute_response_diff", {{"diffId", diff_id}, {"options", {{"sort_keys", "yes"}}}}, "refused"},
  };
  expect_replies(cases);
  const auto refused = call("open_response_diff", {{"left", {{"label", "x"}}}, {"right", right}, {"options", nullptr}});
  EXPECT_EQ(refused, json({{"refused", "invalid args `left` for command `open_response_diff`: missing field `kind`"}}));
  stop_debug_server(*local_server(engine, kTestServerId));
}

}  // namespace
}  // namespace corvanite::desktop
