// The real commands through the dispatcher (command_replies_fixture.h): sends, their network settings and cookies.

#include <fstream>

#include <gtest/gtest.h>

#include "core/http/cookies/cookie_store.h"
#include "core/models/request_tab.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/url/url.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, HttpFamily) {
  // A real send against the built-in test server on a port of the test's choosing.
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  // The slot was created with port 0, so the real port has to be read from the started server
  // before the URL can be built.
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  // This id is also the request id that cancel_http_request gets below.
  RequestTabState tab = new_request_tab("tab-replies", "Replies");
  tab.url = "http://127.0.0.1:" + std::to_string(port) + "/__debug/fast-ok";
  auto sent = call("execute_http_request", {{"tab", json::parse(reader::to_json(tab).dump())},
                                            {"onEvent", "__CHANNEL__:1"},
                                            {"onStream", "__CHANNEL__:2"}});
  // The reply already holds the status code, so the request is over by now. That is why cancelling
  // it in the cases below answers false.
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();
  EXPECT_EQ(sent["ok"]["status_code"], 200);

  // The jar holds what a response set; clearing empties both the jar and cookies.json.
  store_set_cookies(*engine.http.cookies, url::parse_url("http://127.0.0.1/app/login").value(),
                    {"sid=abc; Path=/; Expires=Wed, 21 Oct 2099 07:28:00 GMT; HttpOnly", "theme=dark"}, true);
  // `sid` shows an explicit expiry converted to UTC text, with the hour written as 7 and not 07.
  // `theme` was set without attributes and is listed with path `/`, a null expiry and both flags
  // false. A tab given as an empty object is refused before anything is sent.
  const ReplyCase cases[] = {
      {"cancel_http_request", {{"requestId", "tab-replies"}}, json({{"ok", false}})},
      {"cancel_http_request", json::object(), "refused"},
      {"execute_http_request", {{"tab", json::object()}, {"onEvent", "__CHANNEL__:1"}, {"onStream", "__CHANNEL__:2"}},
       "refused"},
      {"list_cookies", json::object(), json::parse(R"({"ok":[
          {"name":"sid","value":"abc","domain":"","path":"/","expires":"2099-10-21 7:28:00.0 +00:00:00",
           "secure":false,"http_only":true},
          {"name":"theme","value":"dark","domain":"","path":"/","expires":null,"secure":false,"http_only":false}]})")},
  };
  expect_replies(cases);
  // Checked before clearing: without it, the absence of `sid` from the file afterwards would prove
  // nothing.
  EXPECT_NE(read_reply_test_file(engine.data_dir / "cookies.json").find("sid"), std::string::npos);
  const ReplyCase clearing[] = {
      {"clear_cookies", json::object(), json({{"ok", nullptr}})},
      {"list_cookies", json::object(), json({{"ok", json::array()}})},
  };
  expect_replies(clearing);
  EXPECT_EQ(read_reply_test_file(engine.data_dir / "cookies.json").find("sid"), std::string::npos);
  stop_debug_server(*local_server(engine, kTestServerId));
}

// Starts from whatever settings the command reports, so the test does not depend on the default
// values.
TEST_F(CommandRepliesTest, NetworkFamily) {
  auto network = call("get_global_network_settings", json::object());
  ASSERT_TRUE(network.contains("ok")) << network.dump();
  // Saving answers with the stored settings, in the same form as reading them. The final read
  // comes after the two refused saves and shows that neither a missing nor a null `network`
  // changed anything.
  const ReplyCase cases[] = {
      {"set_global_network_settings", {{"network", network["ok"]}}, network},
      {"set_global_network_settings", json::object(), "refused"},
      {"set_global_network_settings", {{"network", nullptr}}, "refused"},
      {"get_global_network_settings", json::object(), network},
  };
  expect_replies(cases);
}

}  // namespace
}  // namespace corvanite::desktop
