// The MQTT 3.1.1 packet codec: every packet type written and read back, the remaining
// length at its byte boundaries, the strict checks with their texts, the size limits, and
// a stream fed one byte at a time.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/mqtt/codec/packet_codec.h"
#include "core/protocols/mqtt/codec/topic_filter.h"

namespace corvanite {
namespace {

// Drives the packet writer and decoder against each other and against hand-written bytes.
// every_type() supplies the packets for two tests: one writes and decodes them singly, the other
// joins them into one stream and feeds it back byte by byte. The tests keep three decoder outcomes
// apart: an error, success with an empty optional when more bytes are needed, and success with a
// packet and the size it took. kLimit is large enough to stay out of the way, and the limit test
// sets its own. The topic filter rule is checked on its own, with accepted and refused filters.
constexpr std::size_t kLimit = 64 * 1024 * 1024;

// Besides covering the packet types, the list holds edge values: a password with a NUL inside, an
// empty client id, the highest packet id 65535, and a 300-byte payload. That PUBLISH has a
// remaining length of 2 + 3 + 2 + 300 = 307, so it also needs two length bytes. A packet added
// here is picked up by both tests that use the list.
std::vector<MqttPacket> every_type() {
  return {
      MqttConnect{.client_id = "dev-1", .keep_alive = 30, .clean_session = false, .user_name = "ann",
                  .password = std::string("p\0w", 3),
                  .will = MqttWill{.topic = "last/will", .payload = "gone", .qos = 2, .retain = true}},
      MqttConnect{.client_id = "", .keep_alive = 0, .clean_session = true, .user_name = {}, .password = {}, .will = {}},
      MqttConnack{.session_present = true, .return_code = 0},
      MqttConnack{.session_present = false, .return_code = 5},
      MqttPublish{.topic = "a/b", .payload = "hello", .packet_id = 0, .dup = false, .retain = true, .qos = 0},
      MqttPublish{.topic = "a/b", .payload = std::string(300, 'x'), .packet_id = 7, .dup = true, .retain = false,
                  .qos = 2},
      MqttPuback{1},
      MqttPubrec{2},
      MqttPubrel{65535},
      MqttPubcomp{4},
      MqttSubscribe{.packet_id = 3, .filters = {{"a/b", 0}, {"c/#", 2}}},
      MqttSuback{.packet_id = 3, .return_codes = {1, kMqttSubackFailure}},
      MqttUnsubscribe{.packet_id = 9, .topics = {"a/b", "c/#"}},
      MqttUnsuback{9},
      MqttPingreq{},
      MqttPingresp{},
      MqttDisconnect{},
  };
}

TEST(MqttPacketCodec, EveryTypeRoundTrips) {
  for (const auto& packet : every_type()) {
    // The six bytes already in the buffer show that the writer appends, and that the size it
    // returns counts the packet alone.
    std::string wire = "prefix";
    const auto written = write_mqtt_packet(packet, wire, kLimit);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, wire.size() - 6);
    const auto decoded = decode_mqtt_packet(std::string_view(wire).substr(6), kLimit);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ((*decoded)->size, *written);
    EXPECT_EQ((*decoded)->packet, packet) << "type " << static_cast<int>(mqtt_packet_type(packet));
  }
}

TEST(MqttPacketCodec, RemainingLengthUsesOneToFourBytes) {
  struct Case {
    std::size_t remaining;
    std::size_t length_bytes;
  };
  // Seven bits of each length byte carry the value, so the width changes at powers of 128: 127
  // fits one byte and 128 needs two, 16,383 and 16,384 part two from three, 2,097,151 and
  // 2,097,152 part three from four.
  for (const Case& c : std::vector<Case>{{127, 1}, {128, 2}, {16'383, 2}, {16'384, 3}, {2'097'151, 3},
                                         {2'097'152, 4}}) {
    // A QoS 0 PUBLISH to topic "t" has 3 bytes before its payload.
    const MqttPublish publish{.topic = "t", .payload = std::string(c.remaining - 3, 'p')};
    std::string wire;
    ASSERT_TRUE(write_mqtt_packet(publish, wire, kLimit));
    // One type byte, the length bytes, then the body: for a remaining length of 128 that is 1 + 2
    // + 128 = 131.
    EXPECT_EQ(wire.size(), 1 + c.length_bytes + c.remaining) << c.remaining;
    const auto decoded = decode_mqtt_packet(wire, kLimit);
    ASSERT_TRUE(decoded && decoded->has_value()) << c.remaining;
    EXPECT_EQ(std::get<MqttPublish>((*decoded)->packet), publish);
    // Cut anywhere, the same bytes only ask for more.
    for (std::size_t cut : {std::size_t{1}, c.length_bytes, c.length_bytes + 1, wire.size() - 1}) {
      // The cuts leave the type byte alone, a header one byte short, a whole header without a
      // body, and a packet missing its last byte. Incomplete input must be a success without a
      // packet, since an error would end a stream that is merely slow.
      const auto partial = decode_mqtt_packet(std::string_view(wire).substr(0, cut), kLimit);
      ASSERT_TRUE(partial);
      EXPECT_FALSE(partial->has_value()) << c.remaining << " cut at " << cut;
    }
  }
}

TEST(MqttPacketCodec, StrictChecksRefuseWithTheirText) {
  struct Case {
    std::string name;
    std::string wire;
    std::string text;
  };
  // A valid CONNECT body of 12 bytes: the length-prefixed name, level 4, the clean-session flag,
  // keep-alive 10 and an empty client id. The explicit length is needed because the literal starts
  // with a NUL.
  const std::string connect_body = std::string("\x00\x04MQTT\x04\x02\x00\x0A\x00\x00", 12);
  // The first byte holds the type in its high four bits and the flags in its low four: 0x36 is
  // type 3 with flags 0110, a PUBLISH whose two QoS bits are both set. The second byte is the
  // remaining length, kept true to the body so that the named rule is what fails.
  const std::vector<Case> cases = {
      {"CONNACK code 6", std::string("\x20\x02\x00\x06", 4), "CONNACK return code 6 is not one of 0 to 5"},
      {"QoS 3 PUBLISH", std::string("\x36\x05\x00\x01t\x00\x01", 7), "PUBLISH with QoS 3"},
      {"QoS 1 with id 0", std::string("\x32\x05\x00\x01t\x00\x00", 7), "PUBLISH with packet id 0"},
      {"PUBACK id 0", std::string("\x40\x02\x00\x00", 4), "PUBACK with packet id 0"},
      {"PUBREL flags", std::string("\x60\x02\x00\x01", 4), "PUBREL with fixed-header flags 0 instead of 2"},
      {"PINGREQ flags", std::string("\xC1\x00", 2), "PINGREQ with fixed-header flags 1 instead of 0"},
      {"reserved type", std::string("\xF0\x00", 2), "packet type 15 is reserved"},
      {"protocol name", std::string("\x10\x0C\x00\x04MQTs\x04\x02\x00\x0A\x00\x00", 14),
       "CONNECT names the protocol 'MQTs', not 'MQTT'"},
      {"protocol level", std::string("\x10\x0C\x00\x04MQTT\x03\x02\x00\x0A\x00\x00", 14),
       "CONNECT asks for protocol level 3, not 4 (MQTT 3.1.1)"},
      {"SUBSCRIBE QoS 3", std::string("\x82\x06\x00\x01\x00\x01t\x03", 8), "SUBSCRIBE requests QoS byte 3 for 't'"},
      {"empty SUBSCRIBE", std::string("\x82\x02\x00\x01", 4), "SUBSCRIBE without a topic filter"},
      {"trailing bytes", std::string("\xE0\x01\x00", 3), "DISCONNECT has 1 bytes after its last field"},
      {"short topic", std::string("\x30\x02\x00\x05", 4), "PUBLISH ends inside the topic"},
      {"five length bytes", std::string("\x30\xFF\xFF\xFF\xFF\x01", 6), "the remaining length runs past four bytes"},
  };
  // The unaltered CONNECT has to pass, which shows that the name and level cases fail because of
  // their one changed byte.
  EXPECT_TRUE(decode_mqtt_packet("\x10\x0C" + connect_body, kLimit));
  for (const Case& c : cases) {
    const auto decoded = decode_mqtt_packet(c.wire, kLimit);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().kind, CoreErrorKind::SerializationError) << c.name;
    EXPECT_EQ(decoded.error().message, c.text) << c.name;
  }
}

// The limit covers the whole packet, header included. The length bytes FC FF FF 07 give 124 +
// 127·128 + 127·16,384 + 7·2,097,152 = 16,777,212, and the five header bytes bring that to
// 16,777,217.
TEST(MqttPacketCodec, PacketsOverTheLimitAreRefusedBothWays) {
  constexpr std::size_t limit = 16 * 1024 * 1024;
  // The header alone says 16 MiB + 1 byte in all: refused before the body arrives.
  const auto decoded = decode_mqtt_packet(std::string("\x30\xFC\xFF\xFF\x07", 5), limit);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "a PUBLISH of 16777217 bytes is over the limit of 16777216 bytes");

  std::string out = "kept";
  // The topic takes 3 bytes and the header 5, so a payload of limit - 7 makes limit + 1 bytes.
  const auto written = write_mqtt_packet(MqttPublish{.topic = "t", .payload = std::string(limit - 7, 'x')}, out, limit);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "a PUBLISH of 16777217 bytes is over the limit of 16777216 bytes");
  // A refused write must leave the caller's buffer as it was, with no half-written header.
  EXPECT_EQ(out, "kept");
  // Exactly the limit is allowed. The four bytes already in the buffer do not count against it.
  ASSERT_TRUE(write_mqtt_packet(MqttPublish{.topic = "t", .payload = std::string(limit - 8, 'x')}, out, limit));

  // The writer applies the decoder's value checks with the same text, so it cannot produce a
  // CONNACK that the decoder would refuse.
  const auto bad = write_mqtt_packet(MqttConnack{.return_code = 6}, out, limit);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "CONNACK return code 6 is not one of 0 to 5");
  EXPECT_FALSE(write_mqtt_packet(MqttPublish{.topic = "t", .payload = "", .packet_id = 0, .dup = false, .retain = false, .qos = 1}, out, limit));
}

TEST(MqttPacketCodec, ByteAtATimeYieldsTheSamePackets) {
  std::string stream;
  const auto packets = every_type();
  for (const auto& packet : packets) ASSERT_TRUE(write_mqtt_packet(packet, stream, kLimit));
  std::string buffer;
  std::vector<MqttPacket> read;
  for (char byte : stream) {
    buffer.push_back(byte);
    // After a packet is taken, the loop decodes once more on the now empty buffer, which must ask
    // for more and not fail.
    while (true) {
      auto decoded = decode_mqtt_packet(buffer, kLimit);
      ASSERT_TRUE(decoded) << decoded.error().message;
      if (!decoded->has_value()) break;
      // The bytes are erased before the packet is stored, so a decoded packet must not refer to
      // the buffer it came from.
      buffer.erase(0, (*decoded)->size);
      read.push_back(std::move((*decoded)->packet));
    }
  }
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(read, packets);
}

TEST(MqttTopicFilter, WildcardRule) {
  const std::string bad_tail =
      " is not a valid topic filter: '#' must be the last level on its own (sensors/#) and '+' a whole level "
      "(home/+/temp)";
  // Empty levels are legal, which is why a//b, /a and / pass.
  for (const char* good : {"a", "#", "+", "a/#", "+/+/x", "a//b", "/a", "/", "home/+/temp", "forbidden/x"})
    EXPECT_TRUE(check_mqtt_topic_filter(good)) << good;
  for (const char* bad : {"a/#/b", "a#", "a/b#", "a+/b", "#/a", "a/++"}) {
    const auto checked = check_mqtt_topic_filter(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().message, "'" + std::string(bad) + "'" + bad_tail);
  }
  EXPECT_EQ(check_mqtt_topic_filter("").error().message, "A topic filter cannot be empty");
  // One byte more than a two-byte length prefix can express.
  EXPECT_EQ(check_mqtt_topic_filter(std::string(65'536, 'a')).error().message,
            "A topic filter can be at most 65,535 bytes");
  // The length 3 keeps the NUL in the string; built from the bare literal it would end after the
  // first letter and be a valid filter.
  EXPECT_EQ(check_mqtt_topic_filter(std::string("a\0b", 3)).error().message,
            "A topic filter cannot contain the NUL character");
}

}  // namespace
}  // namespace corvanite
