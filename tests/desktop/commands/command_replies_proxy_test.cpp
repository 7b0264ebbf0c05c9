// The real commands through the dispatcher (command_replies_fixture.h): the capture
// proxy's status, start, stop and start at launch, and the health report's switch.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, ProxyFamily) {
  auto idle = call("proxy_status", json::object());
  ASSERT_TRUE(idle.contains("ok")) << idle.dump();
  EXPECT_EQ(idle["ok"].begin().key(), "running");
  EXPECT_EQ(idle["ok"]["running"], false);
  EXPECT_EQ(idle["ok"]["error"], nullptr);
  // Keys beside the engine are ignored.
  auto started = call("proxy_start", {{"port", 1}});
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  EXPECT_EQ(started["ok"]["running"], true);
  EXPECT_EQ(started["ok"]["settings"]["autostart"], true);
  EXPECT_EQ(call("proxy_start", json::object()), started);
  auto launched = call("proxy_autostart", json::object());
  EXPECT_EQ(launched, started);
  auto stopped = call("proxy_stop", json::object());
  ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
  EXPECT_EQ(stopped["ok"]["running"], false);
  EXPECT_EQ(stopped["ok"]["settings"]["autostart"], false);
  auto quiet = call("proxy_autostart", json::object());
  EXPECT_EQ(quiet, stopped);

  auto on = call("toggle_local_server", {{"serverKind", "proxy"}});
  ASSERT_TRUE(on.contains("ok")) << on.dump();
  EXPECT_EQ(on["ok"]["proxy_server"]["name"], "Capture Proxy");
  EXPECT_EQ(on["ok"]["proxy_server"]["running"], true);
  auto off = call("toggle_local_server", {{"serverKind", "proxy"}});
  ASSERT_TRUE(off.contains("ok")) << off.dump();
  EXPECT_EQ(off["ok"]["proxy_server"]["running"], false);
}

TEST_F(CommandRepliesTest, ProxySettingsAndRootCaCommands) {
  // What the settings reader refuses; the body never runs.
  struct Refusal {
    json settings;
    std::string text_part;  //!< part of the refusal's text
  };
  const std::vector<Refusal> refusals{
      {json::object(), "missing field `port`"},
      {{{"port", 70000}}, "invalid value: integer `70000`, expected u16"},
      {{{"port", -1}}, "invalid value: integer `-1`, expected u16"},
      {{{"port", 8888.0}}, "invalid type: floating point `8888.0`, expected u16"},
      {{{"port", 8888}, {"listen_all", "true"}}, "invalid type: string \"true\", expected a boolean"},
      {{{"port", 8888}, {"listen_all", nullptr}}, "invalid type: null, expected a boolean"},
      {json::array({8888, false, false, json::array(), json::array(), false, false, false}), "invalid length 8"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.settings.dump());
    const json reply = call("proxy_update_settings", {{"settings", r.settings}});
    ASSERT_TRUE(reply.contains("refused")) << reply.dump();
    EXPECT_NE(reply["refused"].get<std::string>().find(r.text_part), std::string::npos) << reply.dump();
  }
  // Only `port`, every switch off; the array form, shorter than seven values.
  const json only_port = call("proxy_update_settings", {{"settings", {{"port", 45190}}}});
  ASSERT_TRUE(only_port.contains("ok")) << only_port.dump();
  EXPECT_EQ(only_port["ok"]["settings"],
            json::parse(R"({"port":45190,"listen_all":false,"https_decrypt":false,"include_hosts":[],)"
                        R"("exclude_hosts":[],"upstream_insecure":false,"autostart":false})"));
  const json as_array = call("proxy_update_settings", {{"settings", json::array({45191, false, false, {" a.test "}})}});
  ASSERT_TRUE(as_array.contains("ok")) << as_array.dump();
  EXPECT_EQ(as_array["ok"]["settings"]["include_hosts"], json::array({"a.test"}));
  EXPECT_EQ(call("proxy_update_settings", {{"settings", {{"port", 0}}}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Choose a port between 1 and 65535"}})"));

  const std::string path = (dir.path() / "ca" / "root.pem").string();
  EXPECT_EQ(call("proxy_export_ca", {{"path", " " + path}}), json({{"ok", path}}));
  EXPECT_EQ(call("proxy_export_ca", {{"path", " "}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Choose where to save the certificate"}})"));
  EXPECT_TRUE(call("proxy_export_ca", json::object()).contains("refused"));
  const json renewed = call("proxy_regenerate_ca", json::object());
  ASSERT_TRUE(renewed.contains("ok")) << renewed.dump();
  EXPECT_EQ(renewed["ok"]["ca"]["ready"], true);

  const ReplyCase drafts[] = {
      {"proxy_exchange_as_request", {{"exchangeId", "px-none"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"Captured exchange 'px-none' is no longer in the capture log"}})")},
      {"proxy_exchange_as_request", {{"exchangeId", 3}}, "refused"},
  };
  expect_replies(drafts);
}

}  // namespace
}  // namespace corvanite::desktop
