// The demo MQTT broker against real peers on loopback: mosquitto's clients, paho-mqtt and
// a raw client on our own packet codec. Every broker runs on a free port of its engine.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/time.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/mqtt/codec/packet_codec.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/mqtt_broker/broker_state.h"
#include "core/demo_servers/mqtt_broker/mqtt_broker.h"
#include "core/servers/local_server.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testing::shell_output;

// A blocking client on the codec; every read gives up after `timeout`.
class RawClient {
 public:
  RawClient(std::uint16_t port, std::chrono::seconds timeout = std::chrono::seconds(10)) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    set_timeout(timeout);
  }
  void set_timeout(std::chrono::seconds timeout) {
    timeval tv{.tv_sec = static_cast<time_t>(timeout.count()), .tv_usec = 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void set_receive_buffer(int bytes) {
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  // A failed ASSERT leaves only this method, not the calling test. The write blocks until the
  // whole packet is handed to the socket and throws if the connection is broken.
  void send(const MqttPacket& packet) {
    std::string wire;
    ASSERT_TRUE(write_mqtt_packet(packet, wire, 64 * 1024 * 1024));
    asio::write(socket_, asio::buffer(wire));
  }
  //! The next packet; none at the end of the stream, on a timeout or an invalid packet.
  std::optional<MqttPacket> read() {
    // The buffer is tried before the socket, because one read may bring several packets and the
    // later ones must be returned without waiting for more bytes.
    for (;;) {
      // The result has two layers: an error means bytes that are no valid packet, while success
      // with an empty optional means that the packet is not complete yet and more must be read.
      auto decoded = decode_mqtt_packet(buffer_, 64 * 1024 * 1024);
      if (!decoded) return std::nullopt;
      if (decoded->has_value()) {
        // Only the bytes of this packet go; what follows is the start of the next one and stays
        // for the next call.
        buffer_.erase(0, (*decoded)->size);
        return std::move((*decoded)->packet);
      }
      char chunk[65536];
      boost::system::error_code ec;
      const std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
      if (ec) {
        // An orderly close and a reset both count as the broker ending the connection, since
        // closing a socket that still has unread input can show up as a reset. Any other error
        // leaves the flag false.
        ended_ = ec == asio::error::eof || ec == asio::error::connection_reset;
        return std::nullopt;
      }
      buffer_.append(chunk, n);
    }
  }
  //! The broker closed the connection (not a timeout).
  bool ended() const { return ended_; }

  MqttConnack connect(MqttConnect connect) {
    send(connect);
    auto reply = read();
    EXPECT_TRUE(reply && std::holds_alternative<MqttConnack>(*reply));
    // Without a reply the return code is 255, so a test comparing it with 0 for accepted or 5 for
    // refused cannot pass by accident.
    return reply ? std::get<MqttConnack>(*reply) : MqttConnack{.session_present = false, .return_code = 255};
  }
  // The return codes stand in the order of the filters. The SUBACK must be the very next packet,
  // so call this only while no delivery from an earlier subscription can be on its way.
  std::vector<std::uint8_t> subscribe(std::vector<MqttTopicRequest> filters, std::uint16_t id = 1) {
    send(MqttSubscribe{.packet_id = id, .filters = std::move(filters)});
    auto reply = read();
    EXPECT_TRUE(reply && std::holds_alternative<MqttSuback>(*reply));
    return reply ? std::get<MqttSuback>(*reply).return_codes : std::vector<std::uint8_t>{};
  }
  //! The next PUBLISH, skipping nothing: any other packet fails the test.
  std::optional<MqttPublish> next_publish() {
    auto packet = read();
    if (!packet) return std::nullopt;
    EXPECT_TRUE(std::holds_alternative<MqttPublish>(*packet)) << static_cast<int>(mqtt_packet_type(*packet));
    if (!std::holds_alternative<MqttPublish>(*packet)) return std::nullopt;
    return std::get<MqttPublish>(*packet);
  }
  //! Round-trips a PINGREQ: true when PINGRESP is the very next packet (nothing was
  //! delivered in between).
  bool nothing_pending() {
    // This relies on the broker answering in order: a delivery queued earlier reaches the client
    // before the PINGRESP. If another packet does come first, it is consumed here and later reads
    // will not see it.
    send(MqttPingreq{});
    auto packet = read();
    return packet && std::holds_alternative<MqttPingresp>(*packet);
  }

 private:
  // Must stay declared before the socket, which is constructed from it and has to be destroyed
  // first.
  asio::io_context io_;
  tcp::socket socket_;
  // Received bytes not yet returned as packets; they carry over from one read() to the next.
  std::string buffer_;
  bool ended_ = false;
};

// Offers no credentials and no will; tests that need them fill them in on the returned value.
MqttConnect plain_connect(std::string id) {
  return MqttConnect{.client_id = std::move(id), .keep_alive = 60, .clean_session = true, .user_name = {},
                     .password = {}, .will = {}};
}

// Also builds the packets that tests expect to receive. The id may stay 0 only at QoS 0, where
// none is sent; QoS 1 and 2 need a nonzero one.
MqttPublish publish_of(std::string topic, std::string payload, std::uint8_t qos = 0, std::uint16_t id = 0,
                       bool retain = false) {
  return MqttPublish{.topic = std::move(topic), .payload = std::move(payload), .packet_id = id, .dup = false,
                     .retain = retain, .qos = qos};
}

class DemoMqttBroker : public testing::EngineFixture {
 protected:
  // A failed start is recorded but does not stop the test; it then goes on with port 0, which no
  // client can reach.
  std::uint16_t start() {
    auto address = demo_mqtt_broker_start(*local_server(engine, kDemoMqttBrokerId));
    EXPECT_TRUE(address) << address.error().message;
    return address ? address->port : 0;
  }
  // Error output is merged in, so a Python traceback appears in the compared text instead of
  // getting lost. The time limit of 60 s ends a scenario that hangs.
  std::string python(const std::string& scenario, std::uint16_t port, std::string_view extra = "") {
    return shell_output(fmt::format("timeout 60 /usr/bin/python3 {}/tests/core/servers/mqtt_peers.py {} {} {} 2>&1",
                                    CORVANITE_SOURCE_DIR, scenario, port, extra));
  }
};

TEST_F(DemoMqttBroker, SensorsGiveRetainedReadingsThenLiveOnes) {
  const std::uint16_t port = start();
  // -C 4 makes the client leave after four messages, and -F prints the retain flag, the topic and
  // the payload of each on one line.
  const std::string out = shell_output(fmt::format(
      "timeout 20 mosquitto_sub -h 127.0.0.1 -p {} -t 'corvanite/demo/sensors/#' -C 4 -F '%r %t %p'", port));
  std::istringstream lines(out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << out;
  const std::regex ts(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::istringstream row(rows[i]);
    std::string retain, topic, payload;
    row >> retain >> topic;
    // The payload is taken as the rest of the line because it may contain spaces, which >> would
    // stop at.
    std::getline(row >> std::ws, payload);
    // Rooms alternate within both kinds: rows 0 and 1 are the retained readings of room1 and
    // room2, rows 2 and 3 the live ones in the same order.
    const std::string room = i % 2 == 0 ? "room1" : "room2";
    EXPECT_EQ(retain, i < 2 ? "1" : "0") << rows[i];
    EXPECT_EQ(topic, "corvanite/demo/sensors/" + room);
    // ordered_json keeps the keys as they were sent. The plain json type sorts them, and the check
    // of their order below would then say nothing about the broker.
    const auto json = nlohmann::ordered_json::parse(payload);
    EXPECT_EQ(json["room"], room);
    const double base = room == "room1" ? 21.0 : 19.5;
    EXPECT_GE(json["temp"].get<double>(), base);
    // The small margin takes up rounding: a sum such as 19.5 + 2.9 need not equal the parsed
    // decimal exactly.
    EXPECT_LE(json["temp"].get<double>(), base + 2.9 + 1e-9);
    EXPECT_GE(json["humidity"].get<int>(), 40);
    EXPECT_LE(json["humidity"].get<int>(), 59);
    EXPECT_TRUE(std::regex_match(json["ts"].get<std::string>(), ts)) << payload;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"room", "temp", "humidity", "seq", "ts"}));
  }
}

TEST_F(DemoMqttBroker, DeniedUserIsRefusedAndItsWillNeverPublished) {
  const std::uint16_t port = start();
  // The watcher subscribes before the refused client connects, as a will that is not retained
  // would reach only those already subscribed.
  RawClient watcher(port);
  ASSERT_EQ(watcher.connect(plain_connect("watcher")).return_code, 0);
  ASSERT_EQ(watcher.subscribe({{"wills/#", 0}}), std::vector<std::uint8_t>{0});

  RawClient denied(port);
  MqttConnect connect = plain_connect("denied-1");
  connect.user_name = "denied";
  connect.password = "anything";
  connect.will = MqttWill{.topic = "wills/denied", .payload = "gone", .qos = 0, .retain = false};
  // 5 is the MQTT 3.1.1 return code for "not authorized". The CONNACK has to arrive before the
  // connection is closed.
  EXPECT_EQ(denied.connect(connect).return_code, 5);
  EXPECT_FALSE(denied.read());
  EXPECT_TRUE(denied.ended());
  // Asked only after the refused connection has ended, the moment at which an accepted client's
  // will would be due.
  EXPECT_TRUE(watcher.nothing_pending());

  const std::string out = shell_output(
      fmt::format("timeout 10 mosquitto_pub -h 127.0.0.1 -p {} -u denied -t x -m y 2>&1; echo exit $?", port));
  // The cut-off word matches both the British and the American spelling of the client's message.
  EXPECT_NE(out.find("not authori"), std::string::npos) << out;
}

TEST_F(DemoMqttBroker, EmptyClientIdNeedsACleanSession) {
  const std::string out = python("empty-id", start());
  // 20 is the CONNACK type, 02 the length of the rest, then come the session flag and the return
  // code. Code 02 rejects the identifier: with no id and no clean session there is nothing to keep
  // the session under.
  EXPECT_EQ(out, "clean 0 connack 20020002\nclean 1 connack 20020000\n");
}

TEST_F(DemoMqttBroker, SubscribeRefusesForbiddenAndMalformedFilters) {
  RawClient client(start());
  ASSERT_EQ(client.connect(plain_connect("subs")).return_code, 0);
  // One refused filter does not spoil the others: each gets its own code. forbidden/x is refused
  // although it is well formed, a/#/b because # may only come last, while forbidden alone is
  // granted.
  EXPECT_EQ(client.subscribe({{"forbidden/x", 1}, {"a/#/b", 0}, {"forbidden", 1}, {"sensors/#", 2}}),
            (std::vector<std::uint8_t>{0x80, 0x80, 1, 2}));
}

TEST_F(DemoMqttBroker, DollarTopicsReachNobody) {
  RawClient client(start());
  ASSERT_EQ(client.connect(plain_connect("dollar")).return_code, 0);
  // Even the exact filter $SYS/x is granted, with code 0; it is the delivery that must not happen.
  ASSERT_EQ(client.subscribe({{"#", 0}, {"$SYS/x", 0}}), (std::vector<std::uint8_t>{0, 0}));
  client.send(publish_of("$SYS/x", "hidden"));
  // Sent after the hidden message on the same connection, so a wrong delivery of that one would be
  // seen before the marker.
  client.send(publish_of("m/end", "marker"));
  // Readings of the demo publisher may come in between; the marker ends the wait.
  for (int i = 0; i < 100; ++i) {
    auto publish = client.next_publish();
    ASSERT_TRUE(publish);
    EXPECT_NE(publish->topic, "$SYS/x");
    if (publish->topic == "m/end") return;
  }
  FAIL() << "the marker never came";
}

TEST_F(DemoMqttBroker, HashFilterMatchesItsParentLevel) {
  RawClient client(start());
  ASSERT_EQ(client.connect(plain_connect("parent")).return_code, 0);
  ASSERT_EQ(client.subscribe({{"a/#", 0}}), std::vector<std::uint8_t>{0});
  client.send(publish_of("a", "parent"));
  auto publish = client.next_publish();
  ASSERT_TRUE(publish);
  EXPECT_EQ(publish->topic, "a");
  EXPECT_EQ(publish->payload, "parent");
  // A message passed on to an existing subscription has the retain flag clear; it is set for
  // stored messages sent on subscribing.
  EXPECT_FALSE(publish->retain);
}

TEST_F(DemoMqttBroker, QoS2IsDeliveredOnlyAfterPubrel) {
  RawClient client(start());
  ASSERT_EQ(client.connect(plain_connect("qos2")).return_code, 0);
  ASSERT_EQ(client.subscribe({{"q/two", 2}}), std::vector<std::uint8_t>{2});
  client.send(publish_of("q/two", "once", 2, 11));
  ASSERT_EQ(client.read(), MqttPacket(MqttPubrec{11}));
  // The PUBREC only confirms receipt. The ping shows that the message is still held back.
  EXPECT_TRUE(client.nothing_pending());
  client.send(MqttPubrel{11});
  ASSERT_EQ(client.read(), MqttPacket(MqttPubcomp{11}));
  auto delivered = client.next_publish();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->payload, "once");
  EXPECT_EQ(delivered->qos, 2);
  // The id comes from the broker's own count of deliveries to this client, starting at 1, and has
  // nothing to do with the publisher's id 11.
  EXPECT_EQ(delivered->packet_id, 1);
  // The delivery has a handshake of its own with the roles swapped: the client confirms with
  // PUBREC and the broker must answer with PUBREL for the same id.
  client.send(MqttPubrec{delivered->packet_id});
  EXPECT_EQ(client.read(), MqttPacket(MqttPubrel{1}));
  // A PUBREL for an id with nothing stored is still completed.
  client.send(MqttPubrel{999});
  EXPECT_EQ(client.read(), MqttPacket(MqttPubcomp{999}));
  EXPECT_TRUE(client.nothing_pending());
}

TEST_F(DemoMqttBroker, OverlappingFiltersGiveOneCopyAtTheLowerQoS) {
  RawClient client(start());
  ASSERT_EQ(client.connect(plain_connect("overlap")).return_code, 0);
  // a/b matches both filters, granted at 0 and 2. The higher grant counts, and the message was
  // published at QoS 1, so the single copy goes out at min(1, 2) = 1.
  ASSERT_EQ(client.subscribe({{"a/+", 0}, {"a/#", 2}}), (std::vector<std::uint8_t>{0, 2}));
  client.send(publish_of("a/b", "x", 1, 5));
  EXPECT_EQ(client.read(), MqttPacket(MqttPuback{5}));
  EXPECT_EQ(client.read(), MqttPacket(publish_of("a/b", "x", 1, 1)));
  EXPECT_TRUE(client.nothing_pending());
}

TEST_F(DemoMqttBroker, RetainedMessagesClearAndComeAgainOnResubscribe) {
  RawClient client(start());
  ASSERT_EQ(client.connect(plain_connect("retainer")).return_code, 0);
  client.send(publish_of("r/kept", "v1", 0, 0, true));
  client.send(publish_of("r/cleared", "v2", 0, 0, true));
  // A retained message with an empty payload removes the one stored for its topic.
  client.send(publish_of("r/cleared", "", 0, 0, true));
  // The second round repeats a subscription that already exists, and the stored message must be
  // sent again all the same.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(client.subscribe({{"r/#", 1}}, static_cast<std::uint16_t>(round + 1)), std::vector<std::uint8_t>{1});
    auto retained = client.next_publish();
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->topic, "r/kept");
    EXPECT_EQ(retained->payload, "v1");
    EXPECT_TRUE(retained->retain);
    // The stored message was published at QoS 0, so the granted 1 does not raise it.
    EXPECT_EQ(retained->qos, 0);
    // Shows that r/cleared was really removed: neither its old value nor an empty message follows.
    EXPECT_TRUE(client.nothing_pending());
  }
}

TEST_F(DemoMqttBroker, PahoClientGetsItsOwnPublishBack) {
  EXPECT_EQ(python("echo", start()), "got echo/me hello qos 1\nreceived\n");
}

// A keep-alive of 2 s: the broker waits one and a half times it and a second more (4 s).
TEST_F(DemoMqttBroker, SilentClientIsDroppedAfterKeepAliveAndHalfAndItsWillPublished) {
  const std::string out = python("silent-will", start(), "2");
  // The accepted span runs from 3.5 to 4.9 s around the expected 4 s, leaving room for timer and
  // scheduling delays. The will has to come before the closing is reported.
  const std::regex expected("connack 20020000\nwill wills/silent gone\nafter (3\\.[5-9]|4\\.\\d) s\nclosed\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

// Here on a broker that waits 500 ms for the CONNECT.
TEST_F(DemoMqttBroker, SocketWithoutConnectIsDroppedAtTheConnectDeadline) {
  // The limits are copied and only the CONNECT deadline is changed. They are set before the start,
  // so the first connection already falls under them.
  ServerLimits limits = kDemoMqttBrokerLimits;
  limits.protocol.mqtt_connect = std::chrono::milliseconds(500);
  local_server(engine, kDemoMqttBrokerId)->set_limits(limits);
  const std::string out = python("silent-socket", start());
  // Allows 0.5 to 2.9 s. Zero bytes means that the broker closes without a CONNACK, as there was
  // no CONNECT to answer.
  EXPECT_TRUE(std::regex_match(out, std::regex("closed after (0\\.[5-9]|[12]\\.\\d) s with 0 bytes\n"))) << out;
}

// The deadline test shortens its own copy, so the value of the real limits is checked here without
// waiting for it.
TEST(DemoMqttBrokerDeadlines, ApplicationWaitsTenSecondsForTheConnect) {
  EXPECT_EQ(kDemoMqttBrokerLimits.protocol.mqtt_connect, std::chrono::seconds(10));
}

// The second start must give back the address of the running listener instead of binding a second
// port.
TEST_F(DemoMqttBroker, TwoStartsShareOneListener) {
  const auto first = demo_mqtt_broker_start(*local_server(engine, kDemoMqttBrokerId));
  const auto second = demo_mqtt_broker_start(*local_server(engine, kDemoMqttBrokerId));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->port, second->port);
  EXPECT_EQ(first->ip, "127.0.0.1");
}

TEST_F(DemoMqttBroker, StartOnAHeldPortFailsUntilThePortIsFree) {
  asio::io_context io;
  // Port 0 gives a free port, which this acceptor then holds by listening on it.
  auto holder = std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const std::uint16_t port = holder->local_endpoint().port();
  // A slot of its own is needed because this test must choose the port.
  auto slot = new_demo_mqtt_broker_slot(engine.runtime, port);
  const auto refused = demo_mqtt_broker_start(*slot);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(refused.error().message,
            fmt::format("Could not start the demo MQTT broker on 127.0.0.1:{}: Address already in use. Is another "
                        "program using port {}?",
                        port, port));
  // Destroying the acceptor closes it and frees the port; the second start uses the same slot as
  // the failed one.
  holder.reset();
  const auto started = demo_mqtt_broker_start(*slot);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->port, port);
}

TEST_F(DemoMqttBroker, SubscriberThatStopsReadingIsCutOffAndItsWillPublished) {
  const std::uint16_t port = start();
  RawClient watcher(port);
  ASSERT_EQ(watcher.connect(plain_connect("watcher")).return_code, 0);
  ASSERT_EQ(watcher.subscribe({{"wills/#", 0}}), std::vector<std::uint8_t>{0});

  RawClient slow(port);
  // A small receive buffer makes the kernel take in little for this client, so the backlog grows
  // on the broker's side.
  slow.set_receive_buffer(4096);
  MqttConnect connect = plain_connect("slow");
  connect.will = MqttWill{.topic = "wills/slow", .payload = "cut off", .qos = 0, .retain = false};
  ASSERT_EQ(slow.connect(connect).return_code, 0);
  ASSERT_EQ(slow.subscribe({{"flood", 0}}), std::vector<std::uint8_t>{0});

  // 96 MiB towards a reader that takes nothing: more than the bound plus what the
  // sockets buffer.
  RawClient publisher(port);
  ASSERT_EQ(publisher.connect(plain_connect("publisher")).return_code, 0);
  const std::string mebibyte(1024 * 1024, 'f');
  // Each send blocks until the socket has taken the packet, so the loop ends only if the broker
  // keeps reading the publisher while the slow client reads nothing.
  for (int i = 0; i < 96; ++i) publisher.send(publish_of("flood", mebibyte));

  watcher.set_timeout(std::chrono::seconds(30));
  auto will = watcher.next_publish();
  ASSERT_TRUE(will);
  EXPECT_EQ(will->topic, "wills/slow");
  EXPECT_EQ(will->payload, "cut off");
  // The publisher's own connection must survive the cut-off of its subscriber, and the broker must
  // still take new clients after it.
  EXPECT_TRUE(publisher.nothing_pending());
  RawClient late(port);
  EXPECT_EQ(late.connect(plain_connect("late")).return_code, 0);
}

TEST_F(DemoMqttBroker, ConnectionsStopShortOfTheDescriptorLimit) {
  // Each test runs in a process of its own, so the lowered limit stays here. With 400
  // descriptors, 128 stay in reserve: connections whose descriptor lands there are closed.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the soft limit is lowered; the hard one keeps its value.
  limit.rlim_cur = 400;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::uint16_t port = start();
  std::string connect_bytes;
  ASSERT_TRUE(write_mqtt_packet(plain_connect("many"), connect_bytes, 1024));

  std::vector<int> sockets;
  // Both ends of every connection are in this process. 400 - 128 leaves 272 descriptors outside
  // the reserve, while 200 connections would need 400 for their two ends, so some must be turned
  // away.
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
    timeval tv{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting succeeds for connections that are dropped later too, because the kernel completes
    // the handshake before the broker accepts. The outcome shows only in the replies read below.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // MSG_NOSIGNAL turns a send to a closed connection into an error; the default SIGPIPE would
    // end the whole test process.
    ASSERT_EQ(::send(fd, connect_bytes.data(), connect_bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(connect_bytes.size()));
  }
  int accepted = 0;
  int refused = 0;
  for (int fd : sockets) {
    char reply[4];
    // MSG_WAITALL waits for all four bytes of the CONNACK, so a reply arriving in pieces is not
    // taken for a short one.
    const ssize_t n = ::recv(fd, reply, sizeof reply, MSG_WAITALL);
    if (n == 4 && reply[0] == 0x20 && reply[3] == 0) ++accepted;
    if (n <= 0) ++refused;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  // A short reply or a CONNACK with another return code counts in neither group, so the sum would
  // fall below 200.
  EXPECT_EQ(accepted + refused, 200);
  for (int fd : sockets) ::close(fd);

  // Once the descriptors are back, the broker takes connections again.
  const auto answered = [&] {
    RawClient late(port);
    late.send(plain_connect("late"));
    auto reply = late.read();
    return reply && std::holds_alternative<MqttConnack>(*reply);
  };
  // Tried repeatedly because the broker notices the closed sockets, and gets its descriptors back,
  // only some time after close returns here.
  EXPECT_TRUE(testing::poll_until(answered, std::chrono::seconds(5), std::chrono::milliseconds(100)));
}

TEST(DemoMqttBrokerState, PacketIdsWrapFrom65535To1) {
  // The counter holds the last id given out: a new client gets 1, and from 65534 come 65535 and
  // then 1. 0 is skipped because MQTT does not allow it as a packet id.
  DemoMqttClient client;
  EXPECT_EQ(next_delivery_packet_id(client), 1);
  client.next_packet_id = 65'534;
  EXPECT_EQ(next_delivery_packet_id(client), 65'535);
  EXPECT_EQ(next_delivery_packet_id(client), 1);
}

TEST(DemoMqttBrokerState, TopicMatching) {
  struct Case {
    const char* filter;
    const char* topic;
    bool matches;
  };
  // A + stands for exactly one level, which may be empty: a/+ matches "a/" but not "a", and +/+
  // matches "/x". A # also takes in its parent level, so a/# matches "a". A filter that starts
  // with a wildcard does not match a topic beginning with $, while the same name spelled out does.
  for (const Case& c : std::vector<Case>{{"a/#", "a", true},       {"a/#", "a/b/c", true}, {"#", "a/b", true},
                                         {"#", "$SYS/x", false},   {"$SYS/x", "$SYS/x", false},
                                         {"a/+", "a/b", true},     {"a/+", "a/", true},    {"a/+", "a", false},
                                         {"a/+", "a/b/c", false},  {"+/+", "/x", true},    {"a/b", "a/b", true},
                                         {"a/b", "a/b/c", false},  {"a/b/c", "a/b", false}, {"a/+", "a/#", false},
                                         {"a/#", "a/#", true},     {"+", "", true},        {"a//b", "a//b", true}})
    EXPECT_EQ(mqtt_topic_matches(c.filter, c.topic), c.matches) << c.filter << " vs " << c.topic;
}

}  // namespace
}  // namespace corvanite
