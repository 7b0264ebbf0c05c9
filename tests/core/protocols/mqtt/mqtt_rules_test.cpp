// The MQTT client's pure rules: broker URLs, topic and QoS checks, packet descriptions,
// network error texts, the login each auth type gives, and the client state machine's
// packet ids, acknowledgements and held-back publishes.

#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "core/protocols/mqtt/broker_url.h"
#include "core/protocols/mqtt/client_state.h"
#include "core/protocols/mqtt/mqtt_connect.h"
#include "core/protocols/mqtt/mqtt_handshake.h"
#include "core/protocols/mqtt/packet_text.h"
#include "core/protocols/mqtt/topic_rules.h"

namespace corvanite {
namespace {

TEST(MqttBrokerUrl, ReadsHostPortAndTransport) {
  struct Case {
    std::string url;
    std::string host;
    std::uint16_t port;
    bool tls;
    std::string display;
  };
  // The scheme is read without regard to case and decides encryption and default port: 1883 for
  // the plain names, 8883 for the TLS ones. A lone "/" counts as no path, while login, query and
  // fragment are dropped. The brackets of an IPv6 address are missing from host and return in the
  // display text.
  const std::vector<Case> cases{
      {"localhost:1883", "localhost", 1883, false, "mqtt://localhost:1883"},
      {"  mqtt://broker.test  ", "broker.test", 1883, false, "mqtt://broker.test:1883"},
      {"SSL://h", "h", 8883, true, "mqtts://h:8883"},
      {"tls://h:9000", "h", 9000, true, "mqtts://h:9000"},
      {"mqtt+ssl://h", "h", 8883, true, "mqtts://h:8883"},
      {"tcp://h", "h", 1883, false, "mqtt://h:1883"},
      {"mqtt://[::1]", "::1", 1883, false, "mqtt://[::1]:1883"},
      {"mqtt://h/", "h", 1883, false, "mqtt://h:1883"},
      {"mqtt://u:p@h:1884/?q=1#f", "h", 1884, false, "mqtt://h:1884"},
  };
  for (const auto& c : cases) {
    auto address = parse_mqtt_broker_url(c.url);
    // Asserted because the lines below dereference the result, which holds no address after a
    // failure.
    ASSERT_TRUE(address) << c.url << ": " << address.error().message;
    EXPECT_EQ(*address, (MqttBrokerAddress{c.host, c.port, c.tls})) << c.url;
    EXPECT_EQ(mqtt_broker_display_url(*address), c.display) << c.url;
  }
}

TEST(MqttBrokerUrl, RefusesWithTexts) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"   ", "Enter a broker URL, e.g. mqtt://localhost:45127 or mqtt://test.mosquitto.org:1883"},
      {"ws://h/mqtt",
       "MQTT over WebSockets is not supported yet; use mqtt:// (port 1883) or mqtts:// (port 8883)"},
      {"wss://h", "MQTT over WebSockets is not supported yet; use mqtt:// (port 1883) or mqtts:// (port 8883)"},
      {"http://127.0.0.1:45123/", "Unsupported URL scheme 'http://'. Use mqtt:// or mqtts://"},
      {"mqtt://h/a/b", "Broker URL 'mqtt://h/a/b' has a path; MQTT brokers are addressed by host and port only"},
      {"mqtt:///x", "Broker URL 'mqtt:///x' has no host"},
  };
  for (const auto& [url, text] : cases) {
    auto address = parse_mqtt_broker_url(url);
    ASSERT_FALSE(address) << url;
    EXPECT_EQ(address.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(address.error().message, text) << url;
  }
  // 99999 is beyond the 16-bit port range. The text after the colon is left out of the comparison,
  // so its exact wording may change.
  auto bad_port = parse_mqtt_broker_url("mqtt://h:99999");
  ASSERT_FALSE(bad_port);
  EXPECT_TRUE(bad_port.error().message.starts_with("Invalid broker URL 'mqtt://h:99999': ")) << bad_port.error().message;
}

TEST(MqttTopicRules, TopicQosAndFilterTexts) {
  const std::string wildcard =
      "'sensors/+' contains a wildcard (+ or #); publish to a concrete topic such as corvanite/test/room1";
  // MQTT puts a two-byte length before a string, hence the limit of 65,535 bytes; 65,536 is the
  // first size refused. The NUL case passes its length 3 explicitly, since the string would
  // otherwise end after "a". In "a+b" the plus sign is refused even though it does not fill a
  // level.
  const std::vector<std::pair<std::string, std::string>> topics{
      {"", "Enter a topic to publish to, e.g. corvanite/test/room1"},
      {std::string(65'536, 'a'), "A topic can be at most 65,535 bytes"},
      {std::string("a\0b", 3), "A topic cannot contain the NUL character"},
      {"sensors/+", wildcard},
      {"a+b", "'a+b' contains a wildcard (+ or #); publish to a concrete topic such as corvanite/test/room1"},
  };
  for (const auto& [topic, text] : topics) {
    auto checked = check_mqtt_topic(topic);
    // Prints the size instead of the topic, because one of the topics is 64 KiB long.
    ASSERT_FALSE(checked) << topic.size();
    EXPECT_EQ(checked.error().message, text);
  }
  // The longest topic allowed, one byte below the refused case above.
  EXPECT_TRUE(check_mqtt_topic(std::string(65'535, 'a')));
  EXPECT_EQ(parse_mqtt_qos(2).value(), 2);
  EXPECT_EQ(parse_mqtt_qos(3).error().message, "QoS must be 0, 1 or 2 (got 3)");
  // A filter may hold wildcards, but "#" has to be the last level, and here "b" follows it.
  EXPECT_EQ(check_mqtt_topic_filter("a/#/b").error().message,
            "'a/#/b' is not a valid topic filter: '#' must be the last level on its own (sensors/#) and '+' a whole "
            "level (home/+/temp)");
}

TEST(MqttPacketText, DescribesEachPacket) {
  struct Case {
    MqttPacket packet;
    std::string kind;
    std::string name;
    std::vector<std::string> tags;
    std::optional<std::string> note;
    // False for publish, which carries the user's message, and true for the other packets in this
    // table.
    bool control;
  };
  MqttConnect plain{"c1", 0, false, std::nullopt, std::nullopt, std::nullopt};
  // The user name is present but empty, which has to read differently from an absent one: the tag
  // is "user " with nothing after it. The password shows up in none of the expected texts.
  MqttConnect full{"c2", 60, true, std::string(), std::string("secret"), MqttWill{"w/t", "gone", 1, false}};
  // A publish shows its id from QoS 1 upwards, as QoS 0 has none. In the SUBACK row the codes
  // answer the filters in order: 1 is the granted QoS, and 0x80 is the protocol's code for a
  // refused subscription. 65535 is the largest id that fits the two-byte field.
  const std::vector<Case> cases{
      {plain, "connect", "c1", {"keep-alive 0s"}, std::nullopt, true},
      {full, "connect", "c2", {"keep-alive 60s", "clean session", "user "}, "Last Will on w/t (QoS 1)", true},
      {MqttConnack{true, 0}, "connack", "", {"code 0", "session present"}, std::nullopt, true},
      {MqttConnack{false, 4},
       "connack",
       "",
       {"code 4"},
       "The broker refused the connection: bad user name or password (CONNACK return code 4)",
       true},
      {MqttPublish{"t", "x", 0, false, false, 0}, "publish", "t", {"QoS 0"}, std::nullopt, false},
      {MqttPublish{"t", "x", 7, true, true, 1}, "publish", "t", {"QoS 1", "retained", "dup", "id 7"}, std::nullopt, false},
      {MqttPublish{"t", "x", 65535, false, false, 2}, "publish", "t", {"QoS 2", "id 65535"}, std::nullopt, false},
      {MqttPubrel{5}, "pubrel", "", {"id 5"}, std::nullopt, true},
      {MqttSubscribe{3, {{"a/b", 0}, {"c/#", 2}}}, "subscribe", "a/b (QoS 0), c/# (QoS 2)", {"id 3"}, std::nullopt, true},
      {MqttSuback{3, {1, 0x80}}, "suback", "granted QoS 1, refused", {"id 3"}, std::nullopt, true},
      {MqttUnsubscribe{4, {"a", "b"}}, "unsubscribe", "a, b", {"id 4"}, std::nullopt, true},
      {MqttPingreq{}, "pingreq", "", {}, std::nullopt, true},
      {MqttDisconnect{}, "disconnect", "", {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto [packet, payload] = describe_mqtt_packet(c.packet);
    EXPECT_EQ(packet.kind, c.kind);
    EXPECT_EQ(packet.name, c.name) << c.kind;
    EXPECT_EQ(packet.tags, c.tags) << c.kind;
    EXPECT_EQ(packet.note, c.note) << c.kind;
    EXPECT_EQ(packet.control, c.control) << c.kind;
    // The payload comes back beside the description, not inside it, and is empty for packets that
    // carry no message.
    EXPECT_EQ(payload, c.kind == "publish" ? "x" : "") << c.kind;
    // Described from a packet it may take the message from, it reads the same.
    MqttPacket spent = c.packet;
    // The moved packet is a copy, so the table row stays intact. It is not read again after the
    // move, as its strings may be gone.
    auto [taken, taken_payload] = describe_mqtt_packet(std::move(spent));
    EXPECT_EQ(taken.kind, packet.kind);
    EXPECT_EQ(taken.name, packet.name) << c.kind;
    EXPECT_EQ(taken.tags, packet.tags) << c.kind;
    EXPECT_EQ(taken.note, packet.note) << c.kind;
    EXPECT_EQ(taken.control, packet.control) << c.kind;
    EXPECT_EQ(taken_payload, payload) << c.kind;
  }
}

TEST(MqttPacketText, IoErrorsAndEncodingFailures) {
  namespace e = boost::asio::error;
  EXPECT_EQ(describe_mqtt_io_error(e::connection_reset), "Connection reset by the broker");
  EXPECT_EQ(describe_mqtt_io_error(e::connection_aborted), "Connection aborted");
  EXPECT_EQ(describe_mqtt_io_error(e::broken_pipe), "Connection lost (broken pipe)");
  EXPECT_EQ(describe_mqtt_io_error(e::eof), "The broker closed the connection");
  // The message text comes from the operating system, so the expected string is built from the
  // same error code. Errors without a wording of their own fall back to this form.
  const boost::system::error_code timed_out = e::timed_out;
  EXPECT_EQ(describe_mqtt_io_error(timed_out), "Network error: " + timed_out.message());
  // The buffer starts with content so that the last check can tell whether a failed encoding
  // leaves it as it was.
  std::string out = "keep";
  // A topic of 70,000 bytes does not fit the two-byte length, so encoding fails before anything
  // may reach the buffer.
  auto failed = encode_mqtt_packet(MqttPublish{std::string(70'000, 't'), "", 0, false, false, 0}, out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_TRUE(failed.error().message.starts_with("Could not encode the MQTT packet: ")) << failed.error().message;
  EXPECT_EQ(out, "keep");
}

TEST(MqttCredentials, ByAuthType) {
  AuthConfig auth;
  // The header name is in lower case and the token contains a space: the name is matched without
  // regard to case, and everything after "Bearer " is kept.
  const std::vector<KeyValueRow> headers{{"", "authorization", "Bearer tok en", "", true}};
  auth.type = AuthType::Bearer;
  auto bearer = mqtt_credentials(auth, headers, "");
  // MQTT has no token field, so the token travels as the password, and the user name is present
  // but empty.
  EXPECT_EQ(bearer.username, std::optional<std::string>(""));
  EXPECT_EQ(bearer.password, std::optional<std::string>("tok en"));
  auth.type = AuthType::Basic;
  auth.basic.username = "alice";
  auto basic = mqtt_credentials(auth, headers, "ignored");
  // Basic uses its own user name and passes over both the third argument and the header.
  EXPECT_EQ(basic.username, std::optional<std::string>("alice"));
  EXPECT_EQ(basic.password, std::nullopt);  // an empty password is not sent
  auth.type = AuthType::None;
  EXPECT_EQ(mqtt_credentials(auth, headers, "").username, std::nullopt);
  auth.type = AuthType::ApiKey;
  // The same AuthConfig is used throughout, so alice is still stored in it. The name bob shows
  // that it comes from the third argument once the type is no longer Basic.
  auto api_key = mqtt_credentials(auth, headers, "bob");
  EXPECT_EQ(api_key.username, std::optional<std::string>("bob"));
  EXPECT_EQ(api_key.password, std::nullopt);
  EXPECT_EQ(api_key.warning, std::optional<std::string>("API Key is not used by MQTT; use Basic Auth (username / "
                                                        "password) or a Bearer token (sent as the password)."));
}

TEST(MqttHandshakeParams, PasswordWithoutNameKeepsTheLogin) {
  MqttConnectParams params;
  params.client_id = "c";
  params.password = "token";
  const MqttConnect connect = mqtt_connect_packet(params);
  // In MQTT 3.1.1 a password may not be sent without a user name. An empty name is therefore
  // added, so that the password is not lost.
  EXPECT_EQ(connect.user_name, std::optional<std::string>(""));
  EXPECT_EQ(connect.password, std::optional<std::string>("token"));
  std::string wire;
  ASSERT_TRUE(write_mqtt_packet(connect, wire, kMqttClientMaxPacket));
  // Index 9 holds the connect flags: one byte of packet type, one of remaining length (22 here, so
  // a single byte is enough), two of name length, four for "MQTT" and one for the protocol level
  // come before it. 0xC0 selects the top two bits.
  EXPECT_EQ(static_cast<unsigned char>(wire[9]) & 0xC0, 0xC0);  // user-name and password flags
}

TEST(MqttClientState, IdsAcknowledgementsAndHeldBackPublishes) {
  // The argument is the highest packet id and so also limits how many publishes can wait for an
  // acknowledgement.
  MqttClientState state(100);
  // Packets are built with id 0; the state fills in the real one and returns the packet to send, a
  // held-back marker or an error.
  auto publish = [&](std::uint8_t qos) { return state.outgoing(MqttPublish{"t", "p", 0, false, false, qos}); };
  // QoS 0 takes no id; QoS 1 takes 1..100.
  auto zero = publish(0);
  EXPECT_EQ(std::get<MqttPublish>(std::get<MqttPacket>(zero)).packet_id, 0);
  // None of these is acknowledged, so after the loop every id from 1 to 100 is taken.
  for (int i = 1; i <= 100; ++i) {
    auto sent = publish(1);
    ASSERT_TRUE(std::holds_alternative<MqttPacket>(sent)) << i;
    EXPECT_EQ(std::get<MqttPublish>(std::get<MqttPacket>(sent)).packet_id, i);
  }
  // The 101st gets id 1 again, still unacknowledged: held back.
  EXPECT_TRUE(std::holds_alternative<MqttHeldBack>(publish(1)));
  // A subscribe whose id (2) is taken is refused.
  auto subscribe = state.outgoing(MqttSubscribe{0, {{"a", 0}}});
  // The held-back publish has already used up its turn with id 1, so the subscribe gets 2. Unlike
  // a publish, it is not kept for later.
  ASSERT_TRUE(std::holds_alternative<MqttStateError>(subscribe));
  EXPECT_EQ(std::get<MqttStateError>(subscribe).kind, MqttStateError::Kind::IdInUse);
  // PUBACK 1 frees the id and gives the held publish.
  auto freed = state.incoming(MqttPuback{1});
  // What incoming() returns is the next packet to send. Here it is the publish that was waiting,
  // not an answer to the PUBACK.
  ASSERT_TRUE(std::holds_alternative<MqttPacket>(freed));
  EXPECT_EQ(std::get<MqttPublish>(std::get<MqttPacket>(freed)).packet_id, 1);
  EXPECT_EQ(state.held_back(), 0u);
  // An acknowledgement nobody waits for.
  auto stray = state.incoming(MqttPubcomp{9});
  // Id 9 does belong to a QoS 1 publish still in flight, but PUBCOMP ends a QoS 2 exchange, and no
  // PUBREL was sent for that id.
  ASSERT_TRUE(std::holds_alternative<MqttStateError>(stray));
  EXPECT_EQ(std::get<MqttStateError>(stray).packet_id, 9);
}

TEST(MqttClientState, QosTwoFlowsAndPings) {
  MqttClientState state(100);
  auto sent = state.outgoing(MqttPublish{"t", "p", 0, false, false, 2});
  const auto id = std::get<MqttPublish>(std::get<MqttPacket>(sent)).packet_id;
  // The sender's half of QoS 2: PUBREC is answered with PUBREL under the same id, and the final
  // PUBCOMP leaves nothing to send, shown by monostate.
  EXPECT_EQ(std::get<MqttPacket>(state.incoming(MqttPubrec{id})), MqttPacket(MqttPubrel{id}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state.incoming(MqttPubcomp{id})));
  // Received QoS 1 and 2 publishes are answered.
  EXPECT_EQ(std::get<MqttPacket>(state.incoming(MqttPublish{"t", "", 4, false, false, 1})), MqttPacket(MqttPuback{4}));
  // The receiver's half of QoS 2 takes two steps. The PUBREC has to come first, because the PUBREL
  // on the next line refers to the id it recorded.
  EXPECT_EQ(std::get<MqttPacket>(state.incoming(MqttPublish{"t", "", 5, false, false, 2})), MqttPacket(MqttPubrec{5}));
  EXPECT_EQ(std::get<MqttPacket>(state.incoming(MqttPubrel{5})), MqttPacket(MqttPubcomp{5}));
  // A second PINGREQ before the PINGRESP fails; after it, it passes.
  EXPECT_TRUE(std::holds_alternative<MqttPacket>(state.outgoing(MqttPingreq{})));
  auto again = state.outgoing(MqttPingreq{});
  ASSERT_TRUE(std::holds_alternative<MqttStateError>(again));
  EXPECT_EQ(std::get<MqttStateError>(again).kind, MqttStateError::Kind::PingUnanswered);
  // The result is dropped because the effect matters: the reply clears the waiting ping, which
  // lets the next one through.
  state.incoming(MqttPingresp{});
  EXPECT_TRUE(std::holds_alternative<MqttPacket>(state.outgoing(MqttPingreq{})));
}

}  // namespace
}  // namespace corvanite
