// MQTT tabs against Debian's mosquitto (started per test on a free loopback port with a
// generated configuration), the demo broker and a scripted peer: what the connect
// checks, how the session records packets and subscriptions, and how it ends.

#include <fstream>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/platform/memory_credential_store.h"
#include "core/protocols/live/live_sessions.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/mqtt/mqtt_commands.h"
#include "core/protocols/mqtt/mqtt_connect.h"
#include "core/protocols/mqtt/mqtt_handshake.h"
#include "core/demo_servers/mqtt_broker/mqtt_broker.h"
#include "tests/core/protocols/mqtt/mqtt_test_support.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using testing::LiveEventLog;
using testing::Mosquitto;
using testing::ScriptedMqttPeer;

// Tags are compared whole, so "id 1" does not match "id 10", and "user " with its trailing blank
// matches only the tag written for an empty user name.
bool has_tag(const LiveEntry& entry, const std::string& tag) {
  return std::find(entry.tags.begin(), entry.tags.end(), tag) != entry.tags.end();
}

// The kind is captured by value, so the predicate can outlive the argument. It goes to wait_entry
// as it is, or is called directly on an entry, as in sent("publish")(e).
auto sent(const std::string& kind) {
  return [kind](const LiveEntry& e) { return e.direction == LiveDirection::Sent && e.kind == kind; };
}
// The direction has to be part of the match: a tab subscribed to its own topic logs the same
// publish once as Sent and once as Received, and in a QoS 2 exchange a pubrec can go either way.
auto received(const std::string& kind) {
  return [kind](const LiveEntry& e) { return e.direction == LiveDirection::Received && e.kind == kind; };
}

// The helpers hand each command's coroutine to the engine's runtime and return its finished
// result, so a test reads as a plain sequence. What the session does afterwards is seen only
// through the LiveEventLog given at connect.
class MqttSessionTest : public testing::EngineFixture {
 protected:
  // The Client ID is derived from the tab id, so "t17" connects as "client-t17". Tests rely on
  // that form, both to compare the reported details and to take over a session from outside.
  static RequestTabState tab(std::string id, std::string url) {
    RequestTabState t;
    t.id = std::move(id);
    t.url = std::move(url);
    t.protocol = RequestProtocol::Mqtt;
    t.mqtt.client_id = "client-" + t.id;
    return t;
  }
  // The log is taken by reference because the session goes on reporting into it after the connect
  // has returned; it must live in the test, not in this helper.
  Result<LiveConnectInfo> connect(RequestTabState t, LiveEventLog& log) {
    return testing::run_on(*engine.runtime, mqtt_connect_core(engine, std::move(t), log.sink()));
  }
  // Success means that the command was accepted, not that the packet has left: a QoS 1 publish
  // held back by the in-flight limit succeeds too. Tests that need the packet itself wait for its
  // "publish" entry.
  Result<LiveSendResult> publish(const std::string& id, std::string topic, std::string payload,
                                 WsPayloadFormat format = WsPayloadFormat::Text, std::uint8_t qos = 0,
                                 bool retain = false) {
    return testing::run_on(*engine.runtime, mqtt_publish(id, std::move(topic), std::move(payload), format, qos, retain,
                                                         std::nullopt, engine));
  }
  // One invalid filter fails the whole call, including the valid filters beside it. For an
  // accepted call the broker's answer comes later, through the subscription list in the log.
  Status subscribe(const std::string& id, std::vector<MqttSubscription> filters) {
    return testing::run_on(*engine.runtime, mqtt_subscribe(id, std::move(filters), engine));
  }
  static std::string sh(const std::string& command) { return testing::shell_output(command); }
};

TEST_F(MqttSessionTest, RetainedQosOnePublishReachesALaterSubscriber) {
  Mosquitto broker;
  ASSERT_TRUE(broker.ready());
  LiveEventLog log;
  auto info = connect(tab("t1", broker.url()), log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->url, broker.url() + "");
  EXPECT_EQ(info->remote_addr, fmt::format("127.0.0.1:{}", broker.port()));
  EXPECT_EQ(info->tls, std::nullopt);
  ASSERT_GE(info->details.size(), 5u);
  EXPECT_EQ(info->details[0].value, "MQTT 3.1.1");
  EXPECT_EQ(info->details[1].value, "client-t1");
  EXPECT_EQ(info->details[3].value, "60s");

  // The text has eleven characters but stands for four bytes in Hex format, so the result counts 4
  // and the broker must receive 4.
  auto result = publish("t1", "corv/retained", "de ad be ef", WsPayloadFormat::Hex, 1, true);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->bytes, 4u);
  // The PUBACK shows that the broker has taken the message. Without this wait the subscriber below
  // could start before there is anything retained for it.
  auto puback = log.wait_entry(received("puback"));
  ASSERT_TRUE(puback);
  const auto published = log.wait_entry(sent("publish"));
  ASSERT_TRUE(published);
  // The order of the tags is part of the expectation: QoS, then the retain flag, then the packet
  // identifier, which is 1 for the first acknowledged publish of a connection.
  EXPECT_EQ(published->tags, (std::vector<std::string>{"QoS 1", "retained", "id 1"}));
  EXPECT_EQ(published->hex, "de ad be ef");

  // This subscriber starts after the publish, so only a retained message can reach it. -C 1 ends
  // it after one message and timeout bounds the wait. The format prints the retain flag, the
  // length and the payload in hex, hence "1 4 deadbeef".
  const std::string got = sh(fmt::format(
      "timeout 10 mosquitto_sub -h 127.0.0.1 -p {} -t corv/retained -C 1 -F '%r %l %x'", broker.port()));
  EXPECT_EQ(got, "1 4 deadbeef\n");
}

TEST_F(MqttSessionTest, ReceivedQosOneAndTwoAreAcknowledgedAutomatically) {
  Mosquitto broker;
  ASSERT_TRUE(broker.ready());
  LiveEventLog log;
  RequestTabState t = tab("t2", broker.url());
  // Only the first filter may be subscribed. The second has a blank topic and the third has its
  // last field false; both are left out without failing the connect, so the lists below have one
  // element.
  t.mqtt.subscriptions = {{"s1", "in/#", 2, true}, {"s2", "   ", 0, true}, {"s3", "off/#", 0, false}};
  auto info = connect(std::move(t), log);
  ASSERT_TRUE(info) << info.error().message;
  // The filter is listed as Pending until the broker answers and as Active afterwards, when
  // granted_qos holds the level the broker gave, here the 2 that was asked for.
  auto pending = log.wait_subscriptions([](const auto& list) {
    return list.size() == 1 && list[0].status == LiveSubscriptionStatus::Pending;
  });
  ASSERT_TRUE(pending);
  EXPECT_EQ((*pending)[0].topic, "in/#");
  auto active = log.wait_subscriptions([](const auto& list) {
    return list.size() == 1 && list[0].status == LiveSubscriptionStatus::Active;
  });
  ASSERT_TRUE(active);
  EXPECT_EQ((*active)[0].granted_qos, std::optional<std::uint8_t>(2));

  sh(fmt::format("timeout 10 mosquitto_pub -h 127.0.0.1 -p {} -q 1 -t in/one -m hello", broker.port()));
  // The topic is part of the match so that this wait and the one for in/two each find their own
  // message.
  auto one = log.wait_entry([](const LiveEntry& e) { return received("publish")(e) && e.name == "in/one"; });
  ASSERT_TRUE(one);
  EXPECT_EQ(one->note, std::optional<std::string>("PUBACK sent automatically"));
  EXPECT_EQ(one->data, "hello");
  auto ack = log.wait_entry(sent("puback"));
  ASSERT_TRUE(ack);
  // The acknowledgement must be recorded after the publish it answers. Its single tag equals the
  // last tag of the publish, the packet identifier, which ties the two together.
  EXPECT_GT(ack->seq, one->seq);
  EXPECT_EQ(ack->tags, std::vector<std::string>{one->tags.back()});

  // For an incoming QoS 2 message the session answers twice: PUBREC on the publish, then PUBCOMP
  // once the broker's PUBREL has arrived.
  sh(fmt::format("timeout 10 mosquitto_pub -h 127.0.0.1 -p {} -q 2 -t in/two -m x", broker.port()));
  auto two = log.wait_entry([](const LiveEntry& e) { return received("publish")(e) && e.name == "in/two"; });
  ASSERT_TRUE(two);
  EXPECT_EQ(two->note, std::optional<std::string>("PUBREC sent automatically"));
  EXPECT_TRUE(log.wait_entry(sent("pubrec")));
  EXPECT_TRUE(log.wait_entry(received("pubrel")));
  EXPECT_TRUE(log.wait_entry(sent("pubcomp")));

  // Our own QoS 2 publish: PUBREC, PUBREL, PUBCOMP.
  ASSERT_TRUE(publish("t2", "out/q2", "{\"a\": 1}", WsPayloadFormat::Json, 2));
  // The same three kinds were logged above for the incoming message, but in the opposite
  // directions, so these waits cannot be met by the earlier entries. The topic lies outside in/#,
  // so the broker does not send this publish back.
  EXPECT_TRUE(log.wait_entry(received("pubrec")));
  EXPECT_TRUE(log.wait_entry(sent("pubrel")));
  EXPECT_TRUE(log.wait_entry(received("pubcomp")));
  // The value is true when there was a session to end. With none under that id the call still
  // succeeds, but gives false, as the duplicate Client ID test shows.
  EXPECT_TRUE(mqtt_disconnect("t2", engine).value());
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
  EXPECT_EQ(closed->message, "Disconnected by you (DISCONNECT sent)");
  EXPECT_TRUE(log.wait_entry(sent("disconnect")));
}

TEST_F(MqttSessionTest, DemoBrokerRefusalsAndForbiddenFilter) {
  // The broker is started explicitly here, and its port is taken from the returned address to
  // build the URL.
  const DemoBrokerAddress demo = demo_mqtt_broker_start(*local_server(engine, kDemoMqttBrokerId)).value();
  const std::string url = fmt::format("mqtt://localhost:{}", demo.port);
  LiveEventLog denied_log;
  RequestTabState denied = tab("t4", url);
  denied.auth.type = AuthType::Basic;
  denied.auth.basic.username = "denied";
  auto refused = connect(std::move(denied), denied_log);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(refused.error().message, "The broker refused the connection: not authorized (CONNACK return code 5)");
  // A refused connect must leave nothing registered under the tab id; otherwise the tab would
  // still count as having a session.
  EXPECT_FALSE(live_session_state(engine.live->mqtt, "t4"));

  LiveEventLog log;
  RequestTabState t = tab("t5", url);
  // A refused subscription does not fail the connect. The session stays up, the filter turns to
  // Failed in the list, and an entry's note names the filter.
  t.mqtt.subscriptions = {{"", "forbidden/x", 0, true}};
  ASSERT_TRUE(connect(std::move(t), log));
  auto failed = log.wait_subscriptions(
      [](const auto& list) { return list.size() == 1 && list[0].status == LiveSubscriptionStatus::Failed; });
  ASSERT_TRUE(failed);
  EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) {
    return e.note == std::optional<std::string>(
                         "The broker refused the subscription to 'forbidden/x' (not allowed, or an invalid filter)");
  }));
}

TEST_F(MqttSessionTest, PasswordFileRefusalsAndBearerToken) {
  testing::TempDir files;
  const std::string passwd = (files / "passwd").string();
  // -c creates the file and would overwrite an existing one, so only the first call uses it and
  // the second adds its user. The chmod lets a broker running under another account read the file.
  ASSERT_TRUE(testing::run_shell(fmt::format("mosquitto_passwd -b -c {0} alice s3cret >/dev/null 2>&1 && "
                                             "mosquitto_passwd -b {0} tokenuser tok123 >/dev/null 2>&1 && chmod 644 {0}",
                                             passwd)));
  // With anonymous access off, the broker has to check every login against the file, so the
  // accepted connects below show that the credentials were really sent.
  Mosquitto broker(fmt::format("allow_anonymous false\npassword_file {}\n", passwd));
  ASSERT_TRUE(broker.ready());

  LiveEventLog wrong_log;
  RequestTabState wrong = tab("t6", broker.url());
  wrong.auth.type = AuthType::Basic;
  wrong.auth.basic = {"alice", "nope"};
  auto refused = connect(std::move(wrong), wrong_log);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::AuthError);
  EXPECT_TRUE(refused.error().message.starts_with("The broker refused the connection: ")) << refused.error().message;
  // Codes 4 (bad user name or password) and 5 (not authorized) are both accepted, because a broker
  // may answer a wrong password with either. The error kind is AuthError in any case.
  EXPECT_TRUE(refused.error().message.ends_with("(CONNACK return code 5)") ||
              refused.error().message.ends_with("(CONNACK return code 4)"))
      << refused.error().message;

  LiveEventLog right_log;
  RequestTabState right = tab("t7", broker.url());
  right.auth.type = AuthType::Basic;
  right.auth.basic = {"alice", "s3cret"};
  auto accepted = connect(std::move(right), right_log);
  ASSERT_TRUE(accepted) << accepted.error().message;
  // The Username row is expected at the end of the details, so a row added after it would break
  // this check and the one in the empty user name test.
  EXPECT_EQ(accepted->details.back().key, "Username");
  EXPECT_EQ(accepted->details.back().value, "alice");
  auto connect_entry = right_log.wait_entry(sent("connect"));
  ASSERT_TRUE(connect_entry);
  EXPECT_TRUE(has_tag(*connect_entry, "user alice"));
  // The user name may show in the log as a tag, but the password must not appear in the recorded
  // data.
  EXPECT_EQ(connect_entry->data.find("s3cret"), std::string::npos);

  // A Bearer token goes as the password, beside the MQTT username.
  LiveEventLog bearer_log;
  RequestTabState bearer = tab("t8", broker.url());
  bearer.auth.type = AuthType::Bearer;
  bearer.auth.bearer.token = "tok123";
  bearer.mqtt.username = "tokenuser";
  // The password file knows this token only as the password of that one user, so the connect
  // succeeds only if both fields arrive in their proper places.
  auto token = connect(std::move(bearer), bearer_log);
  ASSERT_TRUE(token) << token.error().message;
}

TEST_F(MqttSessionTest, BearerWithEmptyUsernameSendsTheTokenAsPassword) {
  // mosquitto's password file cannot hold an empty name: the scripted peer accepts only
  // the empty user with this password.
  ScriptedMqttPeer peer("login::tok-xyz");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  RequestTabState t = tab("t9", peer.url());
  t.auth.type = AuthType::Bearer;
  t.auth.bearer.token = "tok-xyz";
  auto info = connect(std::move(t), log);
  ASSERT_TRUE(info) << info.error().message;
  // The row is present even though its value is empty: an empty user name is reported as one that
  // was sent, not as a missing one.
  EXPECT_EQ(info->details.back().key, "Username");
  EXPECT_EQ(info->details.back().value, "");
  auto entry = log.wait_entry(sent("connect"));
  ASSERT_TRUE(entry);
  // MQTT 3.1.1 does not allow a password without a user name field, so the token needs an empty
  // user name in the CONNECT. The tag "user " with nothing after the blank shows that the field
  // was there.
  EXPECT_TRUE(has_tag(*entry, "user "));
  EXPECT_EQ(entry->size, 0u);

  // The same peer refuses another token, which shows that the first connect succeeded because of
  // the password and not because the peer takes everyone.
  LiveEventLog wrong_log;
  RequestTabState wrong = tab("t9b", peer.url());
  wrong.auth.type = AuthType::Bearer;
  wrong.auth.bearer.token = "other";
  auto refused = connect(std::move(wrong), wrong_log);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The broker refused the connection: bad user name or password (CONNACK return code 4)");
}

TEST_F(MqttSessionTest, TlsWithCaBundleAndInsecureMode) {
  Mosquitto broker(Mosquitto::Tls{}, "allow_anonymous true\n");
  ASSERT_TRUE(broker.ready());
  LiveEventLog log;
  RequestTabState t = tab("t10", fmt::format("mqtts://localhost:{}", broker.port()));
  // The broker's certificate comes from a CA made for the test. Naming that CA is enough for
  // verification to pass, so no warning may appear.
  t.network.ca_bundle_path = (broker.dir() / "ca.pem").string();
  auto info = connect(std::move(t), log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->url, fmt::format("mqtts://localhost:{}", broker.port()));
  ASSERT_TRUE(info->tls);
  EXPECT_GT(info->timing.tls_handshake_us, 0u);
  EXPECT_TRUE(info->warnings.empty());

  LiveEventLog insecure_log;
  // The ssl scheme also leads to a TLS connect. Here no CA is given and verification is switched
  // off instead: the connect works, but the result must carry a warning.
  RequestTabState insecure = tab("t11", fmt::format("ssl://127.0.0.1:{}", broker.port()));
  insecure.network.allow_insecure_tls = true;
  auto unverified = connect(std::move(insecure), insecure_log);
  ASSERT_TRUE(unverified) << unverified.error().message;
  EXPECT_FALSE(unverified->warnings.empty());

  LiveEventLog untrusted_log;
  // With neither the CA nor the insecure switch, the same broker has to be refused.
  auto refused = connect(tab("t12", fmt::format("mqtts://localhost:{}", broker.port())), untrusted_log);
  ASSERT_FALSE(refused);
}

TEST_F(MqttSessionTest, ThroughSocksAndConnectProxies) {
  Mosquitto broker;
  ASSERT_TRUE(broker.ready());
  testing::TempDir dir;
  const std::uint16_t socks = testing::free_tcp_port();
  testing::PeerProcess microsocks({testing::find_program("microsocks"), "-i", "127.0.0.1", "-p", std::to_string(socks)},
                                  (dir / "microsocks.log").string());
  // The port was only picked beforehand; the proxy opens it some time after its process starts.
  // Without this wait the connect could come too early and fail for the wrong reason.
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(socks));
  const std::uint16_t http = testing::free_tcp_port();
  // The stream is a temporary and closes at the end of the statement, so the configuration is
  // complete on disk before tinyproxy starts. ConnectPort has to name the broker's port, as
  // tinyproxy then allows CONNECT to listed ports only.
  std::ofstream(dir / "tinyproxy.conf") << "Port " << http
                                        << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n"
                                        << "ConnectPort " << broker.port() << "\nUser nobody\nGroup nogroup\n";
  // -d keeps tinyproxy in the foreground, so the process started here is the proxy itself and not
  // a parent that exits at once.
  testing::PeerProcess tinyproxy({testing::find_program("tinyproxy"), "-d", "-c", (dir / "tinyproxy.conf").string()},
                                 (dir / "tinyproxy.log").string());
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(http));

  const std::vector<std::pair<ProxyMode, std::string>> proxies{
      {ProxyMode::Socks5, fmt::format("socks5://127.0.0.1:{}", socks)},
      {ProxyMode::Http, fmt::format("http://127.0.0.1:{}", http)}};
  for (const auto& [mode, proxy] : proxies) {
    LiveEventLog log;
    RequestTabState t = tab("t13", broker.url());
    t.network.proxy_mode = mode;
    t.network.proxy_url = proxy;
    auto info = connect(std::move(t), log);
    ASSERT_TRUE(info) << proxy << ": " << info.error().message;
    // The broker can also be reached directly, so a successful connect alone would not show that
    // the proxy was used. A tunnel time above zero does.
    EXPECT_GT(info->timing.proxy_tunnel_us, 0u) << proxy;
    ASSERT_TRUE(publish("t13", "via/proxy", "x"));
    EXPECT_TRUE(log.wait_entry(sent("publish"))) << proxy;
  }
}

TEST_F(MqttSessionTest, ConnectChecksComeBeforeAnyConnection) {
  // The listener stands where the broker would be and notes whether someone connects. It is asked
  // once, after all cases, so a single early connection from one of them fails the test.
  testing::SilentListener listener;
  const std::string url = fmt::format("mqtt://127.0.0.1:{}", listener.port());
  struct Case {
    std::function<void(RequestTabState&)> change;
    std::string message;
  };
  // Each case spoils one setting of an otherwise valid tab. The Client ID of 65,536 bytes is one
  // more than the two-byte length of an MQTT string can express; a will topic is published to, so
  // it may not hold a wildcard.
  const std::vector<Case> cases{
      {[](RequestTabState& t) { t.mqtt.client_id = std::string(65'536, 'c'); }, "The Client ID is too long"},
      {[](RequestTabState& t) { t.mqtt.will_topic = "gone/#"; },
       "Last Will: Invalid configuration: 'gone/#' contains a wildcard (+ or #); publish to a concrete topic such as "
       "corvanite/test/room1"},
      {[](RequestTabState& t) {
         t.mqtt.will_topic = "gone";
         t.mqtt.will_qos = 3;
       },
       "QoS must be 0, 1 or 2 (got 3)"},
      {[](RequestTabState& t) { t.mqtt.subscriptions = {{"", "a/#/b", 0, true}}; },
       "'a/#/b' is not a valid topic filter: '#' must be the last level on its own (sensors/#) and '+' a whole level "
       "(home/+/temp)"},
      {[](RequestTabState& t) { t.url = "ws://127.0.0.1/mqtt"; },
       "MQTT over WebSockets is not supported yet; use mqtt:// (port 1883) or mqtts:// (port 8883)"},
      {[](RequestTabState& t) { t.url = "  "; },
       "Enter a broker URL, e.g. mqtt://test.mosquitto.org:1883 or mqtt://localhost:45127 (built-in demo broker)"},
  };
  for (const auto& c : cases) {
    LiveEventLog log;
    RequestTabState t = tab("t14", url);
    c.change(t);
    auto refused = connect(std::move(t), log);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(refused.error().message, c.message);
  }
  EXPECT_FALSE(listener.someone_connected());
}

TEST_F(MqttSessionTest, LongestClientIdConnects) {
  ScriptedMqttPeer peer("no-pingresp");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  RequestTabState t = tab("t15", peer.url());
  // 65,535 bytes is the largest length that fits the two-byte prefix of an MQTT string, one less
  // than the refused case in the test above. The CONNECT then has at least 10 + 2 + 65,535 =
  // 65,547 bytes after its fixed header, so its remaining length takes three bytes.
  t.mqtt.client_id = std::string(65'535, 'c');
  auto info = connect(std::move(t), log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->details[1].value.size(), 65'535u);
}

TEST_F(MqttSessionTest, CommandChecksQueueNothing) {
  Mosquitto broker;
  ASSERT_TRUE(broker.ready());
  LiveEventLog log;
  ASSERT_TRUE(connect(tab("t16", broker.url()), log));
  struct Case {
    Status outcome;
    std::string message;
  };
  // Drops the send result and keeps only the error, so that publishes and subscribes fit the same
  // case type.
  auto as_status = [](Result<LiveSendResult> r) -> Status {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // The commands run while this list is built, in the order written; the loop below only looks at
  // the outcomes. The blank topic comes with QoS 5 to fix the order of the checks: the topic is
  // reported first. The payload limit is 67,107,840 bytes, 1,024 less than 64 * 1,024 * 1,024.
  const std::vector<Case> cases{
      {as_status(publish("t16", "sensors/+", "x")),
       "'sensors/+' contains a wildcard (+ or #); publish to a concrete topic such as corvanite/test/room1"},
      {as_status(publish("t16", "a", "x", WsPayloadFormat::Text, 3)), "QoS must be 0, 1 or 2 (got 3)"},
      {as_status(publish("t16", "  ", "x", WsPayloadFormat::Text, 5)),
       "Enter a topic to publish to, e.g. corvanite/test/room1"},
      {as_status(publish("t16", "a", std::string(67'107'841, 'p'))), "Payload is 67107841 bytes; the limit is 64 MB"},
      {as_status(publish("t16", "a", "[1, 2]x", WsPayloadFormat::Json)), "Payload is not valid JSON"},
      {subscribe("t16", {{"", "sensors/#", 1, true}, {"", "a/#/b", 0, true}}),
       "'a/#/b' is not a valid topic filter: '#' must be the last level on its own (sensors/#) and '+' a whole level "
       "(home/+/temp)"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.outcome) << c.message;
    EXPECT_EQ(c.outcome.error().kind, CoreErrorKind::InvalidConfig);
    // Only the beginning is compared, which leaves room for detail after it, such as what the JSON
    // parser reports.
    EXPECT_TRUE(c.outcome.error().message.starts_with(c.message)) << c.outcome.error().message;
  }
  // The largest payload passes; nothing else was sent before it.
  auto largest = publish("t16", "big", std::string(67'107'840, 'p'));
  ASSERT_TRUE(largest) << largest.error().message;
  // This is the first publish in the log, so its name shows that none of the refused ones left an
  // entry.
  auto first = log.wait_entry(sent("publish"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "big");
  EXPECT_EQ(first->size, 67'107'840u);
  for (const auto& entry : log.entries()) EXPECT_NE(entry.kind, "subscribe");

  // An unresolved variable is not an error: the text goes out literally, and the result names the
  // variable without its braces.
  auto unresolved = publish("t16", "{{host}}/status", "x");
  ASSERT_TRUE(unresolved);
  EXPECT_EQ(unresolved->unresolved_variables, std::vector<std::string>{"host"});
  EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return sent("publish")(e) && e.name == "{{host}}/status"; }));
  // Without a session under the id, a publish fails, whereas a disconnect in that situation merely
  // gives false.
  EXPECT_FALSE(publish("nobody", "a", "x"));
}

// The publish the dispatcher makes on its caller's thread: only a topic and a payload that
// name no variable, and a small payload, go at once; any other is left, with its note,
// for the publish that waits.
TEST_F(MqttSessionTest, APublishGoesAtOnceOnlyWithoutReferences) {
  Mosquitto broker;
  ASSERT_TRUE(broker.ready());
  LiveEventLog log;
  ASSERT_TRUE(connect(tab("t17", broker.url()), log));
  struct Case {
    std::string topic;
    std::string payload;
    bool at_once;
  };
  // The oversized payload is one byte above the limit and contains no variable, so its size alone
  // makes it wait. The wildcard topic needs no waiting either, since it can be judged as it
  // stands.
  const std::vector<Case> cases = {
      {"{{room}}/temp", "x", false},
      {"room/temp", "{{value}}", false},
      {"room/temp", std::string(kLiveSendAtOnceMaxBytes + 1, 'p'), false},
      {"room/temp", "21.5", true},
      {"sensors/+", "x", true},  // refused at once, as the waiting publish refuses it
  };
  for (const auto& c : cases) {
    std::optional<std::string> note = "typed note";
    // There are two levels in the answer: an empty optional means that the publish was left for
    // the waiting path, and a filled one holds the result, which may itself be an error.
    auto done = mqtt_publish_at_once("t17", c.topic, c.payload, WsPayloadFormat::Text, 0, false, note, engine);
    ASSERT_EQ(done.has_value(), c.at_once) << c.topic;
    if (!c.at_once) {
      // The note is passed as a variable because a publish that goes at once may use it up. When
      // the publish is left, the note must be untouched so that the waiting one can still carry
      // it.
      EXPECT_EQ(note, "typed note");
      continue;
    }
    if (c.topic == "sensors/+") {
      ASSERT_FALSE(*done);
      EXPECT_TRUE(done->error().message.starts_with("'sensors/+' contains a wildcard")) << done->error().message;
      continue;
    }
    ASSERT_TRUE(*done) << done->error().message;
    EXPECT_EQ((*done)->bytes, 4u);
    // Only one case sends anything, so the first sent publish in the log is this one.
    auto entry = log.wait_entry(sent("publish"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "room/temp");
    EXPECT_EQ(entry->note, "typed note");
  }
}

// Publishes queued faster than the session writes them leave together, and nothing else
// changes: the broker takes each one whole and in order (the tab, subscribed to them, gets
// them back), each is recorded once, in order, and a command queued in the middle of the
// burst is sent and recorded between the publishes before and after it. With QoS 1 the
// broker's acknowledgements and returning publishes come in while the burst is written.
TEST_F(MqttSessionTest, AQueuedBurstOfPublishesReachesTheBrokerWholeAndIsRecordedInOrder) {
  struct Case {
    std::uint8_t qos;
    int count;
  };
  // With QoS 1 the count stays under the 100 messages that may be in flight, so no publish is held
  // back and the burst is not interrupted by "queued" entries. QoS 0 has no such limit and takes
  // 600.
  for (const Case c : {Case{0, 600}, Case{1, 90}}) {
    SCOPED_TRACE(fmt::format("QoS {}", c.qos));
    Mosquitto broker;
    ASSERT_TRUE(broker.ready());
    LiveEventLog log;
    RequestTabState t = tab("t30", broker.url());
    // A keep-alive of 0 turns pings off, so none gets between the recorded packets.
    t.mqtt.keep_alive_secs = 0;
    t.mqtt.subscriptions = {{"s1", "burst/#", c.qos, true}};
    ASSERT_TRUE(connect(std::move(t), log));
    // The subscription must be active before the first publish; the broker would not return
    // messages that came in earlier, and the count below would never be reached.
    ASSERT_TRUE(log.wait_subscriptions([](const auto& list) {
      return list.size() == 1 && list[0].status == LiveSubscriptionStatus::Active;
    }));
    const std::string topic = fmt::format("burst/q{}", c.qos);
    for (int i = 1; i <= c.count; ++i) {
      std::optional<std::string> note;
      auto done = mqtt_publish_at_once("t30", topic, std::to_string(i), WsPayloadFormat::Text, c.qos, false, note, engine);
      ASSERT_TRUE(done && *done) << i;
      // The extra subscribe goes in right after publish 300 of 600, or 45 of 90, and has to keep
      // that place.
      if (i == c.count / 2) {
        ASSERT_TRUE(subscribe("t30", {{"s2", "more/#", 0, true}}));
      }
    }
    // Each message is logged twice, once as sent and once when it comes back, hence twice the
    // count: 1,200 entries for QoS 0 and 180 for QoS 1.
    ASSERT_TRUE(log.wait_entries("publish", 2 * static_cast<std::size_t>(c.count)));

    int sent_publishes = 0;
    int received_publishes = 0;
    // Stays -1 if the subscribe is not found in the log, so the comparison at the end fails in
    // that case as well.
    int sent_publishes_before_subscribe = -1;
    std::uint32_t seq = 0;
    for (const LiveEntry& e : log.entries()) {
      EXPECT_GT(e.seq, seq);
      seq = e.seq;
      if (sent("publish")(e)) {
        ++sent_publishes;
        // The payload is the running number, so a lost, repeated or swapped message shows at the
        // first entry where the number and the counter differ. The returned publishes are checked
        // the same way with their own counter.
        EXPECT_EQ(e.data, std::to_string(sent_publishes));
        EXPECT_EQ(e.name, topic);
      } else if (received("publish")(e)) {
        ++received_publishes;
        EXPECT_EQ(e.data, std::to_string(received_publishes));
        EXPECT_GE(sent_publishes, received_publishes) << "a publish comes back after it was recorded as sent";
      } else if (sent("subscribe")(e) && e.name == "more/# (QoS 0)") {
        // The name is needed because the subscribe for burst/# is in the log too, sent before the
        // first publish.
        sent_publishes_before_subscribe = sent_publishes;
      }
    }
    EXPECT_EQ(sent_publishes, c.count);
    EXPECT_EQ(received_publishes, c.count);
    EXPECT_EQ(sent_publishes_before_subscribe, c.count / 2);
    // The next round uses the same tab id with a new broker and a new log, so this session must
    // have ended before the log goes out of scope.
    EXPECT_TRUE(mqtt_disconnect("t30", engine).value());
    ASSERT_TRUE(log.wait_closed());
  }
}

TEST_F(MqttSessionTest, DuplicateClientIdResetsTheFirstSession) {
  Mosquitto broker;
  ASSERT_TRUE(broker.ready());
  LiveEventLog first_log;
  ASSERT_TRUE(connect(tab("t17", broker.url()), first_log));
  // The second client uses the id that tab() gives to "t17". A broker must drop the existing
  // client when another connects with the same Client ID, so this one short publish ends the tab's
  // session.
  ASSERT_TRUE(testing::run_shell(fmt::format(
      "timeout 10 mosquitto_pub -h 127.0.0.1 -p {} -i client-t17 -t x -m y >/dev/null 2>&1", broker.port())));
  auto closed = first_log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::Reset);
  // An MQTT 3.1.1 broker closes the connection without giving a reason, so the message can only
  // list the likely ones.
  EXPECT_EQ(closed->message,
            "The broker closed the connection (a broker closes it on a protocol violation, a duplicate Client ID or a "
            "refused publish)");
  // The session may leave the registry slightly after its closing event, hence the poll. Only then
  // is the disconnect below sure to find nothing and give false.
  EXPECT_TRUE(corvanite::testing::poll_until([&] { return !live_session_state(engine.live->mqtt, "t17"); }, std::chrono::seconds(2)));
  EXPECT_FALSE(mqtt_disconnect("t17", engine).value());
}

TEST_F(MqttSessionTest, ClosingTheTabSendsDisconnect) {
  Mosquitto broker;
  ASSERT_TRUE(broker.ready());
  LiveEventLog log;
  ASSERT_TRUE(connect(tab("t18", broker.url()), log));
  // The close comes from the tab and not from the MQTT command. It still sends DISCONNECT, which
  // also keeps a broker from publishing a last will; only the message and the note differ from a
  // disconnect by the user.
  ASSERT_TRUE(live_close_tab(engine, "t18"));
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
  EXPECT_EQ(closed->message, "Disconnected (tab closed)");
  auto disconnect = log.wait_entry(sent("disconnect"));
  ASSERT_TRUE(disconnect);
  EXPECT_EQ(disconnect->note, std::optional<std::string>("Tab closed"));
}

TEST_F(MqttSessionTest, UnansweredPingEndsTheSession) {
  ScriptedMqttPeer peer("no-pingresp");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  RequestTabState t = tab("t19", peer.url());
  // One second is the shortest keep-alive that is on, since 0 turns it off. The peer takes the
  // connect but leaves the PINGREQ unanswered, so the session has to give up by itself.
  t.mqtt.keep_alive_secs = 1;
  ASSERT_TRUE(connect(std::move(t), log));
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::Reset);
  EXPECT_EQ(closed->message,
            "No PINGRESP from the broker within the keep-alive interval (1s); the connection is considered lost");
  EXPECT_TRUE(log.wait_entry(sent("pingreq")));
}

TEST_F(MqttSessionTest, HundredAndFirstPublishWaitsForAnAcknowledgement) {
  ScriptedMqttPeer peer("no-puback");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  RequestTabState t = tab("t20", peer.url());
  t.mqtt.keep_alive_secs = 0;
  ASSERT_TRUE(connect(std::move(t), log));
  // All 101 calls succeed. The first 100 take identifiers 1 to 100 and stay in flight, as the peer
  // acknowledges nothing yet; the last one is held and leaves an Info entry of kind "queued".
  for (int i = 1; i <= 101; ++i) ASSERT_TRUE(publish("t20", "q", std::to_string(i), WsPayloadFormat::Text, 1));
  auto queued = log.wait_entry([](const LiveEntry& e) { return e.kind == "queued"; });
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->direction, LiveDirection::Info);
  EXPECT_EQ(queued->note, std::optional<std::string>("Waiting for the broker to acknowledge earlier messages (100 in "
                                                     "flight); this one is sent once there is room."));
  // A QoS 0 publish needs no acknowledgement and takes no place in flight, so it passes the held
  // message. After it the test expects a place to become free and message 101 to go out.
  ASSERT_TRUE(publish("t20", "release", "now"));
  auto held = log.wait_entry([](const LiveEntry& e) { return sent("publish")(e) && e.data == "101"; });
  ASSERT_TRUE(held);
  // The held message gets its identifier only when it is sent: 1 is free again by then, so it is
  // "id 1" and not "id 101". The note about waiting belongs to the "queued" entry and must not be
  // repeated here.
  EXPECT_TRUE(has_tag(*held, "id 1"));
  EXPECT_EQ(held->note, std::nullopt);
}

// Packets that arrive together are handed to the session together and acknowledged
// together: every one is recorded and answered in order, and a broken packet behind them
// ends the session only after them.
TEST_F(MqttSessionTest, ABurstInOneReadIsTakenInOrderUpToABrokenPacket) {
  ScriptedMqttPeer peer("burst:300");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  RequestTabState t = tab("t24", peer.url());
  t.mqtt.keep_alive_secs = 0;
  ASSERT_TRUE(connect(std::move(t), log));
  // The session ends at the broken packet, so after the close the log holds all that came before
  // it and can be counted.
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::Reset);
  EXPECT_TRUE(closed->message.ends_with("The broker sent an invalid MQTT packet: packet type 0 is reserved"))
      << closed->message;
  int publishes = 0;
  int acks = 0;
  std::uint32_t seq = 0;
  for (const LiveEntry& e : log.entries()) {
    EXPECT_GT(e.seq, seq);
    seq = e.seq;
    if (received("publish")(e)) {
      ++publishes;
      EXPECT_EQ(e.data, std::to_string(publishes));
      EXPECT_TRUE(has_tag(e, "id " + std::to_string(publishes))) << e.data;
    } else if (sent("puback")(e)) {
      ++acks;
      // Checked at every PUBACK: after publish 7 comes acknowledgement 7, before publish 8.
      // Recording all publishes first and all acknowledgements after them would fail at the first
      // PUBACK.
      EXPECT_EQ(acks, publishes) << "each PUBACK follows its PUBLISH";
      EXPECT_TRUE(has_tag(e, "id " + std::to_string(acks)));
    }
  }
  EXPECT_EQ(publishes, 300);
  EXPECT_EQ(acks, 300);
}

// The CONNACK's wait is 1 s here (whole seconds are named as the application's 10 s is).
TEST_F(MqttSessionTest, SilentListenerAndTimeouts) {
  engine.live->mqtt_connack_wait = std::chrono::seconds(1);
  ScriptedMqttPeer silent("silent");
  ASSERT_TRUE(silent.ready());
  LiveEventLog log;
  RequestTabState quick = tab("t21", silent.url());
  // 500 ms is shorter than the 1 s wait for the CONNACK, so the tab's own timeout ends this
  // attempt and is the one named in the message.
  quick.network.timeout_ms = 500;
  auto timed_out = connect(std::move(quick), log);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "Timed out after 500 ms connecting to " + silent.url());

  RequestTabState slow = tab("t22", silent.url());
  // 0 switches the tab's timeout off, which leaves the CONNACK wait as the limit that ends the
  // attempt.
  slow.network.timeout_ms = 0;
  auto no_connack = connect(std::move(slow), log);
  ASSERT_FALSE(no_connack);
  EXPECT_EQ(no_connack.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(no_connack.error().message,
            "No CONNACK from " + silent.url() +
                " within 1s: is this an MQTT broker (and is TLS right: mqtt:// vs mqtts://)?");

  // This peer does answer, but with a PINGRESP. The first packet from the broker has to be a
  // CONNACK, so the connect fails at once and names the packet it got.
  ScriptedMqttPeer other("not-connack");
  ASSERT_TRUE(other.ready());
  auto wrong = connect(tab("t23", other.url()), log);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "Expected CONNACK from the broker, got pingresp");
}

TEST_F(MqttSessionTest, ConnackWaitIsTenSecondsByDefault) {
  // The test above shortens the wait on its own engine, so the value an engine starts with is
  // checked separately here.
  EXPECT_EQ(engine.live->mqtt_connack_wait, kMqttConnackWait);
  EXPECT_EQ(kMqttConnackWait, std::chrono::seconds(10));
}

TEST_F(MqttSessionTest, DisconnectWhileConnectingCancelsTheConnect) {
  ScriptedMqttPeer silent("silent");
  ASSERT_TRUE(silent.ready());
  LiveEventLog log;
  RequestTabState t = tab("t24", silent.url());
  t.network.timeout_ms = 0;
  // Started through a future instead of the connect() helper, which would block this thread until
  // the attempt is over; the disconnect has to come while it is still running.
  auto pending = boost::asio::co_spawn(engine.runtime->io(), mqtt_connect_core(engine, std::move(t), log.sink()),
                                       boost::asio::use_future);
  // Before the attempt is registered a disconnect would find nothing to cancel, so the test waits
  // for the "connecting" state.
  corvanite::testing::poll_until(
      [&] { return live_session_state(engine.live->mqtt, "t24") == std::optional<std::string_view>("connecting"); },
      std::chrono::seconds(5));
  EXPECT_TRUE(mqtt_disconnect("t24", engine).value());
  // The bound is longer than the 10 s CONNACK wait, so the future is ready even if the cancel has
  // no effect; the error message then tells the two endings apart.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto outcome = pending.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Connection attempt cancelled");
  EXPECT_FALSE(mqtt_disconnect("t24", engine).value());
}

TEST(MqttDemoBrokerStart, OnlyItsOwnAddressStartsIt) {
  testing::TempDir dir;
  const std::uint16_t port = testing::free_tcp_port();
  // The engine is built here and not taken from the fixture because the demo broker needs a port
  // known beforehand, so that a URL can point to it before it has been started.
  auto engine = new_core_engine({.data_dir = dir.path(),
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {},
                                 .debug_server_port = 0,
                                 .demo_broker_port = port})
                    .value();
  LiveEventLog elsewhere_log;
  RequestTabState elsewhere;
  elsewhere.id = "d1";
  elsewhere.url = fmt::format("mqtt://127.0.0.2:{}", port);
  auto refused = testing::run_on(*engine.runtime, mqtt_connect_core(engine, elsewhere, elsewhere_log.sink()));
  ASSERT_FALSE(refused);
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket probe(io);
  boost::system::error_code closed;
  // An error is the wanted outcome: it means that nothing listens on the demo port after the
  // refused connect.
  probe.connect({boost::asio::ip::make_address("127.0.0.1"), port}, closed);
  EXPECT_TRUE(closed) << "the demo broker was started";

  LiveEventLog log;
  RequestTabState demo;
  demo.id = "d2";
  demo.url = fmt::format("mqtt://localhost:{}", port);
  // The same unknown variable stands in two fields and another in the will topic. Each name is
  // reported once, so three uses give two warnings, and the texts go out as written.
  demo.mqtt.client_id = "{{cid}}";
  demo.mqtt.username = "{{cid}}";
  demo.mqtt.will_topic = "{{another}}";
  auto info = testing::run_on(*engine.runtime, mqtt_connect_core(engine, demo, log.sink()));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->details[1].value, "{{cid}}");
  EXPECT_EQ(info->warnings,
            (std::vector<std::string>{
                "Variable {{another}} has no value in the active environment; it was sent as literal text.",
                "Variable {{cid}} has no value in the active environment; it was sent as literal text."}));
  EXPECT_TRUE(mqtt_disconnect("d2", engine).value());
  EXPECT_TRUE(log.wait_closed());
}

TEST(MqttClientId, GeneratedWhenEmpty) {
  testing::TempDir dir;
  auto engine = new_core_engine({.data_dir = dir.path(),
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {},
                                 .debug_server_port = 0,
                                 .demo_broker_port = 0})
                    .value();
  // With the port given as 0 the real one is known only after the start, so the broker is started
  // first and its address used in the URLs.
  const DemoBrokerAddress demo = demo_mqtt_broker_start(*local_server(engine, kDemoMqttBrokerId)).value();
  std::vector<std::string> ids;
  for (const std::string id : {"g1", "g2"}) {
    LiveEventLog log;
    RequestTabState t;
    t.id = id;
    t.url = fmt::format("mqtt://127.0.0.1:{}", demo.port);
    auto info = testing::run_on(*engine.runtime, mqtt_connect_core(engine, t, log.sink()));
    ASSERT_TRUE(info) << info.error().message;
    ids.push_back(info->details[1].value);
    // The session is ended, and its close awaited, before the round's log is destroyed.
    EXPECT_TRUE(mqtt_disconnect(id, engine).value());
    EXPECT_TRUE(log.wait_closed());
  }
  for (const auto& id : ids) {
    // The prefix "corvanite-" has 10 characters and 8 hex digits follow, 18 in all; the search
    // therefore starts at position 10 and must find no other character.
    EXPECT_EQ(id.size(), 18u) << id;
    EXPECT_TRUE(id.starts_with("corvanite-")) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 10), std::string::npos) << id;
  }
  EXPECT_NE(ids[0], ids[1]);
}

}  // namespace
}  // namespace corvanite
