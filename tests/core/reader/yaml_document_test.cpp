// Reading collection documents from YAML: every rule's exact text, path and position.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/reader/yaml_loader.h"
#include "tests/core/reader/collection_document.h"

namespace corvanite::testing {
namespace {

using reader::DocumentFormat;

constexpr std::string_view kBase = "name: n\nurl: u\n";

struct YamlCase {
  std::string text;
  std::string expected;  //!< "<message> @<line>:<column>"; empty when the text reads
};

// Rows are independent: a mismatch is reported with its text and the loop goes on.
void run_cases(const std::vector<YamlCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read_outcome(c.text, DocumentFormat::Yaml), c.expected) << "--- text:\n" << c.text;
  }
}

TEST(YamlDocument, FailuresNameThePathTheTextAndThePlace) {
  std::string websocket_at_line_12 = "name: n\nurl: u\n";
  for (int i = 3; i <= 10; ++i) websocket_at_line_12 += "# line " + std::to_string(i) + "\n";
  websocket_at_line_12 += "websocket:\n  draft: a\n  reconnect: off\n  draft: b\n";
  // A text with broken syntax may still fail on its content first. `url: [u` reports that a
  // sequence is no string, since that fault comes before the end of the text, while an unclosed
  // list under the unknown key `skipped` reports the loader's error, there being nothing else to
  // object to. An empty text counts as a mapping without fields and lacks `name`, but a written
  // `~` is a unit value and has the wrong type. In a path, a key given by an alias appears as `?`.
  run_cases({
      {websocket_at_line_12, "websocket: duplicate field `draft` at line 12 column 3 @12:3"},
      {std::string(kBase) + "network:\n  resolve_overrides:\n    - {host: h, ip: i, port: 70000}\n",
       "network.resolve_overrides[0].port: invalid value: integer `70000`, expected u16 at line 5 column 30 @5:30"},
      {std::string(kBase) + "network:\n  resolve_overrides:\n    - {host: h, ip: i, port: 65535}\n", ""},
      {std::string(kBase) + "network: {resolve_overrides: [{host: h, ip: i, port: -1}]}\n",
       "network.resolve_overrides[0].port: invalid type: integer `-1`, expected u16 at line 3 column 54 @3:54"},
      {std::string(kBase) + "websocket: {templates: [{name: [x]}]}\n",
       "websocket.templates[0].name: invalid type: sequence, expected a string at line 3 column 32 @3:32"},
      {std::string(kBase) + "auth:\n  type: Basic\n",
       "auth.type: unknown variant `Basic`, expected one of `inherit`, `none`, `basic`, `bearer`, `api_key`, "
       "`digest`, `jwt`, `aws_sigv4`, `oauth2` at line 4 column 9 @4:9"},
      // The root: no path; no position when it starts at line 1, column 1.
      {"- a\n- b\n", "invalid type: sequence, expected struct SampleDocument @1:1"},
      {"just words\n", "invalid type: string \"just words\", expected struct SampleDocument @1:1"},
      {"~\n", "invalid type: unit value, expected struct SampleDocument @1:1"},
      {"\n\n  - a\n", "invalid type: sequence, expected struct SampleDocument at line 3 column 3 @3:3"},
      {"", "missing field `name` @1:1"},
      {"# only a comment\n\n", "missing field `name` @1:1"},
      {"---\n", "missing field `name` at line 2 column 1 @2:1"},
      {"{}\n", "missing field `name` @1:1"},
      {"url: u\n", "missing field `name` @1:1"},
      {"name: n\n", "missing field `url` @1:1"},
      {"\nname: n\n", "missing field `url` at line 2 column 1 @2:1"},
      {"name: n\nURL: u\n", "missing field `url` @1:1"},
      {"name: n\nurl: u\nurl: u\n", "duplicate field `url` at line 3 column 1 @3:1"},
      // Sections where a record is expected.
      {std::string(kBase) + "websocket: ~\n",
       "websocket: invalid type: unit value, expected struct WebSocketSettings at line 3 column 12 @3:12"},
      {std::string(kBase) + "websocket: []\n",
       "websocket: invalid type: sequence, expected struct WebSocketSettings at line 3 column 12 @3:12"},
      {std::string(kBase) + "websocket: \"\"\n",
       "websocket: invalid type: string \"\", expected struct WebSocketSettings at line 3 column 12 @3:12"},
      {std::string(kBase) + "network: \"\"\n",
       "network: invalid type: string \"\", expected struct NetworkSettings at line 3 column 10 @3:10"},
      {std::string(kBase) + "auth: ~\n", "auth: invalid type: unit value, expected struct AuthConfig at line 3 column 7 @3:7"},
      {std::string(kBase) + "network: !!null x\n",
       "network: invalid value: string \"x\", expected null at line 3 column 10 @3:10"},
      // Values by kind.
      {std::string(kBase) + "websocket: {hide_control_frames: yes}\n",
       "websocket.hide_control_frames: invalid type: string \"yes\", expected a boolean at line 3 column 34 @3:34"},
      {std::string(kBase) + "websocket: {hide_control_frames: 'true'}\n",
       "websocket.hide_control_frames: invalid type: string \"true\", expected a boolean at line 3 column 34 @3:34"},
      {std::string(kBase) + "websocket: {hide_control_frames: 1}\n",
       "websocket.hide_control_frames: invalid type: integer `1`, expected a boolean at line 3 column 34 @3:34"},
      {std::string(kBase) + "network: {timeout_ms: 007}\n",
       "network.timeout_ms: invalid type: string \"007\", expected u32 at line 3 column 23 @3:23"},
      {std::string(kBase) + "network: {timeout_ms: -5}\n",
       "network.timeout_ms: invalid type: integer `-5`, expected u32 at line 3 column 23 @3:23"},
      {std::string(kBase) + "network: {timeout_ms: 1.5}\n",
       "network.timeout_ms: invalid type: floating point `1.5`, expected u32 at line 3 column 23 @3:23"},
      {std::string(kBase) + "network: {timeout_ms: '5'}\n",
       "network.timeout_ms: invalid type: string \"5\", expected u32 at line 3 column 23 @3:23"},
      {std::string(kBase) + "network: {timeout_ms: 0x100000000}\n",
       "network.timeout_ms: invalid value: integer `4294967296`, expected u32 at line 3 column 23 @3:23"},
      {std::string(kBase) + "network: {timeout_ms: }\n",
       "network.timeout_ms: invalid type: unit value, expected u32 at line 3 column 23 @3:23"},
      {std::string(kBase) + "disabled_json_paths: ~\n",
       "disabled_json_paths: invalid type: unit value, expected a sequence at line 3 column 22 @3:22"},
      {std::string(kBase) + "disabled_json_paths: [a, {b: 1}]\n",
       "disabled_json_paths[1]: invalid type: map, expected a string at line 3 column 26 @3:26"},
      {std::string(kBase) + "name: [x]\n", "duplicate field `name` at line 3 column 1 @3:1"},
      {"name: [x]\nurl: u\n", "name: invalid type: sequence, expected a string at line 1 column 7 @1:7"},
      {"name: \"a\\\"b\\\\c\\td\"\nurl: u\nauth: {type: \"a\\\"b\"}\n",
       "auth.type: unknown variant `a\"b`, expected one of `inherit`, `none`, `basic`, `bearer`, `api_key`, "
       "`digest`, `jwt`, `aws_sigv4`, `oauth2` at line 3 column 14 @3:14"},
      // Enumerations.
      {std::string(kBase) + "method:\n",
       "method: unknown variant ``, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS` "
       "at line 3 column 8 @3:8"},
      {std::string(kBase) + "method: ~\n",
       "method: unknown variant `~`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS` "
       "at line 3 column 9 @3:9"},
      {std::string(kBase) + "method: !HEAD x\n",
       "method: invalid value: string \"x\", expected null at line 3 column 9 @3:9"},
      {std::string(kBase) + "method: !head\n",
       "method: unknown variant `head`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, "
       "`OPTIONS` at line 3 column 9 @3:9"},
      {std::string(kBase) + "method: {GET: ~}\n",
       "method: invalid type: map, expected a YAML tag starting with '!' at line 3 column 9 @3:9"},
      {std::string(kBase) + "method: [GET]\n",
       "method: invalid type: sequence, expected a YAML tag starting with '!' at line 3 column 9 @3:9"},
      {std::string(kBase) + "auth: {oauth2: {pkce_method: s256}}\n",
       "auth.oauth2.pkce_method: unknown variant `s256`, expected `S256` or `plain` at line 3 column 30 @3:30"},
      {std::string(kBase) + "auth: {oauth2: {client_auth: basic}}\n",
       "auth.oauth2.client_auth: unknown variant `basic`, expected `basic_header` or `request_body` "
       "at line 3 column 30 @3:30"},
      {std::string(kBase) + "auth: {oauth2: {grant_type: refresh_token}}\n",
       "auth.oauth2.grant_type: unknown variant `refresh_token`, expected one of `authorization_code`, "
       "`client_credentials`, `password`, `implicit` at line 3 column 29 @3:29"},
      {std::string(kBase) + "auth: {oauth2: {client_auth: {a: b}}}\n",
       "auth.oauth2.client_auth: invalid type: map, expected a YAML tag starting with '!' at line 3 column 30 @3:30"},
      {std::string(kBase) + "network: {http_version: 8080}\n",
       "network.http_version: unknown variant `8080`, expected one of `auto`, `http1`, `http2` "
       "at line 3 column 25 @3:25"},
      // Rows.
      {std::string(kBase) + "params:\n  - [p1, page, 2]\n",
       "params[0]: invalid type: sequence, expected struct KeyValueRow at line 4 column 5 @4:5"},
      {std::string(kBase) + "params:\n  - key: a\n    value: b\n  -\n",
       "params[1]: missing field `key` at line 6 column 4 @6:4"},
      {std::string(kBase) + "params:\n  - {key: a}\n", "params[0]: missing field `value` at line 4 column 5 @4:5"},
      {std::string(kBase) + "params: ~\n", "params: invalid type: unit value, expected a sequence at line 3 column 9 @3:9"},
      {std::string(kBase) + "params: ''\n",
       "params: invalid type: string \"\", expected a sequence at line 3 column 9 @3:9"},
      {std::string(kBase) + "params: [{key: a, value: b, key: c}]\n",
       "params[0]: duplicate field `key` at line 3 column 10 @3:10"},
      {std::string(kBase) + "form_data: [{value: x}]\n", "form_data[0]: missing field `key` at line 3 column 13 @3:13"},
      // Keys that are no text.
      {std::string(kBase) + "? [a]\n: b\n", "invalid type: sequence, expected field identifier at line 3 column 3 @3:3"},
      {std::string(kBase) + "websocket:\n  ? {a: 1}\n  : b\n",
       "websocket: invalid type: map, expected field identifier at line 4 column 5 @4:5"},
      {"k: &k url\nname: n\n*k : [1]\n", "?: invalid type: sequence, expected a string at line 3 column 6 @3:6"},
      // Loading errors and documents.
      {std::string(kBase) + "params: *rows\n", "unknown anchor at line 3 column 9 @3:9"},
      {std::string(kBase) + "params: *rows\nx: &rows []\n", "unknown anchor at line 3 column 9 @3:9"},
      {std::string(kBase) + "---\nname: m\nurl: v\n",
       "deserializing from YAML containing more than one document is not supported @1:1"},
      {std::string(kBase) + "---\n",
       "deserializing from YAML containing more than one document is not supported @1:1"},
      {std::string(kBase) + "params: [\n",
       "did not find expected node content at line 4 column 1, while parsing a flow node @4:1"},
      {"name: n\nurl: [u\n",
       "url: invalid type: sequence, expected a string at line 2 column 6 @2:6"},
      {"name: n\nurl: u\nskipped: [1, 2\n",
       "did not find expected ',' or ']' at line 4 column 1, while parsing a flow sequence at line 3 column 10 @4:1"},
      {"name: n\nurl: u\n\tbad: 1\n",
       "found a tab character that violates indentation at line 3 column 1, while scanning a plain scalar at line 2 "
       "column 6 @3:1"},
  });
}

// A key repeated in the top mapping is told at the repetition, so that a long file (or one
// mended after a merge) points at the line to fix, as TOML's reader does; one repeated in a
// nested mapping stays at that mapping.
TEST(YamlDocument, ARepeatedTopKeyIsPlacedAtItsSecondOccurrence) {
  struct Case {
    std::string text;
    DocumentFormat format;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"name: n\nurl: u\nid: a\n# note\nurl: v\n", DocumentFormat::Yaml,
       "duplicate field `url` at line 5 column 1 @5:1"},
      {"name: n\nurl: u\nnetwork:\n  timeout_ms: 5\n  decompress: true\n  timeout_ms: 6\n", DocumentFormat::Yaml,
       "network: duplicate field `timeout_ms` at line 4 column 3 @4:3"},
      {"name: n\nurl: u\nnetwork: {timeout_ms: 5, timeout_ms: 6}\n", DocumentFormat::Yaml,
       "network: duplicate field `timeout_ms` at line 3 column 10 @3:10"},
      {"name: n\nurl: u\nparams:\n  - key: a\n    value: b\n    key: c\n", DocumentFormat::Yaml,
       "params[0]: duplicate field `key` at line 4 column 5 @4:5"},
      {"name: n\nurl: u\nk: &k id\n*k : a\n*k : b\n", DocumentFormat::Yaml,
       "duplicate field `id` at line 5 column 1 @5:1"},
      // Unknown keys stay skipped however often they come.
      {"name: n\nurl: u\nextra: 1\nextra: 2\n", DocumentFormat::Yaml, ""},
      {"name = \"n\"\nurl = \"u\"\nid = \"a\"\n# note\nurl = \"v\"\n", DocumentFormat::Toml,
       "Error while parsing key-value pair: cannot redefine existing string 'url' @5:7"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.text, c.format), c.expected) << "--- text:\n" << c.text;
}

TEST(YamlDocument, ValuesReadByTheYamlRules) {
  // Text fields take a plain scalar as it is written, whatever type it would otherwise have: a
  // number, a boolean and even `~` become strings. A quoted key matches like a plain one, but case
  // counts, so `URL` is an unknown key and is skipped.
  auto doc = read_ok(
      "name: 123\n"
      "'url': true\n"
      "id: ~\n"
      "URL: skipped\n"
      "unknown: {deep: [1, 2, {x: [y]}]}\n",
      DocumentFormat::Yaml);
  EXPECT_EQ(doc.name, "123");
  EXPECT_EQ(doc.url, "true");
  EXPECT_EQ(doc.id, "~");

  // A key with nothing after it gives a text field the empty string, and that is enough for the
  // required fields to count as present.
  doc = read_ok("name:\nurl:\n", DocumentFormat::Yaml);
  EXPECT_EQ(doc.name, "");
  EXPECT_EQ(doc.url, "");
  EXPECT_FALSE(doc.network.has_value());
  EXPECT_EQ(doc.auth, default_auth_config());

  // Each of these spellings of null, including no value at all, leaves the optional section
  // absent.
  for (std::string_view absent : {"network:\n", "network: ~\n", "network: null\n", "network: NULL\n",
                                  "network: Null\n", "network: !!null\n"}) {
    EXPECT_FALSE(read_ok(std::string(kBase) + std::string(absent), DocumentFormat::Yaml).network) << absent;
  }
  // An empty mapping is different from null: the section is present and holds its defaults.
  EXPECT_EQ(read_ok(std::string(kBase) + "network: {}\n", DocumentFormat::Yaml).network, NetworkSettings{});
  // For a section that is not optional, a missing value means the defaults, although a written `~`
  // in the same spot is refused, as the failure table shows for both auth and websocket.
  EXPECT_EQ(read_ok(std::string(kBase) + "auth:\nwebsocket:\n", DocumentFormat::Yaml).auth, default_auth_config());

  // Mixes the accepted spellings in one document: prefixed and signed integers, booleans in
  // several capitalisations, and enumerations given as quoted text or as a tag. Words such as
  // `yes` are not booleans here and are refused in the failure table.
  doc = read_ok(std::string(kBase) +
                    "network:\n"
                    "  timeout_ms: 0x10\n"
                    "  max_redirects: +5\n"
                    "  follow_redirects: FALSE\n"
                    "  decompress: False\n"
                    "  allow_insecure_tls: True\n"
                    "  dns_servers:\n"
                    "  proxy_mode: 'socks5'\n"
                    "  http_version: !http2\n"
                    "  resolve_overrides:\n"
                    "    - {host: h, ip: 1.2.3.4, port: 0o17, enabled: false, other: [1]}\n"
                    "method: !HEAD\n"
                    "websocket:\n"
                    "  auto_ping_secs: 0b101\n"
                    "  draft_format: \"base64\"\n",
                DocumentFormat::Yaml);
  ASSERT_TRUE(doc.network);
  // 0x10 is hexadecimal, 1 * 16 + 0 = 16.
  EXPECT_EQ(doc.network->timeout_ms, 16u);
  // A leading plus sign is accepted for an unsigned field.
  EXPECT_EQ(doc.network->max_redirects, 5u);
  EXPECT_FALSE(doc.network->follow_redirects);
  EXPECT_FALSE(doc.network->decompress);
  EXPECT_TRUE(doc.network->allow_insecure_tls);
  // A list key without a value gives an empty list, whereas a written `~` for a list is refused.
  EXPECT_TRUE(doc.network->dns_servers.empty());
  EXPECT_EQ(doc.network->proxy_mode, ProxyMode::Socks5);
  // The tag `!http2` names the variant by itself, with no value after it. A tagged value that is
  // not null fails, as `!HEAD x` does above.
  EXPECT_EQ(doc.network->http_version, HttpVersionPref::Http2);
  ASSERT_EQ(doc.network->resolve_overrides.size(), 1u);
  // 0o17 is octal, 8 + 7 = 15. The address has too many dots to be a number and stays text, the
  // unknown key `other` is skipped, and the absent id reads as empty.
  EXPECT_EQ(doc.network->resolve_overrides[0], (DnsOverride{"", "h", 15, "1.2.3.4", false}));
  EXPECT_EQ(doc.method, HttpMethod::Head);
  // 0b101 is binary, 4 + 0 + 1 = 5.
  EXPECT_EQ(doc.websocket.auto_ping_secs, 5u);
  EXPECT_EQ(doc.websocket.draft_format, WsPayloadFormat::Base64);

  doc = read_ok(std::string(kBase) +
                    "params:\n"
                    "  - key: a\n"
                    "    value: 42\n"
                    "  - {key: b, value: ~, enabled: false, Enabled: true}\n"
                    "  - {key: c, value: }\n"
                    "form_data:\n"
                    "  - {key: f, is_file: true}\n",
                DocumentFormat::Yaml);
  ASSERT_EQ(doc.params.size(), 3u);
  // The value 42 arrives as text, and a row that does not mention `enabled` is enabled.
  EXPECT_EQ(doc.params[0], (KeyValueRow{"", "a", "42", "", true}));
  // `Enabled` differs in case from `enabled`, so it is neither a duplicate nor an override, and
  // the row stays disabled.
  EXPECT_EQ(doc.params[1], (KeyValueRow{"", "b", "~", "", false}));
  // In a flow mapping a key followed directly by the closing brace has an empty value, which
  // satisfies the required field.
  EXPECT_EQ(doc.params[2].value, "");
  ASSERT_EQ(doc.form_data.size(), 1u);
  EXPECT_TRUE(doc.form_data[0].is_file);
  // A form_data row may leave out its value, while a params row without one is an error.
  EXPECT_EQ(doc.form_data[0].value, "");
}

TEST(YamlDocument, AliasesReadAsTheAnchoredNodeAndMergeKeysMergeNothing) {
  // `shared_rows` and `base` are not fields of the document and are skipped as such, yet the
  // anchors inside them still serve the aliases further down. `<<` is treated as one more unknown
  // key. The anchor on auth is never used and must not change how that section reads.
  auto doc = read_ok(
      "shared_rows: &rows\n"
      "  - {key: a, value: b}\n"
      "base: &base {name: from-base, url: from-base}\n"
      "name: &n n\n"
      "url: *n\n"
      "<<: *base\n"
      "params: *rows\n"
      "auth: &auth {type: bearer, bearer: {token: t}}\n"
      "websocket: {templates: [&t {name: x}, *t]}\n",
      DocumentFormat::Yaml);
  // An explicit name would win over a merged one in any case, so this line cannot tell whether
  // merging took place; the check at the end, where name and url exist only under `base`, does.
  EXPECT_EQ(doc.name, "n");
  EXPECT_EQ(doc.url, "n");
  // The alias brings in the whole list, so the one row under `shared_rows` appears here in full.
  ASSERT_EQ(doc.params.size(), 1u);
  EXPECT_EQ(doc.params[0].key, "a");
  EXPECT_EQ(doc.auth.type, AuthType::Bearer);
  EXPECT_EQ(doc.auth.bearer.token, "t");
  ASSERT_EQ(doc.websocket.templates.size(), 2u);
  // The anchor sits in the list's first item and the alias is its second, so a node can be
  // referred to before the collection around it is complete.
  EXPECT_EQ(doc.websocket.templates[1].name, "x");

  // A merge key alone supplies nothing.
  EXPECT_EQ(read_outcome("base: &base {name: a, url: b}\n<<: *base\n", DocumentFormat::Yaml),
            "missing field `name` @1:1");
}

// A text that stops after a mapping's key and before its value: the key, with the
// aliases and anchors in it, stays alive with the document (the loader once freed it
// while its aliases were still to be resolved; the fuzz replay keeps the inputs).
TEST(YamlDocument, AKeyWithoutItsValueKeepsItsAliasesWithTheDocument) {
  // Each text ends inside an unclosed key after `?`. The first refers from the key to an anchor
  // outside it, the second also sets an anchor within the key and refers to that, and the third
  // uses the alias both as a key and inside a value of the nested mapping.
  for (const std::string_view text : {"a: &x 1\n? [*x, b\n", "a: &x 1\n? [&y 2, *y, *x\n", "a: &x 1\n? {*x : [*x\n"}) {
    const reader::YamlDocument doc = reader::load_yaml(text);
    // Both have to hold at once: the load reports its error, and the root built so far can still
    // be used.
    ASSERT_TRUE(doc.load_error()) << text;
    ASSERT_NE(doc.root(), nullptr) << text;
    // The pair `a: 1` was complete before the broken key began, so it must still be found, with
    // its text intact. The pointer leads into the tree of `doc`, which has to outlive its use.
    const reader::Value* a = doc.root()->find("a");
    ASSERT_NE(a, nullptr) << text;
    EXPECT_EQ(a->text, "1") << text;
  }
}

}  // namespace
}  // namespace corvanite::testing
