// The real commands through the dispatcher (command_replies_fixture.h): webSocket sessions.

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Sends a series of WebSocket commands about one tab, whose id "tab-w" doubles as the session id,
// and compares each reply with the expected one. The cases build on each other, so their order
// matters: those before the accepted ws_connect meet no open session, while the later send, ping
// and session list rely on the one it opened. The closing disconnect therefore answers true where
// the first answered false.
TEST_F(CommandRepliesTest, WebSocketFamily) {
  RequestTabState tab;
  tab.id = "tab-w";
  tab.url = "corvanite://debug/ws-echo";
  tab.protocol = RequestProtocol::Websocket;
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // An expected value is either the whole reply or a single word such as "refused", which leaves
  // the exact text open. The accepted send counts 14 bytes: 6 for "Hello " and 8 for {{name}},
  // which stays in the text because nothing resolves it.
  const ReplyCase cases[] = {
      {"ws_open_sessions", json::object(), json::parse(R"({"ok":[]})")},
      {"ws_disconnect", {{"sessionId", "tab-w"}}, json::parse(R"({"ok":false})")},
      {"ws_disconnect", {{"sessionId", "tab-w"}, {"code", 1002}, {"reason", nullptr}},
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Close code 1002 cannot be sent by a client. Use 1000 (Normal Closure), 1001 or 3000-4999"}})x")},
      {"ws_disconnect", {{"sessionId", "tab-w"}, {"code", 70000}}, "refused"},
      {"ws_send", {{"sessionId", "tab-w"}, {"format", "TEXT"}, {"payload", "x"}}, "refused"},
      {"ws_send", {{"sessionId", "tab-w"}, {"format", "json"}, {"payload", "{"}, {"note", nullptr}}, "error"},
      {"ws_ping", {{"sessionId", "tab-w"}, {"payload", ""}},
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Not connected. Click Connect first."}})x")},
      {"ws_connect", {{"tab", tab_json}, {"onEvent", "no channel"}}, "refused"},
      {"ws_connect", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:1"}}, "ok"},
      {"ws_send", {{"sessionId", "tab-w"}, {"format", "text"}, {"payload", "Hello {{name}}"}},
       json::parse(R"({"ok":{"bytes":14,"unresolved_variables":["name"]}})")},
      {"ws_ping", {{"sessionId", "tab-w"}, {"payload", "p"}}, json({{"ok", nullptr}})},
      {"ws_open_sessions", json::object(), json::parse(R"({"ok":["tab-w"]})")},
      {"ws_disconnect", {{"sessionId", "tab-w"}, {"code", 1000}, {"reason", "bye"}}, json::parse(R"({"ok":true})")},
  };
  expect_replies(cases);
}

}  // namespace
}  // namespace corvanite::desktop
