// A whole execution over HTTP/2: the result names the version and carries the frame log.

#include <gtest/gtest.h>

#include "core/http/send_request.h"
#include "core/models/request_tab.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/http2/h2_peers.h"

namespace corvanite {
namespace {

TEST(H2Execution, ResultJsonCarriesTheFrameLogAndDecodedHeads) {
  Runtime runtime{2, 2};
  HttpEngineState state;
  testing::ScriptedH2Server server(testing::h2_answer(testing::hpack_literal("set-cookie", "a=1") +
                                                          testing::hpack_literal("set-cookie", "b=2"),
                                                      {5}));
  RequestTabState tab = new_request_tab("tab-h2", "req");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x?y=1";
  tab.network.http_version = HttpVersionPref::Http2;
  auto result = testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), ""));
  ASSERT_TRUE(result) << result.error().message;
  const auto json = to_json(*result);
  EXPECT_EQ(json["http_version"], "HTTP/2");
  const auto& wire = json["wire"];
  EXPECT_EQ(wire["h2_frames_truncated"], false);
  ASSERT_FALSE(wire["h2_frames"].empty());
  std::vector<std::string> keys;
  for (const auto& [key, value] : wire["h2_frames"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"seq", "direction", "at_us", "frame_type", "stream_id", "length", "flags",
                                            "detail"}));
  EXPECT_EQ(wire["h2_frames"][0]["seq"], 1);
  EXPECT_EQ(wire["h2_frames"][0]["direction"], "sent");
  EXPECT_EQ(wire["h2_frames"][0]["frame_type"], "SETTINGS");
  EXPECT_TRUE(wire["request_head"].get<std::string>().starts_with(
      ":method: GET\n:scheme: http\n:authority: 127.0.0.1:" + std::to_string(server.port()) + "\n:path: /x?y=1\n"))
      << wire["request_head"];
  EXPECT_EQ(wire["response_head"], ":status: 200\nset-cookie: a=1\nset-cookie: b=2\n");
}

}  // namespace
}  // namespace corvanite
