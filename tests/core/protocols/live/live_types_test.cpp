// The JSON text of the live-session records against byte-exact fixtures (which the schema
// tests also validate against the generated schema), and their type descriptions.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/protocols/live/live_types.h"

namespace corvanite {
namespace {

// Reads the file in binary mode, so line endings reach the comparison unchanged. A file that
// cannot be opened gives an empty string, and the mismatch then fails the caller's comparison.
std::string fixture(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(CORVANITE_SOURCE_DIR) / "tests" / "fixtures" / "live" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The values go into LiveStats by position, so the parameter order here has to follow the field
// order of that record.
LiveStats stats(std::uint32_t sent, std::uint32_t received, std::uint64_t sent_bytes, std::uint64_t received_bytes,
                double connected_ms) {
  return {sent, received, sent_bytes, received_bytes, connected_ms};
}

TEST(LiveTypesTest, EventsAreWrittenByteForByte) {
  LiveEntry publish;
  publish.seq = 1;
  publish.direction = LiveDirection::Sent;
  publish.kind = "publish";
  publish.at_ms = 1700000000123.456;
  publish.elapsed_ms = 12.0;
  publish.size = 7;
  publish.name = "room/1";
  publish.data = "{\"t\":1}";
  publish.is_json = true;
  publish.tags = {"QoS 1", "retained"};
  // The second entry leaves name, data, tags and size at their defaults, so the fixture also fixes
  // how unset fields are written. Its times agree with the first entry: 200.5 - 123.456 = 77.044
  // for delta_ms, and 12.0 + 77.044 = 89.044 for elapsed_ms.
  LiveEntry info;
  info.seq = 2;
  info.direction = LiveDirection::Info;
  info.kind = "ack_timeout";
  info.at_ms = 1700000000200.5;
  info.elapsed_ms = 89.044;
  info.delta_ms = 77.044;
  info.note = "No acknowledgement within 5000 ms";
  EXPECT_EQ(live_event_json(LiveEntriesEvent{{publish, info}, stats(1, 0, 7, 0, 90.0)}),
            fixture("entries_event.json"));

  // The optional third value is empty in the pending row and 1 in the active one, which covers
  // both forms of the field.
  EXPECT_EQ(live_event_json(LiveSubscriptionsEvent{{{"room/#", 1, std::nullopt, LiveSubscriptionStatus::Pending},
                                                    {"alerts", 2, 1, LiveSubscriptionStatus::Active}}}),
            fixture("subscriptions_event.json"));

  // 4294967296 is 2^32, one more than 32 bits can hold, so a byte count narrowed on its way to the
  // text would show up as 0.
  EXPECT_EQ(live_event_json(LiveClosedEvent{LiveCloseKind::ClientClosed, "Disconnected (tab closed)",
                                            stats(3, 2, 21, 4294967296ull, 0.0)}),
            fixture("closed_event.json"));
}

TEST(LiveTypesTest, FloatsKeepTheirFormAndNonFiniteIsNull) {
  struct Case {
    double value;
    std::string text;
  };
  // Whole numbers keep a ".0" and large or small ones take an exponent. JSON has no form for NaN
  // or infinity, so these become null.
  const std::vector<Case> cases = {{0.0, "0.0"},        {30.0, "30.0"},   {0.25, "0.25"},
                                   {1e300, "1e+300"},   {1.5e-7, "1.5e-07"},
                                   {std::numeric_limits<double>::quiet_NaN(), "null"},
                                   {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    const std::string json = live_event_json(LiveClosedEvent{LiveCloseKind::Reset, "", stats(0, 0, 0, 0, c.value)});
    // The closing brace belongs to the searched text: it pins the end of the number, so "30.0"
    // cannot match "30.05", and it requires connected_ms to be the last key of its object.
    EXPECT_NE(json.find("\"connected_ms\":" + c.text + "}"), std::string::npos) << json;
  }
  const std::string empty = live_event_json(LiveEntriesEvent{});
  // 37 characters reach up to the "s" that ends the stats key, before its closing quote. An event
  // without entries still writes an empty array instead of leaving the key out.
  EXPECT_EQ(empty.substr(0, 37), "{\"type\":\"entries\",\"entries\":[],\"stats");
}

TEST(LiveTypesTest, ConnectInfoReplyKeepsItsKeyOrder) {
  LiveConnectInfo info;
  info.session_id = "tab-1";
  info.connection_id = "7";
  info.url = "ws://127.0.0.1:45123/__debug/graphql";
  info.remote_addr = "127.0.0.1:45123";
  info.timing = {0, 210, 0, 0, 1500, 1810};
  KeyValueRow subprotocol{"", "subprotocol", "graphql-transport-ws", "", true};
  info.details = {subprotocol};
  info.request_headers = {{"", "Sec-WebSocket-Protocol", "graphql-transport-ws", "", true}};
  // The double braces are part of the message and have to come through serialization as they are.
  info.warnings = {"Variable {{token}} has no value in the active environment; it was sent as literal text."};
  info.connected_at_ms = 1700000000001.0;
  // The whole text is compared, so moving a field in the record breaks this test even when the
  // values stay the same.
  EXPECT_EQ(serialize_live_connect_info(info), fixture("connect_info.json"));
}

TEST(LiveTypesTest, DescriptionsNameEveryRecordOnce) {
  const reader::TypeInfo event = reader::type_info<LiveEvent>();
  EXPECT_EQ(event.kind, reader::TypeKind::Union);
  EXPECT_EQ(event.tag, "type");
  // The size checks are assertions because the indexing below would read past the end of a shorter
  // list.
  ASSERT_EQ(event.variants.size(), 3u);
  const auto alternatives = event.alternatives();
  ASSERT_EQ(alternatives.size(), 3u);
  // Alternatives are looked up by position: entries, subscriptions, closed. The statistics are the
  // second field of the first and the third field of the last, so reordering either record breaks
  // these lookups.
  EXPECT_TRUE(alternatives[0].fields().at(1).type().name == "LiveStats");
  EXPECT_EQ(alternatives[1].doc, "MQTT: the topic filters and their state (after SUBSCRIBE / SUBACK / UNSUBACK).");
  EXPECT_EQ(alternatives[2].fields().at(2).type().name, "LiveStats");
  const auto entry_fields = reader::Codec<LiveEntry>::fields();
  ASSERT_EQ(entry_fields.size(), 16u);
  EXPECT_EQ(entry_fields[2].doc,
            "Packet type: MQTT `publish`, `suback`, `pingreq`, ...; Socket.IO `event`, `ack`,\n"
            "`connect`, ...; GraphQL `next`, `error`, `complete`, ...");
  EXPECT_EQ(entry_fields[15].type().kind, reader::TypeKind::Optional);
  // The field's own type is a wrapper; element() steps inside it to reach the record that carries
  // the name.
  EXPECT_EQ(reader::type_info<LiveConnectInfo>().fields().at(4).type().element().name, "TlsInspection");
  EXPECT_EQ(reader::type_info<LiveSendResult>().doc, "Reply to publish / emit.");
}

}  // namespace
}  // namespace corvanite
