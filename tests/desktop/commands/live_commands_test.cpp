// The live-session records as the generated bindings describe them, and the event sink
// of the connect commands. When CORVANITE_LIVE_SCHEMA_DUMP names a file, the schema of a
// command that carries every live record is written there for the interface's schema
// test, which validates the byte-exact event fixtures against it.

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/models/request_tab.h"
#include "desktop/bindings/bindings_writer.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/live_commands.h"

namespace corvanite::desktop {
namespace {

//! A stand-in with the shape of the live connect commands: a tab, an event channel of
//! `LiveEvent`, the connect reply; and the send reply beside it.
LiveConnectInfo live_connect_shape(RequestTabState, Channel<LiveEvent>) { return {}; }
LiveSendResult live_send_shape(std::string) { return {}; }

TEST(LiveRecordsSchemaTest, TheGeneratedSchemaDescribesEveryLiveRecord) {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&live_connect_shape>("live_connect_shape", {"tab", "onEvent"}, "Shape."));
  rows.push_back(bind_command<&live_send_shape>("live_send_shape", {"sessionId"}, "Shape."));
  const CommandTable table(std::move(rows));
  const GeneratedBindings generated = generate_bindings(table);
  const auto schema = nlohmann::json::parse(generated.schema_json);
  for (const char* name : {"LiveConnectInfo", "LiveTiming", "LiveEvent", "LiveEntry", "LiveDirection", "LiveStats",
                           "LiveSubscription", "LiveSubscriptionStatus", "LiveCloseKind", "LiveSendResult",
                           "TlsInspection", "KeyValueRow"}) {
    EXPECT_TRUE(schema["definitions"].contains(name)) << name;
  }
  EXPECT_NE(generated.commands_ts.find("export type LiveEvent =\n  | { type: \"entries\"; entries: LiveEntry[]; stats: LiveStats }"),
            std::string::npos);
  if (const char* dump = std::getenv("CORVANITE_LIVE_SCHEMA_DUMP")) {
    std::ofstream(dump, std::ios::binary) << generated.schema_json;
  }
}

//! Records the frames a channel delivers.
struct RecordingLiveTransport : ChannelTransport {
  std::mutex mutex;
  std::vector<std::string> frames;
  void deliver_channel_frame(std::uint32_t, std::string frame_json) override {
    std::lock_guard lock(mutex);
    frames.push_back(std::move(frame_json));
  }
};

TEST(LiveEventSinkTest, EachEventIsOneJsonMessage) {
  auto transport = std::make_shared<RecordingLiveTransport>();
  LiveEventSink sink = live_event_sink(Channel<LiveEvent>(ChannelSender(transport, 3)));
  sink(LiveSubscriptionsEvent{});
  sink(LiveClosedEvent{LiveCloseKind::Reset, "Keep-alive timeout", {}});
  ASSERT_EQ(transport->frames.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(transport->frames[0])["message"].dump(),
            R"({"subscriptions":[],"type":"subscriptions"})");
  EXPECT_NE(transport->frames[1].find(R"("message":{"type":"closed","kind":"reset","message":"Keep-alive timeout")"),
            std::string::npos)
      << transport->frames[1];
  // The interface has gone: events are dropped, the session goes on.
  transport.reset();
  sink(LiveClosedEvent{});
}

}  // namespace
}  // namespace corvanite::desktop
