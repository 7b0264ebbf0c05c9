/*
 * Checks the JSON reading of the WebSocket, gRPC, GraphQL, MQTT and Socket.IO settings sections.
 * Each section has a table of texts with the expected error, run by expect_cases, followed by
 * read_ok calls that look at the resulting values and at the defaults of fields the text left out.
 * The last test calls the name matchers directly, without any JSON.
 */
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

// Shared tail of the error for a bad payload format, as the three messaging sections use the same
// WsPayloadFormat. The rows wrap their first part in std::string because two plain literals cannot
// be joined with +.
constexpr const char* kFormats = "expected one of `text`, `json`, `hex`, `base64`";

// The framework's own rules (empty forms, integer ranges, enumeration forms, lengths,
// duplicates, required fields) are checked for every record by the conformance test;
// these are the sections' own facts.

TEST(WebSocketSettings, TheDefaultSection) {
  WebSocketSettings w;
  EXPECT_EQ(w.draft_format, WsPayloadFormat::Text);
  EXPECT_EQ(w.reconnect, WsReconnect::Off);
  EXPECT_EQ(w.max_message_mb, 0u);
  EXPECT_FALSE(w.hide_control_frames);
}

TEST(WebSocketSettings, EdgeCasesInBothModes) {
  expect_cases<WebSocketSettings>({
      {R"({"reconnect": "Limited"})", "unknown variant `Limited`, expected one of `off`, `limited`, `always`"},
      {R"({"reconnect": "Always"})", "unknown variant `Always`, expected one of `off`, `limited`, `always`"},
      {R"({"draft_format": "Text"})", std::string("unknown variant `Text`, ") + kFormats},
      {R"({"templates": [{"name": "n"}]})", ""},
  });
  // Object and array rows may mix in one list. The array ["t1", "Ping"] fills the first two fields
  // and leaves format and payload at Text and empty; the object row has no id and gets an empty
  // one.
  auto t = read_ok<WebSocketSettings>(R"({"templates": [["t1", "Ping"], {"name": "n"}]})").templates;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (WsMessageTemplate{"t1", "Ping", WsPayloadFormat::Text, ""}));
  EXPECT_EQ(t[1], (WsMessageTemplate{"", "n", WsPayloadFormat::Text, ""}));
  // The object form of a variant takes an empty object as its content.
  EXPECT_EQ(read_ok<WebSocketSettings>(R"({"reconnect": {"always": {}}})").reconnect, WsReconnect::Always);
}

// With just two variants the message reads "expected `a` or `b`", without "one of". The name
// proto_files is both a variant of source and a list field, and a list of paths is accepted even
// when source is reflection.
TEST(GrpcGraphqlSettings, EdgeCasesInBothModes) {
  expect_cases<GrpcSettings>({
      {R"({"source": "Reflection"})", "unknown variant `Reflection`, expected `reflection` or `proto_files`"},
      {R"({"source": "reflection", "proto_files": ["/a.proto"]})", ""},
      {R"(["proto_files"])", ""},
  });
  // connection_params is a string that holds JSON text, so a real object in its place is a type
  // error, while the same content quoted and escaped is accepted.
  expect_cases<GraphqlSettings>({
      {R"({"schema_source": "sdl"})", "unknown variant `sdl`, expected `introspection` or `sdl_file`"},
      {R"({"schema_source": "SDL"})", "unknown variant `SDL`, expected `introspection` or `sdl_file`"},
      {R"({"connection_params": {"authorization": "x"}})", "invalid type: map, expected a string"},
      {R"({"connection_params": "{\"authorization\": \"Bearer {{token}}\"}"})", ""},
      {R"(["op", "ws://x", "{}"])", ""},
  });
  EXPECT_EQ(read_ok<GrpcSettings>(R"(["proto_files"])", ReadMode::Command).source, GrpcDescriptorSource::ProtoFiles);
  // The third element is connection_params; schema_source comes after the given elements and stays
  // at Introspection.
  auto g = read_ok<GraphqlSettings>(R"(["op", "ws://x", "{}"])");
  EXPECT_EQ(g.connection_params, "{}");
  EXPECT_EQ(g.schema_source, GraphqlSchemaSource::Introspection);
}

TEST(MqttSettings, EdgeCasesInBothModes) {
  MqttSettings m;
  EXPECT_EQ(m.keep_alive_secs, 60);
  EXPECT_TRUE(m.clean_session);
  EXPECT_EQ(m.publish_format, WsPayloadFormat::Text);
  // Reading does not hold will_qos to the 0 to 2 that MQTT defines: 3 is accepted and kept, as is
  // a keep-alive of 0. Code that uses these values cannot take their range as given.
  expect_cases<MqttSettings>({
      {R"({"keep_alive_secs": 0})", ""},
      {R"({"will_qos": 3})", ""},
      {R"({"publish_format": "HEX"})", std::string("unknown variant `HEX`, ") + kFormats},
      {R"({"subscriptions": [{"topic": "sensors/#"}]})", ""},
  });
  // client_id is the first field, so a one-element array sets it alone.
  auto one = read_ok<MqttSettings>(R"(["client-1"])");
  EXPECT_EQ(one.client_id, "client-1");
  EXPECT_EQ(one.keep_alive_secs, 60);
  EXPECT_TRUE(one.clean_session);
  EXPECT_EQ(read_ok<MqttSettings>(R"({"keep_alive_secs": 0})").keep_alive_secs, 0);
  EXPECT_EQ(read_ok<MqttSettings>(R"({"will_qos": 3})").will_qos, 3);
  // Both row forms end with the defaults 0 and true, and the wildcards # and + stay in the topic
  // as written.
  auto subs = read_ok<MqttSettings>(R"({"subscriptions": [{"topic": "sensors/#"}, ["s1", "home/+/temp"]]})");
  ASSERT_EQ(subs.subscriptions.size(), 2u);
  EXPECT_EQ(subs.subscriptions[0], (MqttSubscription{"", "sensors/#", 0, true}));
  EXPECT_EQ(subs.subscriptions[1], (MqttSubscription{"s1", "home/+/temp", 0, true}));
}

TEST(SocketIoSettings, EdgeCasesInBothModes) {
  SocketIoSettings s;
  // Unlike the WebSocket and MQTT sections, the default payload format here is Json.
  EXPECT_EQ(s.payload_format, WsPayloadFormat::Json);
  EXPECT_EQ(s.ack_timeout_ms, 10000u);
  EXPECT_EQ(s.version, SocketIoVersion::V4);
  // The variant name is checked in the object form too: {"v3": null} gives the same error as "v3".
  // auth_payload is not parsed on reading, so the unclosed brace passes as ordinary text.
  expect_cases<SocketIoSettings>({
      {R"({"version": "v2"})", ""},
      {R"({"version": "v3"})", "unknown variant `v3`, expected `v4` or `v2`"},
      {R"({"version": "V4"})", "unknown variant `V4`, expected `v4` or `v2`"},
      {R"({"version": {"v3": null}})", "unknown variant `v3`, expected `v4` or `v2`"},
      {R"({"payload_format": "hex"})", ""},
      {R"({"payload_format": "JSON"})", std::string("unknown variant `JSON`, ") + kFormats},
      {R"({"payload_format": "Text"})", std::string("unknown variant `Text`, ") + kFormats},
      {R"({"ack_timeout_ms": 0})", ""},
      {R"({"auth_payload": "{unclosed"})", ""},
  });
  auto one = read_ok<SocketIoSettings>(R"(["/realtime/"])");
  EXPECT_EQ(one.path, "/realtime/");
  EXPECT_EQ(one.ack_timeout_ms, 10000u);
  // The payload stays the string "[1, 2]" and is not turned into an array. The JSON key is
  // namespace, while the member carries an underscore because the bare word is a C++ keyword.
  auto composer = read_ok<SocketIoSettings>(R"({"event_name": "e", "payload": "[1, 2]", "namespace": "/chat"})");
  EXPECT_EQ(composer.payload_format, WsPayloadFormat::Json);
  EXPECT_EQ(composer.namespace_, "/chat");
  EXPECT_EQ(read_ok<SocketIoSettings>(R"({"ack_timeout_ms": 0})").ack_timeout_ms, 0u);
  // Pins key order and defaults of the written section. These are 11 keys, while the matcher below
  // returns 13 for an unknown name, so a field the reader knows may be absent from the default
  // text.
  EXPECT_EQ(reader::to_json(SocketIoSettings{}).dump(),
            R"({"path":"","namespace":"","version":"v4","auth_payload":"","listeners":[],"event_name":"",)"
            R"("payload":"","payload_format":"json","spread_args":false,"request_ack":false,"ack_timeout_ms":10000})");
}

// Field matchers give a position, or the field count on a miss, while the variant matcher gives
// the enumerator. Only the JSON spelling matches: namespace is 1, but the member name namespace_
// is a miss, as are draftFormat and Topic.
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
