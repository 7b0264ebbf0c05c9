#include <gtest/gtest.h>

#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"
#include "core/reader/json_parser.h"
#include "tests/core/reader/read_case.h"

namespace corvanite {
namespace {

using testing::expect_cases;
using testing::read_ok;
using reader::ReadMode;

constexpr const char* kFormats = "expected one of `text`, `json`, `hex`, `base64`";

TEST(WebSocketSettings, EmptyFormsAreTheDefaultSection) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    for (const char* text : {"{}", "[]"}) {
      auto w = read_ok<WebSocketSettings>(text, mode);
      EXPECT_EQ(w, WebSocketSettings{});
      EXPECT_EQ(w.draft_format, WsPayloadFormat::Text);
      EXPECT_EQ(w.reconnect, WsReconnect::Off);
      EXPECT_EQ(w.max_message_mb, 0u);
      EXPECT_FALSE(w.hide_control_frames);
    }
  }
}

TEST(WebSocketSettings, EdgeCasesInBothModes) {
  expect_cases<WebSocketSettings>({
      {R"({"reconnect": "Limited"})", "unknown variant `Limited`, expected one of `off`, `limited`, `always`"},
      {R"({"reconnect": "Always"})", "unknown variant `Always`, expected one of `off`, `limited`, `always`"},
      {R"({"reconnect": {"always": null}})", ""},
      {R"({"reconnect": {"limited": {}}})", "", "invalid type: map, expected unit"},
      {R"({"reconnect": {}})", "invalid value: map, expected map with a single key"},
      {R"({"reconnect": null})", "invalid type: null, expected string or map"},
      {R"({"max_message_mb": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"max_message_mb": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"max_message_mb": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"max_message_mb": "5"})", "invalid type: string \"5\", expected u32"},
      {R"({"auto_ping_secs": 4294967295})", ""},
      {R"({"auto_ping_secs": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"hide_control_frames": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"templates": [{"id": "t", "payload": "p"}]})", "missing field `name`"},
      {R"({"templates": [{"name": "n"}]})", ""},
      {R"({"templates": [["t1"]]})", "invalid length 1, expected struct WsMessageTemplate with 4 elements"},
      {R"({"templates": [[]]})", "invalid length 1, expected struct WsMessageTemplate with 4 elements"},
      {R"({"templates": [["t1", "Ping"]]})", ""},
      {R"({"templates": [["t1", "Ping", "text", "hello", "extra"]]})", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array"},
      {R"({"templates": [5]})", "invalid type: integer `5`, expected struct WsMessageTemplate"},
      {R"({"templates": null})", "invalid type: null, expected a sequence"},
      {R"({"draft": "a", "draft": "b"})", "duplicate field `draft`", ""},
      {R"({"compression": {"x": [1]}})", ""},
      {R"({"subprotocols": "graphql-ws"})", "invalid type: string \"graphql-ws\", expected a sequence"},
      {R"({"draft": null})", "invalid type: null, expected a string"},
      {R"({"draft_format": "Text"})", std::string("unknown variant `Text`, ") + kFormats},
      {R"([[], [], "", "text", 0, "off", 0, false, [], 1])", "invalid length 10, expected 9 elements in sequence",
       "invalid length 10, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct WebSocketSettings"},
  });
  auto t = read_ok<WebSocketSettings>(R"({"templates": [["t1", "Ping"], {"name": "n"}]})").templates;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (WsMessageTemplate{"t1", "Ping", WsPayloadFormat::Text, ""}));
  EXPECT_EQ(t[1], (WsMessageTemplate{"", "n", WsPayloadFormat::Text, ""}));
  EXPECT_EQ(read_ok<WebSocketSettings>(R"({"reconnect": {"always": {}}})").reconnect, WsReconnect::Always);
}

TEST(GrpcGraphqlSettings, EdgeCasesInBothModes) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    EXPECT_EQ(read_ok<GrpcSettings>("{}", mode), GrpcSettings{});
    EXPECT_EQ(read_ok<GrpcSettings>("[]", mode), GrpcSettings{});
    EXPECT_EQ(read_ok<GraphqlSettings>("{}", mode), GraphqlSettings{});
    EXPECT_EQ(read_ok<GraphqlSettings>("[]", mode), GraphqlSettings{});
  }
  expect_cases<GrpcSettings>({
      {R"({"source": "Reflection"})", "unknown variant `Reflection`, expected `reflection` or `proto_files`"},
      {R"({"source": {"proto_files": null}})", ""},
      {R"({"source": {"proto_files": {}}})", "", "invalid type: map, expected unit"},
      {R"({"deadline_ms": 4294967295})", ""},
      {R"({"deadline_ms": -5})", "invalid value: integer `-5`, expected u32"},
      {R"({"deadline_ms": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"service": "a", "service": "b"})", "duplicate field `service`", ""},
      {R"({"source": "reflection", "proto_files": ["/a.proto"]})", ""},
      {R"(["reflection", [], [], "", "", "", 0, [], 1])", "invalid length 9, expected 8 elements in sequence",
       "invalid length 9, expected fewer elements in array"},
      {R"(["proto_files"])", ""},
      {R"(7)", "invalid type: integer `7`, expected struct GrpcSettings"},
  });
  expect_cases<GraphqlSettings>({
      {R"({"schema_source": {"sdl_file": null}})", ""},
      {R"({"schema_source": "sdl"})", "unknown variant `sdl`, expected `introspection` or `sdl_file`"},
      {R"({"schema_source": "SDL"})", "unknown variant `SDL`, expected `introspection` or `sdl_file`"},
      {R"({"connection_params": {"authorization": "x"}})", "invalid type: map, expected a string"},
      {R"({"connection_params": "{\"authorization\": \"Bearer {{token}}\"}"})", ""},
      {R"(["op", "ws://x", "{}"])", ""},
      {R"(null)", "invalid type: null, expected struct GraphqlSettings"},
  });
  EXPECT_EQ(read_ok<GrpcSettings>(R"(["proto_files"])", ReadMode::Command).source, GrpcDescriptorSource::ProtoFiles);
  auto g = read_ok<GraphqlSettings>(R"(["op", "ws://x", "{}"])");
  EXPECT_EQ(g.connection_params, "{}");
  EXPECT_EQ(g.schema_source, GraphqlSchemaSource::Introspection);
}

TEST(MqttSettings, EdgeCasesInBothModes) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    for (const char* text : {"{}", "[]"}) {
      auto m = read_ok<MqttSettings>(text, mode);
      EXPECT_EQ(m, MqttSettings{});
      EXPECT_EQ(m.keep_alive_secs, 60);
      EXPECT_TRUE(m.clean_session);
      EXPECT_EQ(m.publish_format, WsPayloadFormat::Text);
    }
  }
  expect_cases<MqttSettings>({
      {R"({"keep_alive_secs": 0})", ""},
      {R"({"keep_alive_secs": 65535})", ""},
      {R"({"keep_alive_secs": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"keep_alive_secs": true})", "invalid type: boolean `true`, expected u16"},
      {R"({"will_qos": 3})", ""},
      {R"({"publish_qos": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"publish_qos": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"clean_session": null})", "invalid type: null, expected a boolean"},
      {R"({"publish_format": "HEX"})", std::string("unknown variant `HEX`, ") + kFormats},
      {R"({"publish_format": {"base64": null}})", ""},
      {R"({"publish_format": {"base64": {}}})", "", "invalid type: map, expected unit"},
      {R"({"subscriptions": [{"topic": "sensors/#"}]})", ""},
      {R"({"subscriptions": [{"id": "s", "qos": 1}]})", "missing field `topic`"},
      {R"({"subscriptions": [["s1"]]})", "invalid length 1, expected struct MqttSubscription with 4 elements"},
      {R"({"subscriptions": [["s1", "home/+/temp"]]})", ""},
      {R"({"subscriptions": [["s1", "t", 0, true, 1]]})", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array"},
      {R"({"subscriptions": null})", "invalid type: null, expected a sequence"},
      {R"({"client_id": "a", "client_id": "a"})", "duplicate field `client_id`", ""},
      {R"({"url": "mqtt://x", "other": {"a": null}})", ""},
      {R"(["", 60, true, "", "", "", 0, false, [], "", "", "text", 0, false, [], 1])",
       "invalid length 16, expected 15 elements in sequence", "invalid length 16, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct MqttSettings"},
  });
  auto one = read_ok<MqttSettings>(R"(["client-1"])");
  EXPECT_EQ(one.client_id, "client-1");
  EXPECT_EQ(one.keep_alive_secs, 60);
  EXPECT_TRUE(one.clean_session);
  EXPECT_EQ(read_ok<MqttSettings>(R"({"keep_alive_secs": 0})").keep_alive_secs, 0);
  EXPECT_EQ(read_ok<MqttSettings>(R"({"will_qos": 3})").will_qos, 3);
  auto subs = read_ok<MqttSettings>(R"({"subscriptions": [{"topic": "sensors/#"}, ["s1", "home/+/temp"]]})");
  ASSERT_EQ(subs.subscriptions.size(), 2u);
  EXPECT_EQ(subs.subscriptions[0], (MqttSubscription{"", "sensors/#", 0, true}));
  EXPECT_EQ(subs.subscriptions[1], (MqttSubscription{"s1", "home/+/temp", 0, true}));
}

TEST(SocketIoSettings, EdgeCasesInBothModes) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    for (const char* text : {"{}", "[]"}) {
      auto s = read_ok<SocketIoSettings>(text, mode);
      EXPECT_EQ(s, SocketIoSettings{});
      EXPECT_EQ(s.payload_format, WsPayloadFormat::Json);
      EXPECT_EQ(s.ack_timeout_ms, 10000u);
      EXPECT_EQ(s.version, SocketIoVersion::V4);
    }
  }
  expect_cases<SocketIoSettings>({
      {R"({"version": "v2"})", ""},
      {R"({"version": "v3"})", "unknown variant `v3`, expected `v4` or `v2`"},
      {R"({"version": "V4"})", "unknown variant `V4`, expected `v4` or `v2`"},
      {R"({"version": {"v2": null}})", ""},
      {R"({"version": {"v2": {}}})", "", "invalid type: map, expected unit"},
      {R"({"version": {"v3": null}})", "unknown variant `v3`, expected `v4` or `v2`"},
      {R"({"version": {}})", "invalid value: map, expected map with a single key"},
      {R"({"version": null})", "invalid type: null, expected string or map"},
      {R"({"payload_format": "hex"})", ""},
      {R"({"payload_format": "JSON"})", std::string("unknown variant `JSON`, ") + kFormats},
      {R"({"payload_format": "Text"})", std::string("unknown variant `Text`, ") + kFormats},
      {R"({"ack_timeout_ms": 0})", ""},
      {R"({"ack_timeout_ms": 4294967295})", ""},
      {R"({"ack_timeout_ms": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"ack_timeout_ms": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"ack_timeout_ms": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"request_ack": null})", "invalid type: null, expected a boolean"},
      {R"({"request_ack": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"listeners": "message"})", "invalid type: string \"message\", expected a sequence"},
      {R"({"listeners": [7]})", "invalid type: integer `7`, expected a string"},
      {R"({"auth_payload": "{unclosed"})", ""},
      {R"({"namespace": "/a", "namespace": "/b"})", "duplicate field `namespace`", ""},
      {R"({"url": [1, 2]})", ""},
      {R"(["/p", "", "v4", "", [], "", "", "json", false, false, 0, [], [], 1])",
       "invalid length 14, expected 13 elements in sequence", "invalid length 14, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct SocketIoSettings"},
  });
  auto one = read_ok<SocketIoSettings>(R"(["/realtime/"])");
  EXPECT_EQ(one.path, "/realtime/");
  EXPECT_EQ(one.ack_timeout_ms, 10000u);
  auto composer = read_ok<SocketIoSettings>(R"({"event_name": "e", "payload": "[1, 2]", "namespace": "/chat"})");
  EXPECT_EQ(composer.payload_format, WsPayloadFormat::Json);
  EXPECT_EQ(composer.namespace_, "/chat");
  EXPECT_EQ(read_ok<SocketIoSettings>(R"({"ack_timeout_ms": 0})").ack_timeout_ms, 0u);
  EXPECT_EQ(reader::to_json(SocketIoSettings{}).dump(),
            R"({"path":"","namespace":"","version":"v4","auth_payload":"","listeners":[],"event_name":"",)"
            R"("payload":"","payload_format":"json","spread_args":false,"request_ack":false,"ack_timeout_ms":10000,)"
            R"("disabled_payload_paths":[],"disabled_auth_paths":[]})");
}

TEST(ProtocolMatchers, ExactAndCaseSensitive) {
  EXPECT_EQ(match_websocket_settings_field("disabled_draft_paths"), 8u);
  EXPECT_EQ(match_websocket_settings_field("draftFormat"), 9u);
  EXPECT_EQ(match_ws_message_template_field("payload"), 3u);
  EXPECT_EQ(match_ws_reconnect_variant("limited"), WsReconnect::Limited);
  EXPECT_EQ(match_grpc_settings_field("deadline_ms"), 6u);
  EXPECT_EQ(match_graphql_settings_field("schema_file"), 4u);
  EXPECT_EQ(match_mqtt_settings_field("disabled_publish_paths"), 14u);
  EXPECT_EQ(match_mqtt_subscription_field("Topic"), 4u);
  EXPECT_EQ(match_socketio_settings_field("namespace"), 1u);
  EXPECT_EQ(match_socketio_settings_field("namespace_"), 13u);
}

}  // namespace
}  // namespace corvanite
