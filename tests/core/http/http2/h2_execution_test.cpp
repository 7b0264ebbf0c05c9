// A whole execution over HTTP/2: the result names the version and carries the frame log.

#include <gtest/gtest.h>

#include <mutex>

#include "core/http/send_request.h"
#include "core/models/request_tab.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/http/http2/h2_peers.h"

namespace corvanite {
namespace {

// Runs a request tab through the engine against a scripted peer and checks the JSON built from the
// result. Key names, key order and the text of both heads are compared literally, so a change to
// the JSON shape shows up here.
TEST(H2Execution, ResultJsonCarriesTheFrameLogAndDecodedHeads) {
  Runtime runtime{2, 2};
  HttpEngineState state;
  testing::ScriptedH2Server server(testing::h2_answer(testing::hpack_literal("set-cookie", "a=1") +
                                                          testing::hpack_literal("set-cookie", "b=2"),
                                                      {5}));
  RequestTabState tab = new_request_tab("tab-h2", "req");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x?y=1";
  // The URL is plain http, where no TLS handshake can negotiate the version, so the tab has to ask
  // for HTTP/2 itself.
  tab.network.http_version = HttpVersionPref::Http2;
  auto result = testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), ""));
  ASSERT_TRUE(result) << result.error().message;
  const auto json = to_json(*result);
  EXPECT_EQ(json["http_version"], "HTTP/2");
  const auto& wire = json["wire"];
  EXPECT_EQ(wire["h2_frames_truncated"], false);
  // Guards the [0] lookups that follow.
  ASSERT_FALSE(wire["h2_frames"].empty());
  std::vector<std::string> keys;
  for (const auto& [key, value] : wire["h2_frames"][0].items()) keys.push_back(key);
  // The comparison includes order, so the JSON object must keep its keys in insertion order;
  // sorted keys would put at_us first.
  EXPECT_EQ(keys, (std::vector<std::string>{"seq", "direction", "at_us", "frame_type", "stream_id", "length", "flags",
                                            "detail"}));
  EXPECT_EQ(wire["h2_frames"][0]["seq"], 1);
  EXPECT_EQ(wire["h2_frames"][0]["direction"], "sent");
  EXPECT_EQ(wire["h2_frames"][0]["frame_type"], "SETTINGS");
  // Checked as a prefix, which leaves room for further request fields after the four
  // pseudo-headers.
  EXPECT_TRUE(wire["request_head"].get<std::string>().starts_with(
      ":method: GET\n:scheme: http\n:authority: 127.0.0.1:" + std::to_string(server.port()) + "\n:path: /x?y=1\n"))
      << wire["request_head"];
  // Compared in full: the two set-cookie fields stay on separate lines in the order received and
  // are not joined into one.
  EXPECT_EQ(wire["response_head"], ":status: 200\nset-cookie: a=1\nset-cookie: b=2\n");
}

// An event stream over HTTP/2 is shown live like one over HTTP/1.1: each DATA frame's
// events reach the stream sink, and the result still carries the whole body.
TEST(H2Execution, EventStreamIsShownLive) {
  Runtime runtime{2, 2};
  HttpEngineState state;
  // The blank line ends an event, so each of the two strings is one complete event. The second has
  // no event name, which tests the default.
  const std::string first = "event: tick\ndata: 1\n\n";
  const std::string second = "data: {\"n\":2}\nid: 7\n\n";
  // The first DATA frame has no END_STREAM flag, so the stream stays open until the second one
  // closes it.
  testing::ScriptedH2Server server(
      testing::h2_frame(testing::kFrameHeaders, testing::kFlagEndHeaders, 1,
                        testing::kHpackStatus200 + testing::hpack_literal("content-type", "text/event-stream")) +
      testing::h2_frame(testing::kFrameData, 0, 1, first) +
      testing::h2_frame(testing::kFrameData, testing::kFlagEndStream, 1, second));
  RequestTabState tab = new_request_tab("tab-h2-sse", "sse");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/events";
  tab.network.http_version = HttpVersionPref::Http2;
  // Guards messages, which the sink fills while the execution runs and the test body reads
  // afterwards.
  std::mutex mutex;
  std::vector<StreamMessage> messages;
  StreamSink sink = [&](const StreamMessage& message) {
    std::lock_guard lock(mutex);
    messages.push_back(message);
  };
  auto result = testing::run_sync(
      runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), "", {}, kMaxResponseBodyBytes, sink));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result->body, first + second);

  std::lock_guard lock(mutex);
  // One message to open and one to close are the least that front() and back() need to be
  // different messages.
  ASSERT_GE(messages.size(), 2u);
  // get_if gives null when the variant holds another type, so the null check also proves which
  // message came first.
  const auto* opened = std::get_if<StreamOpened>(&messages.front());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->mode, StreamMode::Sse);
  EXPECT_EQ(opened->http_version, "HTTP/2");
  const auto* closed = std::get_if<StreamClosed>(&messages.back());
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->reason, StreamCloseReason::Completed);
  std::vector<StreamEvent> events;
  // Batches are flattened before counting, because the test does not fix how many events arrive in
  // one batch.
  for (const auto& message : messages) {
    if (const auto* batch = std::get_if<StreamBatch>(&message)) {
      events.insert(events.end(), batch->events.begin(), batch->events.end());
    }
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "tick");
  EXPECT_EQ(events[0].data, "1");
  // An event without a name gets the default "message" of the event stream format.
  EXPECT_EQ(events[1].event, "message");
  EXPECT_EQ(events[1].data, "{\"n\":2}");
  EXPECT_EQ(events[1].id, std::optional<std::string>("7"));
}

}  // namespace
}  // namespace corvanite
