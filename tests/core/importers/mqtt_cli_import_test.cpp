// The mosquitto_pub and mosquitto_sub importer: broker URL, topics, message and QoS,
// credentials, TLS options, -L broker URLs and MQTT 5 leftovers.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/importers/mqtt_cli/mqtt_cli_import.h"
#include "tests/core/importers/paste_test_helpers.h"

namespace corvanite::importers {
namespace {

using test::paste_error;
using test::paste_ok;

TEST(MqttCliImportTest, OptionTableAndQos) {
  EXPECT_EQ(mosquitto_option_table().size(), 58u);
  const std::pair<std::string_view, std::uint8_t> good[] = {{"0", 0}, {"+1", 1}, {"02", 2}, {" 2 ", 2}};
  for (const auto& [text, qos] : good) {
    WarningList warnings;
    EXPECT_EQ(parse_qos_argument(text, warnings), qos) << text;
    EXPECT_TRUE(warnings.empty()) << text;
  }
  for (std::string_view text : {"", "+", "-1", "3", "1.0", "one", "256"}) {
    WarningList warnings;
    EXPECT_EQ(parse_qos_argument(text, warnings), 0) << text;
    EXPECT_EQ(warnings, std::vector<std::string>{fmt::format("QoS {} is not 0, 1 or 2; QoS 0 is used.", text)});
  }
}

TEST(MqttCliImportTest, Publish) {
  const auto pub = paste_ok("mosquitto_pub -h 10.0.0.5 -t sensors/temp -m '{\"t\":21.5}' -q 1 -r");
  EXPECT_EQ(pub.source, PasteSource::MosquittoPub);
  const auto& r = pub.request;
  EXPECT_EQ(r.protocol, RequestProtocol::Mqtt);
  EXPECT_EQ(r.url, "mqtt://10.0.0.5:1883");
  EXPECT_EQ(r.mqtt.publish_topic, "sensors/temp");
  EXPECT_EQ(r.mqtt.publish_payload, "{\"t\":21.5}");
  EXPECT_EQ(r.mqtt.publish_format, WsPayloadFormat::Json);
  EXPECT_EQ(r.mqtt.publish_qos, 1);
  EXPECT_TRUE(r.mqtt.publish_retain);
  EXPECT_EQ(r.name, "Publish sensors/temp");
  EXPECT_TRUE(pub.warnings.empty());
  EXPECT_EQ(paste_ok("mosquitto_pub -t a -m 21.5").request.mqtt.publish_format, WsPayloadFormat::Text);

  const auto tls = paste_ok("mosquitto_pub -t a -m hello --cafile ca.pem").request;
  EXPECT_EQ(tls.url, "mqtts://localhost:8883");
  EXPECT_EQ(tls.network.ca_bundle_path, "ca.pem");
  EXPECT_FALSE(tls.network_inherit);
  EXPECT_EQ(tls.mqtt.publish_format, WsPayloadFormat::Text);
  EXPECT_EQ(paste_ok("mosquitto_pub -t a -p 8883").request.url, "mqtts://localhost:8883");
  const auto key = paste_ok("mosquitto_pub -t a --key k.pem").request;
  EXPECT_EQ(key.url, "mqtt://localhost:1883");
  EXPECT_EQ(key.network.client_key_path, "k.pem");
  EXPECT_EQ(paste_ok("mosquitto_pub -t a --capath /etc/ssl").request.url, "mqtts://localhost:8883");
  EXPECT_EQ(paste_ok("mosquitto_pub -t a -h ::1 -p 1884").request.url, "mqtt://[::1]:1884");

  const auto two = paste_ok("mosquitto_pub -t a -t b");
  EXPECT_EQ(two.request.mqtt.publish_topic, "a");
  EXPECT_EQ(two.warnings, std::vector<std::string>{"Only the first -t topic was imported."});
  const auto none = paste_ok("mosquitto_pub -m x");
  EXPECT_EQ(none.warnings, std::vector<std::string>{"mosquitto_pub has no -t topic; enter it in the Publish tab."});
  EXPECT_EQ(none.request.name, "Publish localhost");

  const auto session = paste_ok(
      "mosquitto_pub -t a -i me -k 30 -c -u ann -P pw --will-topic w --will-payload bye --will-qos 2 --will-retain "
      "-n").request;
  EXPECT_EQ(session.mqtt.client_id, "me");
  EXPECT_EQ(session.mqtt.keep_alive_secs, 30);
  EXPECT_FALSE(session.mqtt.clean_session);
  EXPECT_EQ(session.auth.type, AuthType::Basic);
  EXPECT_EQ(session.auth.basic.username, "ann");
  EXPECT_EQ(session.auth.basic.password, "pw");
  EXPECT_EQ(session.mqtt.will_topic, "w");
  EXPECT_EQ(session.mqtt.will_payload, "bye");
  EXPECT_EQ(session.mqtt.will_qos, 2);
  EXPECT_TRUE(session.mqtt.will_retain);
  EXPECT_EQ(session.mqtt.publish_payload, "");
  EXPECT_EQ(paste_ok("mosquitto_pub -t a -P secret").request.auth.basic.username, "");
  EXPECT_EQ(paste_ok("mosquitto_pub -t a").request.auth.type, AuthType::Inherit);
}

TEST(MqttCliImportTest, Subscribe) {
  const auto sub = paste_ok("mosquitto_sub -t 'home/+/temp' -t home/door -q 2");
  EXPECT_EQ(sub.source, PasteSource::MosquittoSub);
  const auto& subs = sub.request.mqtt.subscriptions;
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].topic, "home/+/temp");
  EXPECT_EQ(subs[1].qos, 2);
  EXPECT_TRUE(subs[0].id.starts_with("sub-"));
  EXPECT_TRUE(subs[1].enabled);
  EXPECT_EQ(sub.request.mqtt.publish_topic, "home/door");
  EXPECT_EQ(sub.request.name, "Subscribe home/+/temp");
  const auto bare = paste_ok("mosquitto_sub -v");
  EXPECT_TRUE(bare.request.mqtt.subscriptions.empty());
  EXPECT_EQ(bare.request.name, "Subscribe localhost");
  EXPECT_EQ(bare.warnings,
            std::vector<std::string>{"mosquitto_sub has no -t topic; add a subscription in the Subscriptions tab."});
}

TEST(MqttCliImportTest, BrokerUrls) {
  const auto ipv6 = paste_ok("mosquitto_sub -L 'mqtts://ann@[::1]:9000/a%2Fb'").request;
  EXPECT_EQ(ipv6.url, "mqtts://[::1]:9000");
  EXPECT_EQ(ipv6.auth.type, AuthType::Basic);
  EXPECT_EQ(ipv6.auth.basic.username, "ann");
  EXPECT_EQ(ipv6.auth.basic.password, "");
  ASSERT_EQ(ipv6.mqtt.subscriptions.size(), 1u);
  EXPECT_EQ(ipv6.mqtt.subscriptions[0].topic, "a/b");
  const auto later = paste_ok("mosquitto_pub -L 'mqtt://u%20x:p%40w@b.test:1999//t?q#f' -p 2000 -u v").request;
  EXPECT_EQ(later.url, "mqtt://b.test:2000");
  EXPECT_EQ(later.auth.basic.username, "v");
  EXPECT_EQ(later.auth.basic.password, "p@w");
  EXPECT_EQ(later.mqtt.publish_topic, "t");
  EXPECT_EQ(paste_ok("mosquitto_pub --cafile c -L mqtt://b.test/t").request.url, "mqtt://b.test:1883");
  EXPECT_EQ(paste_ok("mosquitto_pub -L mqtt://b.test/t --cafile c").request.url, "mqtts://b.test:8883");
  EXPECT_EQ(paste_ok("mosquitto_pub -L tls://b.test/t").request.url, "mqtts://b.test:8883");

  const std::pair<std::string_view, std::string_view> bad[] = {
      {"mosquitto_pub -L 'not a url'", "Invalid broker URL not a url: relative URL without a base"},
      {"mosquitto_pub -L mqtt://b:99999/t", "Invalid broker URL mqtt://b:99999/t: invalid port number"},
      {"mosquitto_pub -L mqtt://a@:1/t", "Invalid broker URL mqtt://a@:1/t: empty host"},
      {"mosquitto_pub -L 'mqtt://[::1/t'", "Invalid broker URL mqtt://[::1/t: invalid IPv6 address"},
      {"mosquitto_pub -L 'mqtt://a b/t'", "Invalid broker URL mqtt://a b/t: invalid domain character"},
  };
  for (const auto& [text, message] : bad) EXPECT_EQ(paste_error(text), message) << text;
}

TEST(MqttCliImportTest, WarningsForWhatIsLeftOut) {
  const auto props = paste_ok("mosquitto_pub -D PUBLISH user-property k v -D CONNECT session-expiry-interval 60 -t t");
  EXPECT_EQ(props.request.mqtt.publish_topic, "t");
  EXPECT_EQ(props.warnings,
            std::vector<std::string>{"MQTT 5 properties (-D) were not imported; Corvanite speaks MQTT 3.1.1."});
  EXPECT_EQ(paste_ok("mosquitto_pub -t t -V mqttv5").warnings,
            std::vector<std::string>{"MQTT 5 is not supported yet; the request connects with MQTT 3.1.1."});
  EXPECT_TRUE(paste_ok("mosquitto_pub -t t -V mqttv311").warnings.empty());

  const auto numbers = paste_ok("mosquitto_pub -t t -q 3 -k 70000 -p x");
  EXPECT_EQ(numbers.request.mqtt.publish_qos, 0);
  EXPECT_EQ(numbers.request.mqtt.keep_alive_secs, 60);
  EXPECT_EQ(numbers.warnings, (std::vector<std::string>{"QoS 3 is not 0, 1 or 2; QoS 0 is used.",
                                                         "Keep alive 70000 is not a number and was ignored.",
                                                         "Port x is not a number and was ignored."}));
  EXPECT_EQ(paste_ok("mosquitto_pub -t t -S --psk x --unix s --psk-identity").warnings,
            (std::vector<std::string>{"--srv is not supported and was not imported.",
                                      "--psk is not supported and was not imported.",
                                      "--unix is not supported and was not imported.",
                                      "--psk-identity is not supported and was not imported."}));
  EXPECT_EQ(paste_ok("mosquitto_pub -t t extra --foo").warnings,
            std::vector<std::string>{"Unknown arguments were ignored: extra, --foo."});
  const auto file = paste_ok("mosquitto_pub -t t -f payload.json -l");
  EXPECT_EQ(file.request.mqtt.publish_payload, "");
  EXPECT_EQ(file.warnings, (std::vector<std::string>{"The message is read from the file payload.json and was not imported.",
                                                      "The message is read from stdin and was not imported."}));
  const auto proxy = paste_ok("mosquitto_pub -t t --proxy ftp://p");
  EXPECT_FALSE(proxy.request.network_inherit);
  EXPECT_EQ(proxy.warnings, std::vector<std::string>{"The proxy ftp://p is not supported (SOCKS5 only)."});
  const auto insecure = paste_ok("mosquitto_pub -t t --insecure").request;
  EXPECT_TRUE(insecure.network.allow_insecure_tls);
  EXPECT_FALSE(insecure.network_inherit);
}

}  // namespace
}  // namespace corvanite::importers
