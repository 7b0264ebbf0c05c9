// The real commands through the dispatcher (command_replies_fixture.h): the app commands: the window's ready call and the engine health.

#include <gtest/gtest.h>

#include "core/servers/local_server_registry.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Sends a table of calls and then one health call to the same fixture, whose state carries over
// between them. The second row makes env-staging active and the env-none row after it fails, so
// the health reply must still name env-staging.
TEST_F(CommandRepliesTest, AppFamily) {
  const ReplyCase cases[] = {
      {"app_ready", json::object(), json({{"ok", nullptr}})},
      {"set_active_environment", {{"envId", "env-staging"}}, "ok"},
      {"set_active_environment", {{"envId", "env-none"}}, "error"},
      {"set_active_environment", json::object(), "refused"},
      {"toggle_local_server", {{"serverKind", "Proxy"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"Unknown local server kind: 'Proxy'"}})")},
  };
  expect_replies(cases);
  EXPECT_EQ(app_.shown, 1);
  auto health = call("get_engine_health", json::object());
  ASSERT_TRUE(health.contains("ok")) << health.dump();
  EXPECT_EQ(health["ok"]["status"], "Healthy");
  // begin() is the first key as written, so this pins the record's key order as well.
  EXPECT_EQ(health["ok"].begin().key(), "status");
  EXPECT_EQ(health["ok"]["active_environment"]["id"], "env-staging");
}

}  // namespace
}  // namespace corvanite::desktop
