// The real commands through the dispatcher (command_replies_fixture.h): the capture
// proxy's status, start, stop and start at launch, and the health report's switch.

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

}  // namespace
}  // namespace corvanite::desktop
