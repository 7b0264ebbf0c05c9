// The edge cases of the request record and its parts as an imported document holds them,
// read in both modes. Where the modes differ (a one-key enumeration object holding `{}`,
// the surplus-element text) both outcomes are given.

#include <string>

#include <gtest/gtest.h>

#include "core/transfer/json_readers.h"
#include "tests/core/reader/read_case.h"

namespace corvanite {
namespace {

using testing::expect_cases;
using testing::read_ok;
using reader::ReadMode;

// Shared tail of the unknown-variant message for `method`; the order of the names is part of the
// compared text.
constexpr std::string_view kMethodChoices =
    "expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`";

//! The first 27 of the 28 fields by position, with `dirty` and `collection_id` replaced.
std::string tab_array(std::string_view dirty, std::string_view collection_id) {
  // The literal holds 25 elements and the two arguments bring it to 27. Both are pasted in as raw
  // JSON, so one argument can carry several elements: "null, false, 1" makes the array 29 long.
  // The fixed elements spell out the defaults of a new tab, which a test below relies on when it
  // compares the result with a minimal record.
  return std::string(R"(["r1", "Ping", "GET", "/ping", [], [], "", "none", "json", [], [], {}, false, [], "", [], {},
                         "", "", "http", {}, {}, {}, {}, {}, )") +
         std::string(dirty) + ", " + std::string(collection_id) + "]";
}

TEST(JsonReadRequestTab, EdgeCases) {
  const std::string twenty_seven = tab_array("false", "null");
  const std::string dirty_null = tab_array("null", "null");
  const std::string twenty_nine = tab_array("false", "null, false, 1");
  // A row with two texts gives one outcome for both modes; a third text is the outcome in Command
  // mode, with the second then standing for Stored. id, name, method and url are required, and the
  // first one missing is the one named, so `{}` complains about `id`. Null is refused for `body`
  // and `network` but accepted for `collection_id`, which can be empty. Key names are
  // case-sensitive: `URL` is an unknown key, and `url` is then missing.
  expect_cases<RequestTabState>({
      {R"({"id": "r1", "name": "Ping", "method": "GET", "url": "/ping"})", ""},
      {R"({"id": "r1", "name": "Ping", "url": "/ping"})", "missing field `method`"},
      {R"({})", "missing field `id`"},
      {R"({"id": "r", "name": "n", "method": "get", "url": ""})",
       std::string("unknown variant `get`, ") + std::string(kMethodChoices)},
      {R"({"id": "r", "name": "n", "method": {"POST": null}, "url": ""})", ""},
      {R"({"id": "r", "name": "n", "method": {"POST": 1}, "url": ""})", "invalid type: integer `1`, expected unit"},
      {R"({"id": "r", "name": "n", "method": {"POST": {}}, "url": ""})", "", "invalid type: map, expected unit"},
      {R"({"id": "r", "name": "n", "method": {}, "url": ""})", "invalid value: map, expected map with a single key"},
      {R"({"id": "r", "name": "n", "method": {"GET": null, "POST": null}, "url": ""})",
       "invalid value: map, expected map with a single key"},
      {R"({"id": "r", "name": "n", "method": "GET", "url": "", "body": null})",
       "invalid type: null, expected a string"},
      {R"({"id": "r", "name": "n", "method": "GET", "url": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"id": "r", "name": [], "method": "GET", "url": ""})", "invalid type: sequence, expected a string"},
      {R"({"id": "r", "name": "n", "method": "GET", "url": "", "dirty": "false"})",
       "invalid type: string \"false\", expected a boolean"},
      {R"({"id": "r", "name": "n", "method": "GET", "url": "", "collection_id": null})", ""},
      {R"({"id": "r", "name": "n", "method": "GET", "url": "", "collection_id": 3})",
       "invalid type: integer `3`, expected a string"},
      {R"({"id": "r", "name": "n", "method": "GET", "url": "", "network": null})",
       "invalid type: null, expected struct NetworkSettings"},
      {R"({"id": "r", "name": "n", "method": "GET", "url": "", "zz": [1, 2]})", ""},
      {R"({"id": "r", "name": "n", "method": "GET", "URL": ""})", "missing field `url`"},
      {R"({"id": "r", "name": "n", "method": "GET", "url": "", "disabled_json_paths": ["/a", 2]})",
       "invalid type: integer `2`, expected a string"},
      {R"(["r1", "Ping", "GET", "/ping"])", ""},
      {R"(["r1", "Ping", "GET"])", "invalid length 3, expected struct RequestTabState with 28 elements"},
      {R"([])", "invalid length 0, expected struct RequestTabState with 28 elements"},
      {twenty_seven, ""},
      {dirty_null, "invalid type: null, expected a boolean"},
      {twenty_nine, "invalid length 29, expected 28 elements in sequence",
       "invalid length 29, expected fewer elements in array"},
      {R"("r1")", "invalid type: string \"r1\", expected struct RequestTabState"},
      {R"(7)", "invalid type: integer `7`, expected struct RequestTabState"},
      {R"(null)", "invalid type: null, expected struct RequestTabState"},
  });
  for (const auto mode : {ReadMode::Stored, ReadMode::Command}) {
    const auto minimal = read_ok<RequestTabState>(R"({"id": "r1", "name": "Ping", "method": "GET", "url": "/ping"})",
                                                  mode);
    // The factory's tab with only the url changed must equal the minimal record, so the defaults
    // used by the reader and those of a newly made tab have to be kept in step.
    auto expected = new_request_tab("r1", "Ping");
    expected.url = "/ping";
    EXPECT_EQ(minimal, expected);
    // Literal numbers are checked as well, because the comparison above would still hold if a
    // default changed in the reader and the factory together.
    EXPECT_EQ(minimal.network.timeout_ms, 30000u);
    EXPECT_EQ(minimal.network.max_redirects, 10u);
    EXPECT_EQ(minimal.mqtt.keep_alive_secs, 60u);
    EXPECT_TRUE(minimal.mqtt.clean_session);
    EXPECT_EQ(minimal.socketio.ack_timeout_ms, 10000u);
    EXPECT_EQ(minimal.socketio.version, SocketIoVersion::V4);
    EXPECT_EQ(minimal.socketio.payload_format, WsPayloadFormat::Json);
    EXPECT_EQ(minimal.auth, default_auth_config());
    // Position and name lead to the same record. The four-element array leaves the other 24 fields
    // to their defaults, while the 27-element one writes nearly all of them out; if a default
    // changes, tab_array must change with it.
    EXPECT_EQ(read_ok<RequestTabState>(R"(["r1", "Ping", "GET", "/ping"])", mode), minimal);
    EXPECT_EQ(read_ok<RequestTabState>(twenty_seven, mode), minimal);
    EXPECT_EQ(read_ok<RequestTabState>(
                  R"({"id": "r", "name": "n", "method": {"POST": null}, "url": ""})", mode).method,
              HttpMethod::Post);
  }
}

TEST(JsonReadRows, EdgeCases) {
  using Rows = std::vector<KeyValueRow>;
  using Fields = std::vector<FormDataField>;
  // The length in the message is the position of the first required element that is lacking, not
  // the number of elements given. `id` has a default, so `[[]]` passes position 0 and stops at
  // `key`, which gives 1; `["r1", "a"]` stops at `value`, which gives 2. One bad row fails the
  // whole list, as the last case shows with its third row. `type` is not a member of this row, so
  // its integer is ignored.
  expect_cases<Rows>({
      {R"([])", ""},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"key": "a"}])", "missing field `value`"},
      {R"([{"key": "a", "description": "d"}])", "missing field `value`"},
      {R"([{"value": "a"}])", "missing field `key`"},
      {R"([{}])", "missing field `key`"},
      {R"([{"Key": "a", "value": "b"}])", "missing field `key`"},
      {R"([{"key": "a", "value": 5}])", "invalid type: integer `5`, expected a string"},
      {R"([{"key": "a", "value": null}])", "invalid type: null, expected a string"},
      {R"([{"key": "a", "value": "b", "enabled": null}])", "invalid type: null, expected a boolean"},
      {R"([{"key": "a", "value": "b", "enabled": "false"}])", "invalid type: string \"false\", expected a boolean"},
      {R"([{"key": "a", "value": "b", "type": 3}])", ""},
      {R"([["r1", "a", "b"]])", ""},
      {R"([["r1", "a"]])", "invalid length 2, expected struct KeyValueRow with 5 elements"},
      {R"([[]])", "invalid length 1, expected struct KeyValueRow with 5 elements"},
      {R"([["r1", "a", "b", "", true, 6]])", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      {R"(["Accept"])", "invalid type: string \"Accept\", expected struct KeyValueRow"},
      {R"([{"key": "a", "value": "b"}, {"key": "c", "value": "d"}, {"key": "e"}])", "missing field `value`"},
  });
  // A form field requires only its key, so `{"key": "a"}` reads here although the same text fails
  // as a key-value row. By position, `["f1"]` lacks the key at position 1.
  expect_cases<Fields>({
      {R"([{"key": "a"}])", ""},
      {R"([{"value": "a"}])", "missing field `key`"},
      {R"([{}])", "missing field `key`"},
      {R"([["f1", "a"]])", ""},
      {R"([["f1"]])", "invalid length 1, expected struct FormDataField with 6 elements"},
  });
  for (const auto mode : {ReadMode::Stored, ReadMode::Command}) {
    // A row without an id gets an empty one and not a generated one, and a row that does not
    // mention `enabled` is on.
    EXPECT_EQ(read_ok<Rows>(R"([{"key": "a", "value": "b"}])", mode), (Rows{{"", "a", "b", "", true}}));
    EXPECT_EQ(read_ok<Rows>(R"([["r1", "a", "b"]])", mode), (Rows{{"r1", "a", "b", "", true}}));
    EXPECT_EQ(read_ok<Fields>(R"([{"key": "a"}])", mode), (Fields{{"", "a", "", false, "", true}}));
    EXPECT_EQ(read_ok<Fields>(R"([["f1", "a"]])", mode), (Fields{{"f1", "a", "", false, "", true}}));
  }
}

TEST(JsonReadCollectionFormat, EdgeCases) {
  // A name must match exactly: neither upper case nor `yml` is taken as another spelling. In the
  // object form the name is checked before its content, so `{"json": true}` reports the unknown
  // name, while `{"toml": true}` gets as far as the content and reports that null was expected
  // there, worded as "unit".
  expect_cases<CollectionFormat>({
      {R"("yaml")", ""},
      {R"("toml")", ""},
      {R"("YAML")", "unknown variant `YAML`, expected `yaml` or `toml`"},
      {R"("yml")", "unknown variant `yml`, expected `yaml` or `toml`"},
      {R"("json")", "unknown variant `json`, expected `yaml` or `toml`"},
      {R"({"toml": null})", ""},
      {R"({"toml": true})", "invalid type: boolean `true`, expected unit"},
      {R"({"json": true})", "unknown variant `json`, expected `yaml` or `toml`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["yaml"])", "invalid type: sequence, expected string or map"},
  });
  EXPECT_EQ(read_ok<CollectionFormat>(R"({"toml": null})", ReadMode::Command), CollectionFormat::Toml);
  // Goes through the two steps by hand, parse and then read, to show that the format's own read
  // function gives the same result as the generic path. The ASSERT guards the dereference on the
  // next line.
  auto parsed = reader::parse_for_mode(R"("toml")", ReadMode::Command);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json_read_collection_format(*parsed), CollectionFormat::Toml);
}

TEST(JsonReadProtocolSections, EdgeCases) {
  // An integer outside the range is an "invalid value", while a fraction or a string is an
  // "invalid type". For a u32, 4294967295 reads and 4294967296 does not. Templates follow the rule
  // for rows: the id may be left out but the name may not, so `["t1"]` fails with length 1. The
  // ten-element array is one element too long, and the two modes word that differently.
  expect_cases<WebSocketSettings>({
      {R"({})", ""},
      {R"([])", ""},
      {R"(null)", "invalid type: null, expected struct WebSocketSettings"},
      {R"({"reconnect": "limited"})", ""},
      {R"({"reconnect": {"limited": null}})", ""},
      {R"({"reconnect": "Limited"})", "unknown variant `Limited`, expected one of `off`, `limited`, `always`"},
      {R"({"reconnect": {"limited": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"reconnect": {"off": null, "always": null}})", "invalid value: map, expected map with a single key"},
      {R"({"auto_ping_secs": 4294967295})", ""},
      {R"({"auto_ping_secs": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"auto_ping_secs": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"auto_ping_secs": 30.5})", "invalid type: floating point `30.5`, expected u32"},
      {R"({"auto_ping_secs": "30"})", "invalid type: string \"30\", expected u32"},
      {R"({"templates": [{"name": "ping"}]})", ""},
      {R"({"templates": [{"id": "t1"}]})", "missing field `name`"},
      {R"({"templates": [["t1", "ping"]]})", ""},
      {R"({"templates": [["t1"]]})", "invalid length 1, expected struct WsMessageTemplate with 4 elements"},
      {R"([[], [], "", "text", 0, "off", 0, false, [], 1])", "invalid length 10, expected 9 elements in sequence",
       "invalid length 10, expected fewer elements in array"},
      {R"([["chat"], [], "hi"])", ""},
  });
  // A list and an enumeration are also read on their own, outside a record, because null gets a
  // different wording for each: "a sequence" for the list, "string or map" for the enumeration.
  expect_cases<std::vector<WsMessageTemplate>>({{R"(null)", "invalid type: null, expected a sequence"}});
  expect_cases<WsReconnect>({{R"(null)", "invalid type: null, expected string or map"}});
  // The member is called `deadline_ms`. `timeout_ms` is an unknown key here, so the string under
  // it does no harm, although the same name is a checked number in NetworkSettings.
  expect_cases<GrpcSettings>({
      {R"({})", ""},
      {R"({"deadline_ms": 0, "timeout_ms": "x"})", ""},
      {R"(null)", "invalid type: null, expected struct GrpcSettings"},
  });
  expect_cases<GraphqlSettings>({
      {R"([])", ""},
      {R"({"connection_params": {"a": 1}})", "invalid type: map, expected a string"},
  });
  // Bounds come from the width of the member: 65535 reads as the u16 keep-alive and 65536 does
  // not; 255 reads as the u8 publish_qos and 256 does not. The reader applies no narrower limit,
  // so a will_qos of 3 is accepted. A number with a decimal point is refused even when it is
  // whole, as 60.0 is. An empty subscription array fails with length 1 because the id at position
  // 0 has a default and the topic at position 1 has none.
  expect_cases<MqttSettings>({
      {R"({})", ""},
      {R"([])", ""},
      {R"({"keep_alive_secs": 0})", ""},
      {R"({"keep_alive_secs": 65535})", ""},
      {R"({"keep_alive_secs": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"keep_alive_secs": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"keep_alive_secs": 60.0})", "invalid type: floating point `60.0`, expected u16"},
      {R"({"keep_alive_secs": "60"})", "invalid type: string \"60\", expected u16"},
      {R"({"will_qos": 3, "publish_qos": 255})", ""},
      {R"({"publish_qos": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"clean_session": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"clean_session": null})", "invalid type: null, expected a boolean"},
      {R"({"password": "hunter2"})", ""},
      {R"({"subscriptions": [{"topic": "a/#"}]})", ""},
      {R"({"subscriptions": [{"id": "s1"}]})", "missing field `topic`"},
      {R"({"subscriptions": [["s1", "a/#"]]})", ""},
      {R"({"subscriptions": [["s1"]]})", "invalid length 1, expected struct MqttSubscription with 4 elements"},
      {R"({"subscriptions": [[]]})", "invalid length 1, expected struct MqttSubscription with 4 elements"},
      {R"({"subscriptions": [["s1", "a", 0, true, 5]]})", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array"},
      {R"({"subscriptions": ["a/#"]})", "invalid type: string \"a/#\", expected struct MqttSubscription"},
      {R"({"subscriptions": null})", "invalid type: null, expected a sequence"},
      {R"(["", 60, true, "", "", "", 0, false, [], "", "", "text", 0, false, [], 1])",
       "invalid length 16, expected 15 elements in sequence", "invalid length 16, expected fewer elements in array"},
  });
  // The accepted versions are `v4` and `v2`, in lower case, and there is no `v3`. `auth_payload`
  // is text, so an object in its place is refused. An element of the wrong type inside `listeners`
  // fails the whole record.
  expect_cases<SocketIoSettings>({
      {R"({})", ""},
      {R"([])", ""},
      {R"({"version": "v2"})", ""},
      {R"({"version": {"v2": null}})", ""},
      {R"({"version": "v3"})", "unknown variant `v3`, expected `v4` or `v2`"},
      {R"({"version": "V4"})", "unknown variant `V4`, expected `v4` or `v2`"},
      {R"({"payload_format": "base64"})", ""},
      {R"({"payload_format": "JSON"})", "unknown variant `JSON`, expected one of `text`, `json`, `hex`, `base64`"},
      {R"({"auth_payload": {"token": "x"}})", "invalid type: map, expected a string"},
      {R"({"ack_timeout_ms": 4294967295})", ""},
      {R"({"ack_timeout_ms": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"listeners": ["message", 5]})", "invalid type: integer `5`, expected a string"},
      {R"(["/io", "/chat", "v2"])", ""},
  });
  for (const auto mode : {ReadMode::Stored, ReadMode::Command}) {
    EXPECT_EQ(read_ok<MqttSettings>("[]", mode), MqttSettings{});
    EXPECT_EQ(read_ok<MqttSettings>("{}", mode).keep_alive_secs, 60u);
    EXPECT_EQ(read_ok<SocketIoSettings>("[]", mode), SocketIoSettings{});
    // Only the topic is given. The expected row shows what fills the rest: an empty id, 0 for the
    // third member, and enabled.
    const auto sub = read_ok<MqttSettings>(R"({"subscriptions": [{"topic": "a/#"}]})", mode).subscriptions;
    EXPECT_EQ(sub, (std::vector<MqttSubscription>{{"", "a/#", 0, true}}));
    // The third position is the version; the array ends there, so the acknowledgement timeout
    // keeps its default of 10000.
    const auto io = read_ok<SocketIoSettings>(R"(["/io", "/chat", "v2"])", mode);
    EXPECT_EQ(io.version, SocketIoVersion::V2);
    EXPECT_EQ(io.ack_timeout_ms, 10000u);
    EXPECT_EQ(read_ok<WebSocketSettings>(R"([["chat"], [], "hi"])", mode).draft, "hi");
  }
}

TEST(JsonReadAuth, EdgeCases) {
  constexpr std::string_view kTypes =
      "expected one of `inherit`, `none`, `basic`, `bearer`, `api_key`, `digest`, `jwt`, `aws_sigv4`, `oauth2`";
  // `type` accepts a string or an object with exactly one key, so an empty object and one with two
  // keys fail with the same message, and null is refused rather than read as the default. A
  // section may be an array: two elements fill `basic`, and a third is surplus. The record has
  // eight members, so the array of nine is one too long. `Type` is an unknown key and passes
  // unnoticed.
  expect_cases<AuthConfig>({
      {R"({})", ""},
      {R"([])", ""},
      {R"({"type": "bearer"})", ""},
      {R"({"type": {"bearer": null}})", ""},
      {R"({"type": "Bearer"})", std::string("unknown variant `Bearer`, ") + std::string(kTypes)},
      {R"({"type": "aws"})", std::string("unknown variant `aws`, ") + std::string(kTypes)},
      {R"({"type": {}})", "invalid value: map, expected map with a single key"},
      {R"({"type": {"basic": null, "none": null}})", "invalid value: map, expected map with a single key"},
      {R"({"type": {"basic": {}}})", "", "invalid type: map, expected unit"},
      {R"({"type": null})", "invalid type: null, expected string or map"},
      {R"({"type": 2})", "invalid type: integer `2`, expected string or map"},
      {R"({"basic": null})", "invalid type: null, expected struct BasicAuth"},
      {R"({"basic": {"username": null}})", "invalid type: null, expected a string"},
      {R"({"basic": ["u", "p"]})", ""},
      {R"({"basic": ["u", "p", "x"]})", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"({"api_key": {"location": {"cookie": null}}})", ""},
      {R"({"api_key": {"location": "Query"}})", "unknown variant `Query`, expected one of `header`, `query`, `cookie`"},
      {R"(["none", {}, {}, {}, {}, {}, {}, {}, {}])", "invalid length 9, expected 8 elements in sequence",
       "invalid length 9, expected fewer elements in array"},
      {R"({"Type": "basic", "zz": [1]})", ""},
  });
  // `ES512` is a real algorithm name but not one of those supported, so it gets the same message
  // as a wrongly cased one. Eleven elements are one more than the record holds. `alg` is the name
  // used in a token's header, but the member here is `algorithm`, so `alg` is skipped like other
  // unknown keys.
  expect_cases<JwtAuth>({
      {R"({})", ""},
      {R"([])", ""},
      {R"({"algorithm": {"RS256": null}})", ""},
      {R"({"algorithm": "hs256"})",
       "unknown variant `hs256`, expected one of `HS256`, `HS384`, `HS512`, `RS256`, `RS384`, `RS512`, `PS256`, "
       "`ES256`, `ES384`"},
      {R"({"algorithm": "ES512"})",
       "unknown variant `ES512`, expected one of `HS256`, `HS384`, `HS512`, `RS256`, `RS384`, `RS512`, `PS256`, "
       "`ES256`, `ES384`"},
      {R"({"algorithm": {"RS256": {}}})", "", "invalid type: map, expected unit"},
      {R"({"algorithm": null})", "invalid type: null, expected string or map"},
      {R"({"payload": {"sub": 1}})", "invalid type: map, expected a string"},
      {R"({"expires_in_secs": 3600.0})", "invalid type: floating point `3600.0`, expected u32"},
      {R"({"expires_in_secs": "3600"})", "invalid type: string \"3600\", expected u32"},
      {R"({"auto_iat": null})", "invalid type: null, expected a boolean"},
      {R"({"placement": "cookie"})", "unknown variant `cookie`, expected `header` or `query`"},
      {R"(["ES256", "s", false, "", "", true, 0, "header", "", "", 1])",
       "invalid length 11, expected 10 elements in sequence", "invalid length 11, expected fewer elements in array"},
      {R"({"alg": "RS256"})", ""},
  });
  // The five members are strings that default to empty, so null is a type error while leaving one
  // out is fine. The type of an element is checked as it is reached, which is why the integer at
  // the third place is reported although the array is short.
  expect_cases<AwsSigV4Auth>({
      {R"({"session_token": null})", "invalid type: null, expected a string"},
      {R"(["a", "b", "c", "d", "e", "f"])", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      {R"(["a", "b", 3])", "invalid type: integer `3`, expected a string"},
  });
  // The eighth position is use_pkce, so the string "x" there is measured against a boolean:
  // elements are matched by place, not by what they look like. The camel-case names are unknown
  // keys and are skipped, which leaves the record at its defaults.
  expect_cases<OAuth2Auth>({
      {R"({"grant_type": "refresh_token"})",
       "unknown variant `refresh_token`, expected one of `authorization_code`, `client_credentials`, `password`, "
       "`implicit`"},
      {R"({"grant_type": {"password": {}}})", "", "invalid type: map, expected unit"},
      {R"({"grant_type": {"password": null, "implicit": null}})", "invalid value: map, expected map with a single key"},
      {R"({"pkce_method": "s256"})", "unknown variant `s256`, expected `S256` or `plain`"},
      {R"({"client_auth": "basic"})", "unknown variant `basic`, expected `basic_header` or `request_body`"},
      {R"({"use_pkce": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"(["password", "", "", "", "", "", "", "x"])", "invalid type: string \"x\", expected a boolean"},
      {R"({"grantType": "implicit", "accessKey": "k"})", ""},
  });
  for (const auto mode : {ReadMode::Stored, ReadMode::Command}) {
    EXPECT_EQ(read_ok<AuthConfig>("[]", mode), default_auth_config());
    EXPECT_EQ(read_ok<AuthConfig>(R"({"bearer": {"token": "t"}})", mode).bearer.prefix, "Bearer");
    EXPECT_EQ(read_ok<AuthConfig>(R"({"bearer": {"prefix": ""}})", mode).bearer.prefix, "");
    // Array and object forms can be mixed: the record is given by position, and its basic section,
    // at the second place, by name.
    const auto pair = read_ok<AuthConfig>(R"(["basic", {"username": "u"}])", mode);
    EXPECT_EQ(pair.type, AuthType::Basic);
    EXPECT_EQ(pair.basic, (BasicAuth{"u", ""}));
    // The record reads without an error, yet the type stays inherit, because a wrongly cased key
    // sets nothing.
    EXPECT_EQ(read_ok<AuthConfig>(R"({"Type": "basic"})", mode).type, AuthType::Inherit);
    // The bearer token is kept although the type is basic. The sections are independent, and the
    // reader does not clear those that the type leaves unused.
    const auto both = read_ok<AuthConfig>(R"({"type": "basic", "bearer": {"token": "t"}})", mode);
    EXPECT_EQ(both.type, AuthType::Basic);
    EXPECT_EQ(both.bearer.token, "t");
    const auto jwt = read_ok<JwtAuth>(R"(["ES256", "k"])", mode);
    EXPECT_EQ(jwt.algorithm, JwtAlgorithm::ES256);
    EXPECT_EQ(jwt.secret, "k");
    EXPECT_EQ(jwt.header_prefix, "Bearer");
    // The skipped `alg` does not reach the record, so the algorithm is the default HS256 and not
    // RS256.
    EXPECT_EQ(read_ok<JwtAuth>(R"({"alg": "RS256"})", mode).algorithm, JwtAlgorithm::HS256);
    EXPECT_EQ(read_ok<AwsSigV4Auth>(R"(["a", "b", "c", "d", "e"])", mode), (AwsSigV4Auth{"a", "b", "c", "d", "e"}));
    const auto three = read_ok<OAuth2Auth>(R"(["password", "https://a", "https://t"])", mode);
    EXPECT_EQ(three.grant_type, OAuth2GrantType::Password);
    EXPECT_EQ(three.token_url, "https://t");
    EXPECT_TRUE(three.use_pkce);
    // Skipping must leave no trace: the result equals a default record in full, not only in
    // grant_type.
    EXPECT_EQ(read_ok<OAuth2Auth>(R"({"grantType": "implicit"})", mode), OAuth2Auth{});
  }
}

TEST(JsonReadNetwork, EdgeCases) {
  // `["o1", "a"]` gives id and host. The port at position 2 has a default, so the read goes past
  // it and stops at the required ip at position 3, which is why the message says length 3 for an
  // array of two. The record itself has 15 members, so the array of 16 is one too long in either
  // mode, with a different text for each.
  expect_cases<NetworkSettings>({
      {R"({})", ""},
      {R"([])", ""},
      {R"(null)", "invalid type: null, expected struct NetworkSettings"},
      {R"({"timeout_ms": 4294967295})", ""},
      {R"({"timeout_ms": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"timeout_ms": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"timeout_ms": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"max_redirects": null})", "invalid type: null, expected u32"},
      {R"({"dns_servers": null})", "invalid type: null, expected a sequence"},
      {R"({"http_version": {"http2": null}})", ""},
      {R"({"http_version": "HTTP2"})", "unknown variant `HTTP2`, expected one of `auto`, `http1`, `http2`"},
      {R"({"proxy_mode": "socks"})", "unknown variant `socks`, expected one of `none`, `http`, `socks5`"},
      {R"({"proxy_mode": {}})", "invalid value: map, expected map with a single key"},
      {R"([[], [], false, "", "", "", "", "auto", "none", "", 0, true, 10, true, true, 1])",
       "invalid length 16, expected 15 elements in sequence", "invalid length 16, expected fewer elements in array"},
      {R"([[], [], true])", ""},
      {R"({"resolve_overrides": [{"host": "a", "ip": "127.0.0.1"}]})", ""},
      {R"({"resolve_overrides": [{"host": "a"}]})", "missing field `ip`"},
      {R"({"resolve_overrides": [{"host": "a", "ip": "1", "port": 65536}]})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"resolve_overrides": [["o1", "a"]]})", "invalid length 3, expected struct DnsOverride with 5 elements"},
  });
  // Only a stored document can hold a key twice; a command's parse keeps the last value.
  EXPECT_EQ(testing::outcome<NetworkSettings>(R"({"timeout_ms": 1, "timeout_ms": 1})", ReadMode::Stored),
            "duplicate field `timeout_ms`");
  for (const auto mode : {ReadMode::Stored, ReadMode::Command}) {
    EXPECT_EQ(read_ok<NetworkSettings>("[]", mode), NetworkSettings{});
    // The third position is allow_insecure_tls. It is checked by value because a shift by one
    // place could still read without an error.
    EXPECT_TRUE(read_ok<NetworkSettings>(R"([[], [], true])", mode).allow_insecure_tls);
    // Only host and ip are given, so the id is empty, the port is 0 and the override is enabled.
    const auto o = read_ok<NetworkSettings>(R"({"resolve_overrides": [{"host": "a", "ip": "1"}]})", mode);
    EXPECT_EQ(o.resolve_overrides, (std::vector<DnsOverride>{{"", "a", 0, "1", true}}));
  }
}

TEST(ContentReaders, EdgeCasesOfTheStoredForm) {
  // A value of the wrong type is reported as soon as it is met, before the reader looks for
  // missing members: `{"id": 7}` lacks name, method and url as well, but the error is about the
  // integer.
  expect_cases<RequestTabState>({
      {R"({"id": 7})", "invalid type: integer `7`, expected a string"},
      {R"({"id": "r", "name": "n", "method": "GET"})", "missing field `url`"},
  });
  // A member with a default may be left out but may not be null; the default does not stand in for
  // an explicit null.
  expect_cases<std::vector<KeyValueRow>>({
      {R"([{"key": "a", "value": "b", "enabled": null}])", "invalid type: null, expected a boolean"},
      {R"([{"key": "a", "value": "b", "description": null}])", "invalid type: null, expected a string"},
  });
  expect_cases<NetworkSettings>({
      {R"({"timeout_ms": "30000"})", "invalid type: string \"30000\", expected u32"},
      {R"({"timeout_ms": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"max_redirects": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"http_version": "http3"})", "unknown variant `http3`, expected one of `auto`, `http1`, `http2`"},
      {R"({"http_version": {"http2": {}}})", "", "invalid type: map, expected unit"},
      {R"({"http_version": {"http2": 1}})", "invalid type: integer `1`, expected unit"},
  });
  // A repeated known key is refused in Stored mode but reads in Command mode. A repeated unknown
  // key is no error in either mode, so `zz` may occur twice. In the object form of an enumeration,
  // null content reads in both modes, `{}` only in Stored, and the integer 1 in neither.
  expect_cases<WebSocketSettings>({
      {R"({"draft": "a", "draft": "b"})", "duplicate field `draft`", ""},
      {R"({"zz": 1, "zz": 2, "Draft": "x", "deep": [[1, [2]]]})", ""},
      {R"({"draft_format": "Hex"})", "unknown variant `Hex`, expected one of `text`, `json`, `hex`, `base64`"},
      {R"({"draft_format": {"hex": null}})", ""},
      {R"({"draft_format": {"hex": {}}})", "", "invalid type: map, expected unit"},
      {R"({"draft_format": {"hex": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"draft_format": {}})", "invalid value: map, expected map with a single key"},
      {R"({"draft_format": 2})", "invalid type: integer `2`, expected string or map"},
      {R"({"hide_control_frames": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"hide_control_frames": 1})", "invalid type: integer `1`, expected a boolean"},
  });
  // Six elements are the full length. Stopping after the fourth leaves the last two at their
  // defaults, and a seventh is surplus.
  expect_cases<GraphqlSettings>({
      {R"(["Op", "", "", "sdl_file"])", ""},
      {R"(["Op", "", "", "sdl_file", "", [], 7])", "invalid length 7, expected 6 elements in sequence",
       "invalid length 7, expected fewer elements in array"},
  });
  expect_cases<MqttSettings>({
      {R"({"keep_alive_secs": 70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"will_qos": 7})", ""},
  });
  expect_cases<GrpcSettings>({{R"({"deadline_ms": 30.0})", "invalid type: floating point `30.0`, expected u32"}});
  for (const auto mode : {ReadMode::Stored, ReadMode::Command}) {
    // `Draft` is skipped as an unknown key, so the draft stays empty, and so does not take the
    // "x".
    EXPECT_EQ(read_ok<WebSocketSettings>(R"({"Draft": "x", "deep": [[1]]})", mode).draft, "");
    const auto gql = read_ok<GraphqlSettings>(R"(["Op", "", "", "sdl_file"])", mode);
    EXPECT_EQ(gql.operation_name, "Op");
    EXPECT_EQ(gql.schema_source, GraphqlSchemaSource::SdlFile);
    // The payload is stored as typed, and text that is not valid JSON is still kept without an
    // error, so half-written input survives a save and a reload.
    EXPECT_EQ(read_ok<SocketIoSettings>(R"({"auth_payload": "{not json"})", mode).auth_payload, "{not json");
    // The closing brace is left off on purpose: each of the two reads below completes the text in
    // its own way.
    const auto base = R"({"id": "r", "name": "n", "method": "GET", "url": "")";
    // An empty object for a section must give the same record as leaving the section out, since
    // both fill it with defaults.
    EXPECT_EQ(read_ok<RequestTabState>(std::string(base) + R"(, "mqtt": {}, "network": {}})", mode),
              read_ok<RequestTabState>(std::string(base) + "}", mode));
  }
}

}  // namespace
}  // namespace corvanite
