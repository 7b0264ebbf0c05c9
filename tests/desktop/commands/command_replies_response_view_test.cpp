// The real commands through the dispatcher (command_replies_fixture.h): the response views of a send.

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, ResponseViewFamily) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  auto send = [&](const std::string& path) {
    RequestTabState tab = new_request_tab("tab-views", "Views");
    tab.url = "http://127.0.0.1:" + std::to_string(port) + path;
    auto sent = call("execute_http_request", {{"tab", json::parse(reader::to_json(tab).dump())},
                                              {"onEvent", "__CHANNEL__:1"},
                                              {"onStream", "__CHANNEL__:2"}});
    EXPECT_TRUE(sent.contains("ok")) << sent.dump();
    return sent["ok"]["execution_id"].get<std::string>();
  };
  const std::string exec = send("/__debug/huge-json?size_kb=16");

  auto opened = call("open_response_view", {{"executionId", exec}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  EXPECT_EQ(opened["ok"]["view_id"], exec);
  EXPECT_EQ(opened["ok"]["kind"], "json");
  EXPECT_GT(opened["ok"]["fold_count"].get<int>(), 1);
  EXPECT_EQ(call("open_response_view", {{"executionId", exec}}), opened);  // the same view, not rebuilt

  auto found = call("search_response_body", {{"viewId", exec}, {"query", "records"}, {"isRegex", false}, {"caseSensitive", true}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  EXPECT_EQ(found["ok"]["total"], 1);
  EXPECT_EQ(found["ok"]["matches"][0]["line"], 4);  // after the generator's meta members

  auto filtered = call("query_response_jsonpath", {{"viewId", exec}, {"expr", "records[0:2]"}});
  ASSERT_TRUE(filtered.contains("ok")) << filtered.dump();
  EXPECT_EQ(filtered["ok"]["view"]["view_id"], exec + "~jp1");
  EXPECT_EQ(filtered["ok"]["match_count"], 2);
  EXPECT_EQ(filtered["ok"]["streamed"], true);

  const auto rows = call_raw("read_response_lines", {{"viewId", exec}, {"startRow", 0}, {"rowCount", 2}, {"folded", json::array()}});
  ASSERT_TRUE(rows.contains("bytes")) << rows.dump();
  EXPECT_EQ(rows["bytes"].get<std::string>().substr(0, 4), std::string("\x02\0\0\0", 4));

  const auto body = call_raw("fetch_response_body", {{"executionId", exec}});
  ASSERT_TRUE(body.contains("bytes"));
  EXPECT_EQ(body["bytes"].get<std::string>().front(), '{');
  const auto sent_bytes = call_raw("fetch_wire_capture", {{"executionId", exec}, {"direction", "sent"}});
  EXPECT_EQ(sent_bytes["bytes"].get<std::string>().substr(0, 4), "GET ");
  const auto received = call_raw("fetch_wire_capture", {{"executionId", exec}, {"direction", "received"}});
  EXPECT_EQ(received["bytes"].get<std::string>().substr(0, 5), "HTTP/");

  const ReplyCase failures[] = {
      {"open_response_view", {{"executionId", "nope"}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Execution 'nope' is no longer cached. Send the request again."}}}})},
      {"search_response_body", {{"viewId", "gone"}, {"query", "x"}, {"isRegex", false}, {"caseSensitive", true}},
       json({{"error", {{"kind", "NotFound"},
                        {"message", "Response view 'gone' was closed to save memory. Send the request again."}}}})},
      {"search_response_body", {{"viewId", exec}, {"query", "x"}, {"isRegex", "true"}, {"caseSensitive", true}}, "refused"},
      {"search_response_body", {{"viewId", exec}, {"query", "("}, {"isRegex", true}, {"caseSensitive", true}}, "error"},
      {"query_response_jsonpath", {{"viewId", exec}, {"expr", "$["}}, "error"},
  };
  expect_replies(failures);
  EXPECT_EQ(call_raw("fetch_wire_capture", {{"executionId", exec}, {"direction", "Sent"}}),
            json({{"error", {{"kind", "InvalidConfig"},
                             {"message", "Unknown wire direction 'Sent' (expected 'sent' or 'received')"}}}}));
  EXPECT_EQ(call_raw("fetch_wire_capture", {{"executionId", "nope"}, {"direction", "Sent"}})["error"]["kind"], "NotFound");

  // Sixteen later executions push the first one out.
  std::string latest;
  for (int i = 0; i < 16; ++i) latest = send("/__debug/fast-ok");
  EXPECT_EQ(call_raw("fetch_response_body", {{"executionId", exec}}),
            json({{"error", {{"kind", "NotFound"},
                             {"message", "Execution '" + exec + "' is no longer cached. Send the request again."}}}}));
  EXPECT_TRUE(call_raw("fetch_response_body", {{"executionId", latest}}).contains("bytes"));
  stop_debug_server(*local_server(engine, kTestServerId));
}

}  // namespace
}  // namespace corvanite::desktop
