// The five protocol sections as request files hold them, in YAML and TOML.

#include <gtest/gtest.h>

#include "tests/core/storage/collections_fs/document_cases.h"

namespace corvanite::testing {
namespace {

using namespace doc_cells;

TEST(ProtocolSectionFiles, WebSocket) {
  run_document_cases({
      {"empty forms", "websocket:\n", R(), "[websocket]\n", R()},
      {"empty inline table, empty array", "websocket: {}\n", R(), "websocket = []\n", R()},
      {"three by position", "", NA(), "websocket = [[\"chat\"], [], \"hello\"]\n", R([](Doc& d) {
         // A TOML array fills the section's fields in a fixed order: the sub-protocols come first
         // and the draft third. The `[]` between them must be there to hold the second place.
         // Fields past the end of the array keep their defaults.
         d.websocket.subprotocols = {"chat"};
         d.websocket.draft = "hello";
       })},
      {"eleven by position: nine read", "", NA(),
       "websocket = [[], [], \"d\", \"json\", 5, \"always\", 7, true, [\"/a\"], \"x\", 1]\n", R([](Doc& d) {
         // Nine elements are read and the last two, `"x"` and 1, are dropped without an error. The
         // first two are empty arrays, which equal the defaults, so the expected document starts
         // to differ at the third.
         auto& w = d.websocket;
         w.draft = "d";
         w.draft_format = WsPayloadFormat::Json;
         // The two u32 fields get different numbers, 5 here and 7 for the message size, so a
         // reader that swapped their places would fail this row.
         w.auto_ping_secs = 5;
         w.reconnect = WsReconnect::Always;
         w.max_message_mb = 7;
         w.hide_control_frames = true;
         w.disabled_draft_paths = {"/a"};
       })},
      {"largest message size", "websocket: {max_message_mb: 4294967295, auto_ping_secs: 4294967295}\n",
       R([](Doc& d) { d.websocket.max_message_mb = d.websocket.auto_ping_secs = 4294967295u; }),
       "[websocket]\nmax_message_mb = 4294967295\nauto_ping_secs = 4294967295\n",
       R([](Doc& d) { d.websocket.max_message_mb = d.websocket.auto_ping_secs = 4294967295u; })},
      {"size past 32 bits", "websocket: {max_message_mb: 4294967296}\n",
       F("websocket.max_message_mb: invalid value: integer `4294967296`, expected u32 at line 3 column 29 @3:29"),
       "[websocket]\nmax_message_mb = 4294967296\n", F("invalid value: integer `4294967296`, expected u32 @4:18")},
      {"negative ping interval", "websocket: {auto_ping_secs: -1}\n",
       F("websocket.auto_ping_secs: invalid type: integer `-1`, expected u32 at line 3 column 29 @3:29"),
       "[websocket]\nauto_ping_secs = -1\n", F("invalid value: integer `-1`, expected u32 @4:18")},
      {"fraction", "websocket: {max_message_mb: 1.5}\n",
       F("websocket.max_message_mb: invalid type: floating point `1.5`, expected u32 at line 3 column 29 @3:29"),
       "[websocket]\nmax_message_mb = 1.5\n", F("invalid type: floating point `1.5`, expected u32 @4:18")},
      {"reconnect with a capital", "websocket: {reconnect: Limited}\n",
       F("websocket.reconnect: unknown variant `Limited`, expected one of `off`, `limited`, `always` at line 3 column "
         "24 @3:24"),
       "[websocket]\nreconnect = \"Limited\"\n",
       F("unknown variant `Limited`, expected one of `off`, `limited`, `always` @4:13")},
      {"reconnect limited", "websocket: {reconnect: limited}\n",
       R([](Doc& d) { d.websocket.reconnect = WsReconnect::Limited; }), "[websocket]\nreconnect = \"limited\"\n",
       R([](Doc& d) { d.websocket.reconnect = WsReconnect::Limited; })},
      {"template with only a name", "websocket: {templates: [{name: t}]}\n", R([](Doc& d) {
         // The name is the one key a template must have. Without them, the id and the payload are
         // empty and the format is text. The next row shows the reverse: with only an id the
         // failure points at the start of the item's mapping in YAML (5:7, just past the dash) and
         // at the `[[...]]` header in TOML (3:1).
         d.websocket.templates = {{"", "t", WsPayloadFormat::Text, ""}};
       }),
       "[[websocket.templates]]\nname = \"t\"\n", R([](Doc& d) {
         // The `[[websocket.templates]]` header alone brings the section into being; no
         // `[websocket]` line has to come before it.
         d.websocket.templates = {{"", "t", WsPayloadFormat::Text, ""}};
       })},
      {"template with only an id", "websocket:\n  templates:\n    - id: x\n",
       F("websocket.templates[0]: missing field `name` at line 5 column 7 @5:7"),
       "[[websocket.templates]]\nid = \"x\"\n", F("missing field `name` @3:1")},
      {"template by position", "", NA(), "[websocket]\ntemplates = [[\"i\", \"n\", \"json\", \"{}\"]]\n", R([](Doc& d) {
         // By position the order is id, name, format, payload, so `"{}"` in third place is tried
         // as a format and fails at 4:25. The rows for `["i"]` and `[]` both report length 1: the
         // id in place 0 may be absent, the name in place 1 may not, and the number tells the
         // place that lacked a value, not the array's size.
         d.websocket.templates = {{"i", "n", WsPayloadFormat::Json, "{}"}};
       })},
      {"template by position, payload before format", "", NA(),
       "[websocket]\ntemplates = [[\"i\", \"n\", \"{}\", \"json\"]]\n",
       F("unknown variant `{}`, expected one of `text`, `json`, `hex`, `base64` @4:25")},
      {"template of one element", "", NA(), "[websocket]\ntemplates = [[\"i\"]]\n",
       F("invalid length 1, expected struct WsMessageTemplate with 4 elements @4:14")},
      {"template as an empty array", "", NA(), "[websocket]\ntemplates = [[]]\n",
       F("invalid length 1, expected struct WsMessageTemplate with 4 elements @4:14")},
      {"templates as a table", "websocket: {templates: {name: t}}\n",
       F("websocket.templates: invalid type: map, expected a sequence at line 3 column 24 @3:24"),
       "[websocket.templates]\nname = \"t\"\n", F("invalid type: map, expected a sequence @3:1")},
      {"unknown keys skipped", "websocket: {compress: yes, templates: [{name: t, color: red}]}\n", R([](Doc& d) {
         // Unknown keys are passed over at both levels, `compress` in the section and `color` in
         // the template, and the known key beside them is still read.
         d.websocket.templates = {{"", "t", WsPayloadFormat::Text, ""}};
       }),
       "[websocket]\ncompress = { deep = [1, { x = 2 }] }\n[[websocket.templates]]\nname = \"t\"\ncolor = 1979-05-27\n",
       R([](Doc& d) {
         // Skipping has to take in a whole value of whatever kind. Here that is an inline table
         // with an array and another table inside it, and a bare date.
         d.websocket.templates = {{"", "t", WsPayloadFormat::Text, ""}};
       })},
      {"draft twice", "websocket:\n  draft: a\n  draft: b\n",
       F("websocket: duplicate field `draft` at line 4 column 3 @4:3"), "[websocket]\ndraft = \"a\"\ndraft = \"b\"\n",
       F("Error while parsing key-value pair: cannot redefine existing string 'draft' @5:9")},
      {"a sequence", "websocket: [[chat]]\n",
       F("websocket: invalid type: sequence, expected struct WebSocketSettings at line 3 column 12 @3:12"), "", NA()},
      {"a template as a sequence", "websocket: {templates: [[i, n]]}\n",
       F("websocket.templates[0]: invalid type: sequence, expected struct WsMessageTemplate at line 3 column 25 "
         "@3:25"),
       "", NA()},
      {"templates with nothing after the key", "websocket:\n  templates:\n", R(), "", NA()},
      {"a template with nothing after its dash", "websocket:\n  templates:\n    -\n",
       F("websocket.templates[0]: missing field `name` at line 5 column 6 @5:6"), "", NA()},
      {"date-time for the section", "", NA(), "websocket = 1979-05-27T07:32:00-08:00\n", R()},
      {"a text for the section", "websocket: text\n",
       F("websocket: invalid type: string \"text\", expected struct WebSocketSettings at line 3 column 12 @3:12"),
       "websocket = \"text\"\n", F("invalid type: string \"text\", expected struct WebSocketSettings @3:13")},
  });
}

// Variant names must match exactly, so `V2` fails where `v2` reads. A variant is read from the
// scalar's text: a plain YAML 3 gives "unknown variant `3`" and not a type error, and a `version:`
// with nothing after it gives an empty variant name. So an empty value is harmless for the whole
// section but a failure for this key.
TEST(ProtocolSectionFiles, SocketIo) {
  // The acknowledgement time covers the full u32 range, 0 and 4294967295 included; one more fails.
  // Texts are kept without a look at their meaning, as the auth payload `{oops` shows. The formats
  // part over a bare number in a text field: YAML takes the plain scalar `8080` as the text
  // "8080", whereas TOML has typed it as an integer already and fails.
  run_document_cases({
      {"empty table, empty mapping", "socketio: {}\n", R(), "[socketio]\n", R()},
      {"empty value, empty inline table", "socketio:\n", R(), "socketio = {}\n", R()},
      {"empty array", "", NA(), "socketio = []\n", R()},
      {"only an event name", "socketio: {event_name: ping}\n", R([](Doc& d) { d.socketio.event_name = "ping"; }),
       "[socketio]\nevent_name = \"ping\"\n", R([](Doc& d) { d.socketio.event_name = "ping"; })},
      {"acknowledgement times", "socketio: {ack_timeout_ms: 0}\n", R([](Doc& d) { d.socketio.ack_timeout_ms = 0; }),
       "[socketio]\nack_timeout_ms = 4294967295\n", R([](Doc& d) { d.socketio.ack_timeout_ms = 4294967295u; })},
      {"acknowledgement time past 32 bits", "socketio: {ack_timeout_ms: 4294967296}\n",
       F("socketio.ack_timeout_ms: invalid value: integer `4294967296`, expected u32 at line 3 column 28 @3:28"),
       "[socketio]\nack_timeout_ms = -1\n", F("invalid value: integer `-1`, expected u32 @4:18")},
      {"version v2", "socketio: {version: v2}\n", R([](Doc& d) { d.socketio.version = SocketIoVersion::V2; }),
       "[socketio]\nversion = \"v2\"\n", R([](Doc& d) { d.socketio.version = SocketIoVersion::V2; })},
      {"version V2 and 2", "socketio: {version: V2}\n",
       F("socketio.version: unknown variant `V2`, expected `v4` or `v2` at line 3 column 21 @3:21"),
       "[socketio]\nversion = \"2\"\n", F("unknown variant `2`, expected `v4` or `v2` @4:11")},
      {"version v3 and a plain 3", "socketio: {version: 3}\n",
       F("socketio.version: unknown variant `3`, expected `v4` or `v2` at line 3 column 21 @3:21"),
       "[socketio]\nversion = \"v3\"\n", F("unknown variant `v3`, expected `v4` or `v2` @4:11")},
      {"version with an empty value", "socketio:\n  version:\n",
       F("socketio.version: unknown variant ``, expected `v4` or `v2` at line 4 column 11 @4:11"),
       "[socketio]\nversion = \"\"\n", F("unknown variant ``, expected `v4` or `v2` @4:11")},
      {"camel-case and unknown keys skipped", "socketio: {transport: ws, ackTimeoutMs: 5}\n", R(),
       "[socketio]\ntransport = \"ws\"\nackTimeoutMs = 5\n", R()},
      {"two texts by position; a fourteenth ignored", "socketio: [/io, /chat]\n",
       F("socketio: invalid type: sequence, expected struct SocketIoSettings at line 3 column 11 @3:11"),
       "socketio = [\"/io\", \"/chat\", \"v4\", \"\", [], \"\", \"\", \"json\", false, false, 10000, [], [], 14]\n",
       R([](Doc& d) {
         // Thirteen places are read and the fourteenth element is dropped. Elements three to
         // thirteen equal the defaults, among them `"v4"`, `"json"` and 10000, so just the first
         // two show up as changes. The YAML side fails because a sequence is no accepted form for
         // a section there.
         d.socketio.path = "/io";
         d.socketio.namespace_ = "/chat";
       })},
      {"the same listener twice", "socketio: {listeners: [m, m]}\n", R([](Doc& d) {
         // A list keeps repeated entries and their order; the reader does not merge them.
         d.socketio.listeners = {"m", "m"};
       }),
       "[socketio]\nlisteners = [\"m\", \"m\"]\n", R([](Doc& d) {
         d.socketio.listeners = {"m", "m"};
       })},
      {"auth payload that is no JSON", "socketio: {auth_payload: '{oops'}\n",
       R([](Doc& d) { d.socketio.auth_payload = "{oops"; }), "[socketio]\nauth_payload = \"{oops\"\n",
       R([](Doc& d) { d.socketio.auth_payload = "{oops"; })},
      {"a bare number as path", "socketio: {path: 8080}\n", R([](Doc& d) { d.socketio.path = "8080"; }),
       "[socketio]\npath = 8080\n", F("invalid type: integer `8080`, expected a string @4:8")},
      {"payload formats hex and base64", "socketio: {payload_format: hex}\n",
       R([](Doc& d) { d.socketio.payload_format = WsPayloadFormat::Hex; }), "[socketio]\npayload_format = \"base64\"\n",
       R([](Doc& d) { d.socketio.payload_format = WsPayloadFormat::Base64; })},
  });
}

// The reader checks the width of a number and nothing more. QoS is a u8, so 3 is read although
// MQTT defines 0 to 2, and 256 is the first value to fail. The keep-alive is a u16, so 65535 is
// read and 65536 fails. Quotes make a YAML scalar a string, so `'1'` is refused for a number.
TEST(ProtocolSectionFiles, Mqtt) {
  // YAML has two kinds of emptiness here. A key with nothing after it reads as an empty section or
  // an empty list, while a written `null` or `~` is a unit value and fails for both. A dash with
  // nothing after it counts as an empty mapping, so the item fails for its missing topic, at 5:6,
  // the column right after the dash.
  run_document_cases({
      {"empty table, empty value", "mqtt:\n", R(), "[mqtt]\n", R()},
      {"empty inline table, empty array", "mqtt: {}\n", R(), "mqtt = []\n", R()},
      {"two by position", "", NA(), "mqtt = [\"client-1\", 30]\n", R([](Doc& d) {
         // The client id takes the first place and the keep-alive the second. The other settings,
         // such as the clean-session flag, stay at their defaults.
         d.mqtt.client_id = "client-1";
         d.mqtt.keep_alive_secs = 30;
       })},
      {"keep-alive off and largest", "mqtt: {keep_alive_secs: 0}\n", R([](Doc& d) { d.mqtt.keep_alive_secs = 0; }),
       "[mqtt]\nkeep_alive_secs = 65535\n", R([](Doc& d) { d.mqtt.keep_alive_secs = 65535; })},
      {"keep-alive past 16 bits", "mqtt: {keep_alive_secs: 65536}\n",
       F("mqtt.keep_alive_secs: invalid value: integer `65536`, expected u16 at line 3 column 25 @3:25"),
       "[mqtt]\nkeep_alive_secs = -1\n", F("invalid value: integer `-1`, expected u16 @4:19")},
      {"QoS 3 is read", "mqtt: {publish_qos: 3}\n", R([](Doc& d) { d.mqtt.publish_qos = 3; }), "[mqtt]\nwill_qos = 3\n",
       R([](Doc& d) { d.mqtt.will_qos = 3; })},
      {"QoS past 8 bits", "mqtt: {publish_qos: 256}\n",
       F("mqtt.publish_qos: invalid value: integer `256`, expected u8 at line 3 column 21 @3:21"),
       "[mqtt]\npublish_qos = 256\n", F("invalid value: integer `256`, expected u8 @4:15")},
      {"quoted QoS", "mqtt: {publish_qos: '1'}\n",
       F("mqtt.publish_qos: invalid type: string \"1\", expected u8 at line 3 column 21 @3:21"),
       "[mqtt]\npublish_qos = \"1\"\n", F("invalid type: string \"1\", expected u8 @4:15")},
      {"subscription with only a topic", "mqtt: {subscriptions: [{topic: a/#}]}\n", R([](Doc& d) {
         // Only the topic is required. The id defaults to empty, the QoS to 0 and the last flag to
         // true, so a subscription written by hand in its shortest form is switched on that way.
         d.mqtt.subscriptions = {{"", "a/#", 0, true}};
       }),
       "[[mqtt.subscriptions]]\ntopic = \"a/#\"\n", R([](Doc& d) {
         d.mqtt.subscriptions = {{"", "a/#", 0, true}};
       })},
      {"subscription by position; a fifth dropped", "", NA(),
       "[mqtt]\nsubscriptions = [[\"s1\", \"t\"], [\"s2\", \"u\", 2, false, \"x\"]]\n", R([](Doc& d) {
         // The first entry stops after two elements and gets QoS 0 and true for the rest; the
         // second gives all four, and its fifth, `"x"`, is dropped. An entry of one element fails
         // with length 1, since the topic belongs in place 1.
         d.mqtt.subscriptions = {{"s1", "t", 0, true}, {"s2", "u", 2, false}};
       })},
      {"subscription of one text", "", NA(), "[mqtt]\nsubscriptions = [[\"s1\"]]\n",
       F("invalid length 1, expected struct MqttSubscription with 4 elements @4:18")},
      {"empty subscription", "mqtt:\n  subscriptions:\n    -\n",
       F("mqtt.subscriptions[0]: missing field `topic` at line 5 column 6 @5:6"), "[[mqtt.subscriptions]]\n",
       F("missing field `topic` @3:1")},
      {"unknown key skipped", "mqtt: {password: p, subscriptions: [{topic: t, password: p}]}\n", R([](Doc& d) {
         // No key named `password` is known to the section or to a subscription, so both are
         // skipped and neither value reaches the document.
         d.mqtt.subscriptions = {{"", "t", 0, true}};
       }),
       "[mqtt]\npassword = \"p\"\n[[mqtt.subscriptions]]\ntopic = \"t\"\npassword = \"p\"\n", R([](Doc& d) {
         // The second `password` stands after the `[[mqtt.subscriptions]]` header and so belongs
         // to that entry, not to `[mqtt]`.
         d.mqtt.subscriptions = {{"", "t", 0, true}};
       })},
      {"a key twice with equal values", "mqtt: {subscriptions: [{topic: t, topic: t}]}\n",
       F("mqtt.subscriptions[0]: duplicate field `topic` at line 3 column 24 @3:24"), "", NA()},
      {"subscriptions with nothing after the key", "mqtt:\n  subscriptions:\n", R(), "", NA()},
      {"a sequence", "mqtt: [c]\n",
       F("mqtt: invalid type: sequence, expected struct MqttSettings at line 3 column 7 @3:7"), "", NA()},
      {"written null", "mqtt: null\n",
       F("mqtt: invalid type: unit value, expected struct MqttSettings at line 3 column 7 @3:7"), "", NA()},
      {"tilde under subscriptions", "mqtt: {subscriptions: ~}\n",
       F("mqtt.subscriptions: invalid type: unit value, expected a sequence at line 3 column 23 @3:23"), "", NA()},
  });
}

// The table rows state differences from a default document, so a default that was wrong there as
// well would pass unseen. This test names the two values outright. Neither is what
// zero-initialising would give, which would be 0 and false.
TEST(ProtocolSectionFiles, AnEmptyMqttTableKeepsKeepAliveAndCleanSession) {
  // The name and url are required and must stand before `[mqtt]` in the TOML text, because keys
  // after a table header belong to that table. `std::pair{...}` turns both literals into `const
  // char*`, which gives the two elements the one type that the braced list needs.
  for (auto [text, format] : {std::pair{"name = \"n\"\nurl = \"u\"\n[mqtt]\n", reader::DocumentFormat::Toml},
                              std::pair{"name: n\nurl: u\nmqtt: {}\n", reader::DocumentFormat::Yaml}}) {
    auto read = reader::read_document<Doc>(text, format);
    // This has to stop the test on failure, since the lines below reach into the result. The text
    // is printed to tell which format failed.
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->mqtt.keep_alive_secs, 60);
    EXPECT_TRUE(read->mqtt.clean_session);
  }
}

TEST(ProtocolSectionFiles, Graphql) {
  // A misspelt key raises no error: `operation: Op` is skipped and the operation name keeps its
  // default. A known key written twice does fail, and the position is that of the second one, 4:3.
  // The connection parameters are stored as the text given, with no check that they are JSON.
  run_document_cases({
      {"empty forms", "graphql:\n", R(), "graphql = {}\n", R()},
      {"two strings by position", "", NA(), "graphql = [\"Op\", \"wss://s\"]\n", R([](Doc& d) {
         // The order by position starts with the operation name and the subscription url. The
         // schema source comes fourth, so the next row needs three empty texts ahead of it.
         d.graphql.operation_name = "Op";
         d.graphql.subscription_url = "wss://s";
       })},
      {"fourth element sdl_file", "", NA(), "graphql = [\"\", \"\", \"\", \"sdl_file\"]\n",
       R([](Doc& d) { d.graphql.schema_source = GraphqlSchemaSource::SdlFile; })},
      {"schema source in upper case", "graphql: {schema_source: SDL_FILE}\n",
       F("graphql.schema_source: unknown variant `SDL_FILE`, expected `introspection` or `sdl_file` at line 3 column "
         "26 @3:26"),
       "[graphql]\nschema_source = \"file\"\n",
       F("unknown variant `file`, expected `introspection` or `sdl_file` @4:17")},
      {"misspelt key skipped", "graphql: {operation: Op}\n", R(), "[graphql]\noperation = \"Op\"\n", R()},
      {"operation name twice", "graphql:\n  operation_name: A\n  operation_name: B\n",
       F("graphql: duplicate field `operation_name` at line 4 column 3 @4:3"), "", NA()},
      {"connection params that are no JSON", "graphql: {connection_params: 'not json'}\n",
       R([](Doc& d) { d.graphql.connection_params = "not json"; }), "[graphql]\nconnection_params = \"not json\"\n",
       R([](Doc& d) { d.graphql.connection_params = "not json"; })},
      {"a sequence", "graphql: [Op]\n",
       F("graphql: invalid type: sequence, expected struct GraphqlSettings at line 3 column 10 @3:10"), "", NA()},
  });
}

// What may stand for the whole section depends on its type. Nothing after the key, an empty
// mapping or table, an empty TOML array and a TOML date-time all give the defaults. A number, a
// boolean, a written null or a text fails, and a quoted empty text counts as a text, so `grpc: ''`
// fails where `grpc:` is read.
TEST(ProtocolSectionFiles, Grpc) {
  // A deadline of 0 is the default, which is why that YAML row expects an unchanged document.
  // `timeout` and `deadlineMs` are unknown keys and leave it at 0. The source is matched by exact
  // spelling, so `proto-files` with a hyphen fails where `proto_files` is read.
  run_document_cases({
      {"empty table, empty mapping", "grpc: {}\n", R(), "[grpc]\n", R()},
      {"empty value, empty array", "grpc:\n", R(), "grpc = []\n", R()},
      {"service and method only", "grpc: {service: s.S, method: M}\n", R([](Doc& d) {
         // Neither key asks for the other settings: the source keeps its default and no proto file
         // has to be listed. The next row is the counterpart, a `proto_files` source that is read
         // without a list.
         d.grpc.service = "s.S";
         d.grpc.method = "M";
       }),
       "[grpc]\nservice = \"s.S\"\nmethod = \"M\"\n", R([](Doc& d) {
         d.grpc.service = "s.S";
         d.grpc.method = "M";
       })},
      {"proto files without a list", "grpc: {source: proto_files}\n",
       R([](Doc& d) { d.grpc.source = GrpcDescriptorSource::ProtoFiles; }), "[grpc]\nsource = \"proto_files\"\n",
       R([](Doc& d) { d.grpc.source = GrpcDescriptorSource::ProtoFiles; })},
      {"deadlines", "grpc: {deadline_ms: 0}\n", R(), "[grpc]\ndeadline_ms = 4294967295\n",
       R([](Doc& d) { d.grpc.deadline_ms = 4294967295u; })},
      {"deadline out of range", "grpc: {deadline_ms: -1}\n",
       F("grpc.deadline_ms: invalid type: integer `-1`, expected u32 at line 3 column 21 @3:21"),
       "[grpc]\ndeadline_ms = 4294967296\n", F("invalid value: integer `4294967296`, expected u32 @4:15")},
      {"source Reflection and proto-files", "grpc: {source: Reflection}\n",
       F("grpc.source: unknown variant `Reflection`, expected `reflection` or `proto_files` at line 3 column 16 "
         "@3:16"),
       "[grpc]\nsource = \"proto-files\"\n",
       F("unknown variant `proto-files`, expected `reflection` or `proto_files` @4:10")},
      {"source with an empty value", "grpc:\n  source:\n",
       F("grpc.source: unknown variant ``, expected `reflection` or `proto_files` at line 4 column 10 @4:10"),
       "[grpc]\nsource = \"\"\n", F("unknown variant ``, expected `reflection` or `proto_files` @4:10")},
      {"unknown keys skipped", "grpc: {timeout: 5, deadlineMs: 5}\n", R(), "[grpc]\ntimeout = 5\ndeadlineMs = 5\n",
       R()},
      {"two by position; a ninth ignored", "grpc: [proto_files, [a.proto]]\n",
       F("grpc: invalid type: sequence, expected struct GrpcSettings at line 3 column 7 @3:7"),
       "grpc = [\"proto_files\", [\"a.proto\"]]\n", R([](Doc& d) {
         // The source comes first and the list of proto files second. In the row after this one
         // the first eight of nine elements equal the defaults and the ninth is dropped, so it
         // expects no change at all.
         d.grpc.source = GrpcDescriptorSource::ProtoFiles;
         d.grpc.proto_files = {"a.proto"};
       })},
      {"nine by position", "", NA(), "grpc = [\"reflection\", [], [], \"\", \"\", \"\", 0, [], \"ninth\"]\n", R()},
      {"date-time and a number for the section", "", NA(), "grpc = 1979-05-27\n", R()},
      {"a number", "grpc: 5\n",
       F("grpc: invalid type: integer `5`, expected struct GrpcSettings at line 3 column 7 @3:7"), "grpc = 5\n",
       F("invalid type: integer `5`, expected struct GrpcSettings @3:8")},
      {"tilde", "grpc: ~\n", F("grpc: invalid type: unit value, expected struct GrpcSettings at line 3 column 7 @3:7"),
       "grpc = true\n", F("invalid type: boolean `true`, expected struct GrpcSettings @3:8")},
      {"quoted empty text", "grpc: ''\n",
       F("grpc: invalid type: string \"\", expected struct GrpcSettings at line 3 column 7 @3:7"), "grpc = ''\n",
       F("invalid type: string \"\", expected struct GrpcSettings @3:8")},
      {"the same proto file twice", "grpc: {proto_files: [a.proto, a.proto]}\n", R([](Doc& d) {
         // As with the Socket.IO listeners, a repeated path stays in the list twice.
         d.grpc.proto_files = {"a.proto", "a.proto"};
       }),
       "[grpc]\nproto_files = [\"a.proto\", \"a.proto\"]\n", R([](Doc& d) {
         d.grpc.proto_files = {"a.proto", "a.proto"};
       })},
      {"a message that is no JSON", "grpc: {message: '{'}\n", R([](Doc& d) { d.grpc.message = "{"; }),
       "[grpc]\nmessage = \"{\"\n", R([](Doc& d) { d.grpc.message = "{"; })},
      {"a bare number as service", "grpc: {service: 42}\n", R([](Doc& d) { d.grpc.service = "42"; }),
       "[grpc]\nservice = 42\n", F("invalid type: integer `42`, expected a string @4:11")},
  });
}

}  // namespace
}  // namespace corvanite::testing
