// The text of request documents and manifests, byte for byte, in both formats.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/storage/collections_fs/document_writers.h"
#include "document_fixtures.h"

namespace corvanite {
namespace {

using testing_docs::minimal_request;

// The second argument of write_request_document picks the format: false gives YAML, true gives
// TOML.
std::string yaml_of(const DiskRequestDocument& doc) { return write_request_document(doc, false).value(); }
std::string toml_of(const DiskRequestDocument& doc) { return write_request_document(doc, true).value(); }

// Reads in binary mode so that line endings reach the comparison untouched. A file that can't be
// opened yields an empty string, which then shows up as a text mismatch in the golden test.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(CORVANITE_SOURCE_DIR) + "/tests/core/storage/collections_fs/data/" + name,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first four keys in their written order, shared by the expected texts below, which append
// from `params` on. GET comes from the default method, as minimal_request sets none.
constexpr const char* kMinimalHead =
    "id: req-get-user-0a1b2c3d\n"
    "name: Get user\n"
    "method: GET\n"
    "url: https://api.example.com/users/1\n";
constexpr const char* kMinimalTomlHead =
    "id = \"req-get-user-0a1b2c3d\"\n"
    "name = \"Get user\"\n"
    "method = \"GET\"\n"
    "url = \"https://api.example.com/users/1\"\n";

// The seven are id, name, method, url, params, headers and body. Empty lists and an empty body are
// still written, unlike the optional keys tested further down.
TEST(RequestDocumentText, MinimalRequestWritesTheSevenAlwaysKeys) {
  EXPECT_EQ(yaml_of(minimal_request()), std::string(kMinimalHead) + "params: []\nheaders: []\nbody: ''\n");
  EXPECT_EQ(toml_of(minimal_request()), std::string(kMinimalTomlHead) + "params = []\nheaders = []\nbody = \"\"\n");
}

TEST(RequestDocumentText, TomlPlainValuesComeBeforeTheArrayOfHeaderTables) {
  auto doc = minimal_request();
  // The value starts with `*`, which opens an alias in YAML, so the YAML text has to quote it.
  doc.headers = {{"h1", "Accept", "*/*", "", true}};
  // In TOML, each key after a `[[headers]]` line belongs to that table, so `body` has to come
  // before it or it would be read as part of the header. An empty header list is a plain value and
  // keeps its place before `body`.
  EXPECT_EQ(toml_of(doc), std::string(kMinimalTomlHead) +
                              "params = []\n"
                              "body = \"\"\n"
                              "\n"
                              "[[headers]]\n"
                              "id = \"h1\"\n"
                              "key = \"Accept\"\n"
                              "value = \"*/*\"\n"
                              "description = \"\"\n"
                              "enabled = true\n");
  // YAML nests by indentation, so here `headers` can stay between `params` and `body`.
  EXPECT_EQ(yaml_of(doc), std::string(kMinimalHead) +
                              "params: []\n"
                              "headers:\n"
                              "- id: h1\n"
                              "  key: Accept\n"
                              "  value: '*/*'\n"
                              "  description: ''\n"
                              "  enabled: true\n"
                              "body: ''\n");
}

// Two entries give an opening line, one line each with a trailing comma, and a closing bracket,
// which makes four lines.
TEST(RequestDocumentText, TomlListOfTwoTextsTakesFourLinesAndOfOneStaysOnItsLine) {
  auto doc = minimal_request();
  doc.disabled_json_paths = {"$.a", "$.b"};
  EXPECT_EQ(toml_of(doc), std::string(kMinimalTomlHead) +
                              "params = []\nheaders = []\nbody = \"\"\n"
                              "disabled_json_paths = [\n    \"$.a\",\n    \"$.b\",\n]\n");
  doc.disabled_json_paths = {"$.a"};
  EXPECT_EQ(toml_of(doc), std::string(kMinimalTomlHead) +
                              "params = []\nheaders = []\nbody = \"\"\n"
                              "disabled_json_paths = [\"$.a\"]\n");
  // The YAML list uses one line per entry even for a single one, and `$.a` needs no quotes.
  EXPECT_EQ(yaml_of(doc), std::string(kMinimalHead) +
                              "params: []\nheaders: []\nbody: ''\n"
                              "disabled_json_paths:\n- $.a\n");
}

// The changed prefix alone is enough to bring in the whole bearer block, so the empty token is
// written beside it. Compare the bearer type with an untouched bearer scheme in the auth table
// below, which yields only the `type` line.
TEST(RequestDocumentText, BearerSectionWithEmptyTokenAndOwnPrefix) {
  auto doc = minimal_request();
  doc.auth.type = AuthType::Bearer;
  doc.auth.bearer.prefix = "Token";
  EXPECT_EQ(yaml_of(doc), std::string(kMinimalHead) +
                              "params: []\nheaders: []\nbody: ''\n"
                              "auth:\n"
                              "  type: bearer\n"
                              "  bearer:\n"
                              "    token: ''\n"
                              "    prefix: Token\n");
  EXPECT_EQ(toml_of(doc), std::string(kMinimalTomlHead) +
                              "params = []\nheaders = []\nbody = \"\"\n"
                              "\n[auth]\ntype = \"bearer\"\n"
                              "\n[auth.bearer]\ntoken = \"\"\nprefix = \"Token\"\n");
}

// Key order, quoting and spacing all count here, so a deliberate change to the writer's output
// means updating both golden files along with it.
TEST(RequestDocumentText, RequestWithEverySectionMatchesTheGoldenFiles) {
  const auto doc = testing_docs::every_section_request();
  EXPECT_EQ(yaml_of(doc), fixture("every_section_request.yaml"));
  EXPECT_EQ(toml_of(doc), fixture("every_section_request.toml"));
}

// Which keys of `auth` a request document holds, the same in both formats.
TEST(RequestDocumentText, AuthSectionHoldsTypeAndTheNonDefaultSchemes) {
  // Each row changes only the auth config of a fresh minimal request. The lambdas capture nothing,
  // which lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*change)(AuthConfig&);
    const char* yaml_auth;  // nullptr: no `auth` key at all
  };
  // The rule behind the rows: `auth` is left out when the type is inherit and every scheme is at
  // its default; otherwise `type` is written, followed by each scheme that differs from its
  // default, whichever type is selected. A written scheme lists all its keys, so one aws session
  // token brings four empty keys with it. The prefix comparison is case-sensitive, as `bearer`
  // counts as a change from `Bearer`.
  const Case cases[] = {
      {"default", [](AuthConfig&) {}, nullptr},
      {"type none alone", [](AuthConfig& a) { a.type = AuthType::None; }, "auth:\n  type: none\n"},
      {"type bearer, empty token", [](AuthConfig& a) { a.type = AuthType::Bearer; }, "auth:\n  type: bearer\n"},
      {"switched from basic to bearer keeps basic",
       [](AuthConfig& a) {
         // Credentials of the scheme no longer selected are kept, while bearer, now selected but
         // still at its default, gets no block.
         a.type = AuthType::Bearer;
         a.basic = {"ada", "$keychain:x"};
       },
       "auth:\n  type: bearer\n  basic:\n    username: ada\n    password: $keychain:x\n"},
      {"inherit with a basic username", [](AuthConfig& a) { a.basic.username = "u"; },
       "auth:\n  type: inherit\n  basic:\n    username: u\n    password: ''\n"},
      {"basic type, bearer token set",
       [](AuthConfig& a) {
         // The reverse case: the selected basic scheme is at its default and stays out, and the
         // unselected bearer one is written with its default prefix spelled out.
         a.type = AuthType::Basic;
         a.bearer.token = "t";
       },
       "auth:\n  type: basic\n  bearer:\n    token: t\n    prefix: Bearer\n"},
      {"lower-case bearer prefix", [](AuthConfig& a) { a.bearer.prefix = "bearer"; },
       "auth:\n  type: inherit\n  bearer:\n    token: ''\n    prefix: bearer\n"},
      {"api key in a cookie", [](AuthConfig& a) { a.api_key.location = ApiKeyLocation::Cookie; },
       "auth:\n  type: inherit\n  api_key:\n    key: ''\n    value: ''\n    location: cookie\n"},
      {"aws session token only", [](AuthConfig& a) { a.aws.session_token = "s"; },
       "auth:\n  type: inherit\n  aws:\n    access_key: ''\n    secret_key: ''\n    session_token: s\n"
       "    region: ''\n    service: ''\n"},
      {"aws type, every scheme default", [](AuthConfig& a) { a.type = AuthType::AwsSigV4; },
       "auth:\n  type: aws_sigv4\n"},
      {"digest", [](AuthConfig& a) { a.digest.password = "p"; },
       "auth:\n  type: inherit\n  digest:\n    username: ''\n    password: p\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = minimal_request();
    c.change(doc.auth);
    const std::string base = std::string(kMinimalHead) + "params: []\nheaders: []\nbody: ''\n";
    EXPECT_EQ(yaml_of(doc), base + (c.yaml_auth ? c.yaml_auth : ""));
    // For TOML only the presence of the table is compared. The line breaks around `[auth]` keep a
    // sub-table such as `[auth.bearer]` from counting as a match.
    const bool has_auth_table = toml_of(doc).find("\n[auth]\n") != std::string::npos;
    EXPECT_EQ(has_auth_table, c.yaml_auth != nullptr);
  }
}

TEST(RequestDocumentText, TomlAuthSubTablesFollowTheirParentInSchemeOrder) {
  auto doc = minimal_request();
  doc.auth.type = AuthType::Jwt;
  doc.auth.jwt.secret = "s";
  doc.auth.oauth2.scope = "x";
  const std::string text = toml_of(doc);
  // The pattern spans both headers, so it also proves that `[auth.jwt]` comes straight after the
  // `type` line with nothing in between.
  const auto auth = text.find("\n[auth]\ntype = \"jwt\"\n\n[auth.jwt]\n");
  ASSERT_NE(auth, std::string::npos) << text;
  EXPECT_LT(auth, text.find("\n[auth.oauth2]\n"));
}

// Keys a document leaves out at their defaults, and the sections written once changed.
TEST(RequestDocumentText, OptionalKeysAppearOnlyWhenChanged) {
  struct Case {
    const char* key;
    void (*change)(DiskRequestDocument&);
  };
  // The network row assigns an all-default value and still expects the key: for that optional,
  // being present is what counts. The mqtt row works because a keep-alive of 0 isn't the default,
  // so zero must not be treated as unset.
  const Case cases[] = {
      {"body_mode", [](DiskRequestDocument& d) { d.body_mode = BodyMode::Graphql; }},
      {"raw_language", [](DiskRequestDocument& d) { d.raw_language = RawBodyLanguage::Yaml; }},
      {"graphql_variables", [](DiskRequestDocument& d) { d.graphql_variables = "{\"a\":1}"; }},
      {"network", [](DiskRequestDocument& d) { d.network = NetworkSettings{}; }},
      {"pre_request_script", [](DiskRequestDocument& d) { d.pre_request_script = "x"; }},
      {"test_script", [](DiskRequestDocument& d) { d.test_script = "x"; }},
      {"protocol", [](DiskRequestDocument& d) { d.protocol = RequestProtocol::Mqtt; }},
      {"websocket", [](DiskRequestDocument& d) { d.websocket.hide_control_frames = true; }},
      {"grpc", [](DiskRequestDocument& d) { d.grpc.disabled_message_paths = {"/a"}; }},
      {"graphql", [](DiskRequestDocument& d) { d.graphql.operation_name = "Q"; }},
      {"mqtt", [](DiskRequestDocument& d) { d.mqtt.keep_alive_secs = 0; }},
      {"socketio", [](DiskRequestDocument& d) { d.socketio.payload_format = WsPayloadFormat::Text; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto doc = minimal_request();
    // The leading line break and the trailing colon pin the match to a whole top-level key:
    // `graphql` is not found in `graphql_variables:`, nor in an indented key. Checking before the
    // change shows that the key's later appearance is due to the change.
    EXPECT_EQ(yaml_of(doc).find(std::string("\n") + c.key + ":"), std::string::npos);
    c.change(doc);
    EXPECT_NE(yaml_of(doc).find(std::string("\n") + c.key + ":"), std::string::npos);
    const std::string toml = toml_of(doc);
    // A plain value shows up as `key = `, a section as a `[key]` table, and either one satisfies
    // the row.
    EXPECT_TRUE(toml.find(std::string("\n") + c.key + " = ") != std::string::npos ||
                toml.find(std::string("\n[") + c.key + "]\n") != std::string::npos)
        << toml;
  }
}

// One changed field makes a protocol section appear with its other keys at their defaults. The
// exception is the lists of disabled paths, which are written only when they hold something.
TEST(RequestDocumentText, ProtocolSectionsWriteEveryKeyButEmptyPathLists) {
  auto doc = minimal_request();
  doc.websocket.hide_control_frames = true;
  doc.socketio.disabled_auth_paths = {"/t"};
  const std::string yaml = yaml_of(doc);
  // Ending the pattern at `socketio:` shows that no key follows `hide_control_frames`, and that
  // the untouched sections between the two are left out.
  EXPECT_NE(yaml.find("websocket:\n  subprotocols: []\n  templates: []\n  draft: ''\n  draft_format: text\n"
                      "  auto_ping_secs: 0\n  reconnect: off\n  max_message_mb: 0\n  hide_control_frames: true\n"
                      "socketio:\n"),
            std::string::npos)
      << yaml;
  EXPECT_NE(yaml.find("  ack_timeout_ms: 10000\n  disabled_auth_paths:\n  - /t\n"), std::string::npos) << yaml;
  // This list is empty and so absent, whereas the empty `subprotocols` and `templates` above are
  // written as `[]`.
  EXPECT_EQ(yaml.find("disabled_payload_paths"), std::string::npos);
  const std::string toml = toml_of(doc);
  EXPECT_NE(toml.find("[websocket]\nsubprotocols = []\ntemplates = []\ndraft = \"\"\n"), std::string::npos) << toml;
  EXPECT_NE(toml.find("ack_timeout_ms = 10000\ndisabled_auth_paths = [\"/t\"]\n"), std::string::npos) << toml;
}

TEST(RequestDocumentText, NetworkSectionWithNothingInItsListsStartsWithTwoEmptyArrays) {
  auto doc = minimal_request();
  // Assigning a default value makes the optional present, which is enough for the section to be
  // written.
  doc.network = NetworkSettings{};
  EXPECT_NE(toml_of(doc).find("\n[network]\nresolve_overrides = []\ndns_servers = []\nallow_insecure_tls = false\n"),
            std::string::npos);
  EXPECT_NE(yaml_of(doc).find("\nnetwork:\n  resolve_overrides: []\n  dns_servers: []\n"), std::string::npos);
}

// YAML: a text that plain would read as something else is single-quoted; line breaks
// make a literal block where that reads back unchanged, double quotes otherwise.
TEST(RequestDocumentText, YamlScalarStylesFollowHowAReaderTypesThem) {
  struct Case {
    std::string value;
    std::string written;
  };
  // Numbers, booleans and nulls in their various spellings get quotes so they read back as text.
  // `off` and `none` stay plain, as does `0x`, which has no digits and so is no number. `a: b`
  // would read as a mapping. In the blocks, `|-` drops the final line break and `|` keeps one,
  // which is how `two\nlines` and `ends\n` stay distinct. A carriage return needs double quotes
  // because a literal block would normalise it to a line feed.
  const Case cases[] = {
      {"true", "'true'"},
      {"False", "'False'"},
      {"null", "'null'"},
      {"~", "'~'"},
      {"8080", "'8080'"},
      {"-12", "'-12'"},
      {"0x1F", "'0x1F'"},
      {"0o17", "'0o17'"},
      {"0b101", "'0b101'"},
      {"007", "'007'"},
      {"08", "'08'"},
      {"1.5", "'1.5'"},
      {"1e3", "'1e3'"},
      {".inf", "'.inf'"},
      {"-.Inf", "'-.Inf'"},
      {".nan", "'.nan'"},
      {"99999999999999999999999", "'99999999999999999999999'"},
      {"text", "text"},
      {"none", "none"},
      {"off", "off"},
      {"v4", "v4"},
      {"0x", "0x"},
      {"1.2.3", "1.2.3"},
      {"", "''"},
      {"a: b", "'a: b'"},
      {"two\nlines", "|-\n    two\n    lines"},
      {"ends\n", "|\n    ends"},
      {"cr\r\nlf", "\"cr\\r\\nlf\""},
      {"trailing \nspace", "\"trailing \\nspace\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto doc = minimal_request();
    doc.headers = {{"h", "k", c.value, "", true}};
    const std::string text = yaml_of(doc);
    // The closing line break matches the scalar to its end, so extra text after the expected form
    // fails the row.
    EXPECT_NE(text.find("  value: " + c.written + "\n"), std::string::npos) << text;
  }
}

TEST(RequestDocumentText, TextThatIsNotUtf8FailsTheWriteInBothFormats) {
  auto doc = minimal_request();
  // The bytes 0xFF and 0xFE can't occur anywhere in valid UTF-8.
  doc.body = "\xff\xfe";
  auto yaml = write_request_document(doc, false);
  // The failure comes back as an error result, whose message names the format and the offending
  // key, so the assertion must hold before `error()` is read.
  ASSERT_FALSE(yaml);
  EXPECT_EQ(yaml.error().kind, CoreErrorKind::SerializationError);
  EXPECT_EQ(yaml.error().message, "YAML serialization error: the value of `body` is not valid UTF-8");
  auto toml = write_request_document(doc, true);
  ASSERT_FALSE(toml);
  EXPECT_EQ(toml.error().message, "TOML serialization error: the value of `body` is not valid UTF-8");
}

// ---- manifests ----

DiskFolderManifest folder_with_sections() {
  DiskFolderManifest folder;
  folder.name = "Auth / OAuth";
  NetworkSettings network;
  // A zero timeout has to be written as `0`, not dropped as if it were unset.
  network.timeout_ms = 0;
  folder.network = network;
  // In a folder the auth is optional, so a default one that is present still gives `type:
  // inherit`. A request holds its auth directly and leaves that same default out.
  folder.auth = AuthConfig{};
  return folder;
}

TEST(ManifestText, FolderManifestWritesNameNetworkAndAnAuthEvenAtItsDefault) {
  EXPECT_EQ(folder_manifest_text(folder_with_sections(), false).value(),
            "name: Auth / OAuth\n"
            "network:\n"
            "  resolve_overrides: []\n  dns_servers: []\n  allow_insecure_tls: false\n  ca_bundle_path: ''\n"
            "  client_cert_path: ''\n  client_key_path: ''\n  client_cert_passphrase: ''\n  http_version: auto\n"
            "  proxy_mode: none\n  proxy_url: ''\n  timeout_ms: 0\n  follow_redirects: true\n  max_redirects: 10\n"
            "  decompress: true\n  use_cookie_jar: true\n"
            "auth:\n  type: inherit\n");
  EXPECT_EQ(folder_manifest_text(folder_with_sections(), true).value(),
            "name = \"Auth / OAuth\"\n"
            "\n[network]\n"
            "resolve_overrides = []\ndns_servers = []\nallow_insecure_tls = false\nca_bundle_path = \"\"\n"
            "client_cert_path = \"\"\nclient_key_path = \"\"\nclient_cert_passphrase = \"\"\nhttp_version = \"auto\"\n"
            "proxy_mode = \"none\"\nproxy_url = \"\"\ntimeout_ms = 0\nfollow_redirects = true\nmax_redirects = 10\n"
            "decompress = true\nuse_cookie_jar = true\n"
            "\n[auth]\ntype = \"inherit\"\n");
  // With both optionals empty, only the name remains.
  EXPECT_EQ(folder_manifest_text(DiskFolderManifest{"Plain", std::nullopt, std::nullopt}, false).value(),
            "name: Plain\n");
}

TEST(ManifestText, CollectionManifestWithFolders) {
  DiskCollectionManifest manifest;
  manifest.id = "col-demo";
  manifest.name = "Demo";
  // The list is flat: nesting shows only in `relative_path`, where `users/admin` lies under
  // `users`. The second folder's auth is created here, which the `auth->` lines that follow depend
  // on.
  manifest.folders = {{"folder-users", "Users", "users", std::nullopt, std::nullopt},
                      {"folder-users-admin", "Admin", "users/admin", std::nullopt, AuthConfig{}}};
  manifest.folders[1].auth->type = AuthType::Bearer;
  manifest.folders[1].auth->bearer.token = "$keychain:t";
  manifest.auth = AuthConfig{};
  // No format argument is passed, as the manifest's own `format` field decides the syntax. It
  // hasn't been set yet, so this text also pins YAML as the default.
  EXPECT_EQ(collection_manifest_text(manifest).value(),
            "id: col-demo\n"
            "name: Demo\n"
            "format: yaml\n"
            "folders:\n"
            "- id: folder-users\n"
            "  name: Users\n"
            "  relative_path: users\n"
            "- id: folder-users-admin\n"
            "  name: Admin\n"
            "  relative_path: users/admin\n"
            "  auth:\n"
            "    type: bearer\n"
            "    bearer:\n"
            "      token: $keychain:t\n"
            "      prefix: Bearer\n"
            "auth:\n"
            "  type: inherit\n");
  manifest.format = CollectionFormat::Toml;
  // `[folders.auth]` attaches to the latest `[[folders]]` entry, so it must follow the Admin
  // folder directly. The collection's own `[auth]` comes after all the folders.
  EXPECT_EQ(collection_manifest_text(manifest).value(),
            "id = \"col-demo\"\n"
            "name = \"Demo\"\n"
            "format = \"toml\"\n"
            "\n[[folders]]\n"
            "id = \"folder-users\"\n"
            "name = \"Users\"\n"
            "relative_path = \"users\"\n"
            "\n[[folders]]\n"
            "id = \"folder-users-admin\"\n"
            "name = \"Admin\"\n"
            "relative_path = \"users/admin\"\n"
            "\n[folders.auth]\n"
            "type = \"bearer\"\n"
            "\n[folders.auth.bearer]\n"
            "token = \"$keychain:t\"\n"
            "prefix = \"Bearer\"\n"
            "\n[auth]\n"
            "type = \"inherit\"\n");
  // An empty folder list drops the `folders` key altogether, unlike `params` and `headers` in a
  // request, which are written as empty lists.
  manifest.folders.clear();
  manifest.auth.reset();
  EXPECT_EQ(collection_manifest_text(manifest).value(), "id = \"col-demo\"\nname = \"Demo\"\nformat = \"toml\"\n");
}

}  // namespace
}  // namespace corvanite
