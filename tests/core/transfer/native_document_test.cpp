// The native export document: requests written by their field tables in both layouts and
// read back unchanged, the golden texts, the layout checked against jq, and the damaged
// documents.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "core/models/export_json.h"
#include "core/reader/json_parser.h"
#include "core/transfer/json_readers.h"
#include "core/transfer/native_document.h"
#include "core/transfer/native_import.h"
#include "tests/core/reader/read_case.h"

namespace corvanite::transfer {
namespace {

using reader::PrettyJsonWriter;
using reader::ReadMode;

//! Requests that between them use every body mode, protocol and auth scheme, empty and
//! filled disabled-path lists, escapes, non-ASCII text and the widest integers.
std::vector<RequestTabState> request_table() {
  std::vector<RequestTabState> out;
  // The reference points into the vector, so the next call may reallocate and leave it dangling.
  // That is why each request is filled in its own block and its reference is dropped before the
  // next one is added.
  auto tab = [&](std::string id) -> RequestTabState& {
    out.push_back(new_request_tab(id, "Request " + id));
    out.back().url = "https://api.example.test/" + id;
    return out.back();
  };
  // Apart from its id, name and URL this request stays at its defaults, so the round trip also
  // covers members that a writer leaves out and a reader has to fill in again.
  tab("blank");
  {
    auto& t = tab("raw");
    t.method = HttpMethod::Post;
    t.body_mode = BodyMode::Raw;
    t.raw_language = RawBodyLanguage::Xml;
    // Quote, newline, tab, backslash and the control byte 0x1f need JSON escapes, while the two
    // UTF-8 sequences are é (two bytes) and € (three bytes). In C++ a hex escape runs on through
    // each following hex digit, so keep a character other than 0-9 or a-f right after one when
    // editing this text.
    t.body = "<a>\"q\"\n\tline\x1f</a> caf\xC3\xA9 / \xE2\x82\xAC \\";
    // One row is on and one is off, and the second has an empty value, so a reader that dropped
    // disabled or empty rows would fail the comparison.
    t.headers = {{"h1", "X-Tab", "a\tb\x1f", "d\xC3\xA9sc", true}, {"h2", "Off", "", "", false}};
    t.params = {{"p1", "q", "1/2", "", true}};
    t.disabled_json_paths = {"/order[1]/item[2]"};
    t.pre_request_script = "pm.environment.set(\"a\", 1);\r\n";
    // The four bytes are one character outside the basic plane, the longest form UTF-8 has; the
    // script above it ends in a carriage return and a newline, which must both survive.
    t.test_script = "// \xF0\x9F\x98\x80";
  }
  {
    auto& t = tab("form");
    t.body_mode = BodyMode::FormData;
    // The two rows take opposite values in both of their flags, so swapping the flags or falling
    // back to a default shows up as a difference.
    t.form_data = {{"f1", "file", "/tmp/a b.png", true, "", true}, {"f2", "text", "v", false, "d", false}};
  }
  {
    auto& t = tab("urlenc");
    t.method = HttpMethod::Put;
    t.body_mode = BodyMode::UrlEncoded;
    t.url_encoded = {{"u1", "a", "1", "", true}};
    // The request's own network settings are changed although it inherits, so they have to be
    // written and read back whatever this switch says.
    t.network_inherit = true;
    // Zero is a set value here, not an absent one: a new request has 30000, so a reader that took
    // 0 for missing would bring back the wrong number.
    t.network.timeout_ms = 0;
    // 4294967295 is 2^32 - 1, the widest unsigned 32-bit value; going through a signed 32-bit
    // integer on either side would change it.
    t.network.max_redirects = 4294967295u;
    t.network.resolve_overrides = {{"o1", "api.example.test", 0, "127.0.0.1", true}};
    t.network.dns_servers = {"1.1.1.1"};
    t.network.http_version = HttpVersionPref::Http2;
    t.network.proxy_mode = ProxyMode::Socks5;
  }
  {
    auto& t = tab("binary");
    t.method = HttpMethod::Options;
    t.body_mode = BodyMode::Binary;
    t.body = "/data/file.bin";
    // A new request writes this member as null, so the text form of it is covered only by setting
    // it here.
    t.collection_id = "c1";
    t.dirty = true;
  }
  {
    auto& t = tab("gql");
    t.body_mode = BodyMode::Graphql;
    t.body = "query { me { id } }";
    // The variables are kept as text, not as a JSON tree: the space after the colon has to come
    // back, because the whole request is compared for equality.
    t.graphql_variables = "{\"a\": 1}";
    t.disabled_variable_paths = {"/a"};
  }
  {
    auto& t = tab("ws");
    t.protocol = RequestProtocol::Websocket;
    t.websocket.subprotocols = {"chat"};
    t.websocket.templates = {{"t1", "ping", WsPayloadFormat::Hex, "de ad"}};
    t.websocket.reconnect = WsReconnect::Always;
    t.websocket.auto_ping_secs = 4294967295u;
    // Unlike disabled_json_paths, which is written as [] when empty, the lists inside the protocol
    // objects are left out while empty. Each protocol request here fills its own, and the other
    // requests cover the absent form.
    t.websocket.disabled_draft_paths = {"/x"};
  }
  {
    auto& t = tab("grpc");
    t.protocol = RequestProtocol::Grpc;
    t.grpc.source = GrpcDescriptorSource::ProtoFiles;
    t.grpc.proto_files = {"/p/a.proto"};
    t.grpc.deadline_ms = 4294967295u;
    t.grpc.disabled_message_paths = {"/m"};
  }
  {
    auto& t = tab("graphql");
    t.protocol = RequestProtocol::Graphql;
    t.graphql.schema_source = GraphqlSchemaSource::SdlFile;
    t.graphql.disabled_connection_paths = {"/c"};
  }
  {
    auto& t = tab("mqtt");
    t.protocol = RequestProtocol::Mqtt;
    // 65535 is the largest unsigned 16-bit value, against a default of 60.
    t.mqtt.keep_alive_secs = 65535;
    t.mqtt.will_qos = 2;
    t.mqtt.subscriptions = {{"s1", "a/#", 1, false}};
    t.mqtt.publish_format = WsPayloadFormat::Base64;
    t.mqtt.disabled_publish_paths = {"/p"};
  }
  {
    auto& t = tab("sio");
    t.protocol = RequestProtocol::Socketio;
    t.socketio.version = SocketIoVersion::V2;
    t.socketio.listeners = {"message"};
    t.socketio.ack_timeout_ms = 4294967295u;
    t.socketio.disabled_payload_paths = {"/a"};
    t.socketio.disabled_auth_paths = {"/b"};
  }
  // One request per auth scheme, each with its own section changed.
  const AuthType types[] = {AuthType::None, AuthType::Basic, AuthType::Bearer, AuthType::ApiKey, AuthType::Digest,
                            AuthType::Jwt, AuthType::AwsSigV4, AuthType::OAuth2};
  // Inherit is missing from the list because it is the default and the requests above already
  // carry it.
  for (const auto type : types) {
    // The scheme's written name becomes part of the id, for example auth-bearer, and the
    // round-trip test traces by id, so a failure names the scheme.
    auto& t = tab(std::string("auth-") + std::string(reader::name_of(type)));
    t.auth.type = type;
    // The basic section is changed for all eight schemes, so most of these requests hold a section
    // that their type does not use. Sections are kept by content, not by the active type: the
    // bearer request must bring back both its basic and its bearer section.
    t.auth.basic.password = "$keychain:abc";
    if (type == AuthType::Bearer) t.auth.bearer.prefix = "bearer";
    if (type == AuthType::ApiKey) t.auth.api_key.location = ApiKeyLocation::Cookie;
    if (type == AuthType::Digest) t.auth.digest.username = "d";
    if (type == AuthType::Jwt) t.auth.jwt.auto_iat = false;
    if (type == AuthType::AwsSigV4) t.auth.aws.region = "eu-west-1";
    if (type == AuthType::OAuth2) t.auth.oauth2.grant_type = OAuth2GrantType::Implicit;
  }
  return out;
}

// Fields other than the name stay at their defaults, so the result also serves as the expected
// value for a folder read from a text that gives only a name.
Folder folder_named(std::string name) {
  Folder f;
  f.name = std::move(name);
  return f;
}

Collection collection_named(std::string name) {
  Collection c;
  c.name = std::move(name);
  return c;
}

Environment environment_named(std::string name) {
  Environment e;
  e.name = std::move(name);
  return e;
}

// export_request writes the elements only; the array around them has to be opened and closed here,
// and a caller with one request finds it at index 0.
std::string pretty_requests(const std::vector<RequestTabState>& requests) {
  PrettyJsonWriter w;
  w.begin_array();
  export_request(w, requests);
  w.end_array();
  return w.take();
}

// A failed parse is recorded as a test failure and an empty value is handed back, because the
// fatal assertions of GoogleTest can be used only in functions that return void. Callers therefore
// go on after a failure and should check sizes before they index.
reader::Value parse(std::string_view text, ReadMode mode = ReadMode::Command) {
  auto v = reader::parse_for_mode(text, mode);
  EXPECT_TRUE(v) << (v ? "" : v.error().message);
  return v ? std::move(*v) : reader::Value{};
}

// Each request takes two paths: the compact text through the stored-mode parse, and the pretty
// text through the command-mode parse. Both must give a request equal to the one written.
TEST(NativeDocument, RequestsRoundTripThroughBothForms) {
  for (const auto& tab : request_table()) {
    SCOPED_TRACE(tab.id);
    const std::string compact = reader::to_json_text(tab);
    EXPECT_EQ(deserialize_request_tab_content(parse(compact, ReadMode::Stored)), tab);
    const std::string pretty = pretty_requests({tab});
    const auto array = parse(pretty);
    ASSERT_EQ(array.items.size(), 1u);
    EXPECT_EQ(json_read_request_tab(array.items[0]), tab);
    // The pretty form is the compact form laid out, member for member.
    EXPECT_EQ(nlohmann::ordered_json::parse(pretty)[0].dump(), compact);
  }
}

TEST(NativeDocument, DocumentRoundTripsWithNestedFolders) {
  // The leaf has an auth that is present but at its defaults, and no network settings; the middle
  // folder has it the other way round. Present at defaults and absent are different states, and
  // both must survive the trip.
  Folder leaf{"leaf", AuthConfig{}, std::nullopt, {}, request_table()};
  Folder middle{"middle", std::nullopt, NetworkSettings{}, {leaf, folder_named("empty")}, {}};
  // The epoch is passed as the export time so that the timestamp checked at the end is a fixed
  // text.
  Document document = native_export_document(
      {Collection{"API", Folder{"", std::nullopt, std::nullopt, {middle}, {new_request_tab("top", "Top")}},
                  {Variable{"base", "https://x", false, true, "the host"}}},
       collection_named("Empty")},
      {Environment{"Prod", "#ff0000", {Variable{"token", "", true, false, ""}}}, environment_named("Bare")},
      std::chrono::system_clock::time_point{});
  const std::string text = write_native_document(document);
  auto read = import_native_document_text(text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->format, ImportFormat::Corvanite);
  EXPECT_EQ(read->collections, document.collections);
  EXPECT_EQ(read->environments, document.environments);
  // A document written here must not set off the warning for a newer export version when it is
  // read again.
  EXPECT_TRUE(read->warnings.empty());
  EXPECT_EQ(document.exported_at, "1970-01-01T00:00:00+00:00");
}

// These texts pin the member order, the default values and which members are left out. A changed
// default or a reordered field table fails here even when reading and writing still agree with
// each other.
TEST(NativeDocument, GoldenTexts) {
  EXPECT_EQ(reader::to_json_text(new_request_tab("t1", "New")),
            R"({"id":"t1","name":"New","method":"GET","url":"","params":[],"headers":[],"body":"","body_mode":"none",)"
            R"("raw_language":"json","form_data":[],"url_encoded":[],"network":{"resolve_overrides":[],)"
            R"("dns_servers":[],"allow_insecure_tls":false,"ca_bundle_path":"","client_cert_path":"",)"
            R"("client_key_path":"","client_cert_passphrase":"","http_version":"auto","proxy_mode":"none",)"
            R"("proxy_url":"","timeout_ms":30000,"follow_redirects":true,"max_redirects":10,"decompress":true,)"
            R"("use_cookie_jar":true},"network_inherit":false,"disabled_json_paths":[],"graphql_variables":"",)"
            R"("disabled_variable_paths":[],"auth":{"type":"inherit"},"pre_request_script":"","test_script":"",)"
            R"("protocol":"http","websocket":{"subprotocols":[],"templates":[],"draft":"","draft_format":"text",)"
            R"("auto_ping_secs":0,"reconnect":"off","max_message_mb":0,"hide_control_frames":false},)"
            R"("grpc":{"source":"reflection","proto_files":[],"import_paths":[],"service":"","method":"",)"
            R"("message":"","deadline_ms":0},"graphql":{"operation_name":"","subscription_url":"",)"
            R"("connection_params":"","schema_source":"introspection","schema_file":""},"mqtt":{"client_id":"",)"
            R"("keep_alive_secs":60,"clean_session":true,"username":"","will_topic":"","will_payload":"",)"
            R"("will_qos":0,"will_retain":false,"subscriptions":[],"publish_topic":"","publish_payload":"",)"
            R"("publish_format":"text","publish_qos":0,"publish_retain":false},"socketio":{"path":"",)"
            R"("namespace":"","version":"v4","auth_payload":"","listeners":[],"event_name":"","payload":"",)"
            R"("payload_format":"json","spread_args":false,"request_ack":false,"ack_timeout_ms":10000},)"
            R"("dirty":false,"collection_id":null})");

  auto auth_text = [](const AuthConfig& auth) {
    PrettyJsonWriter w;
    export_auth_config(w, auth);
    return w.take();
  };
  EXPECT_EQ(auth_text(AuthConfig{}), "{\n  \"type\": \"inherit\"\n}");
  AuthConfig bearer;
  // Choosing the type alone adds no section: the bearer section is written only once one of its
  // fields differs from the defaults.
  bearer.type = AuthType::Bearer;
  EXPECT_EQ(auth_text(bearer), "{\n  \"type\": \"bearer\"\n}");
  // The default prefix is "Bearer", so a difference in case is enough to have the section written,
  // and then with both of its fields.
  bearer.bearer.prefix = "bearer";
  EXPECT_EQ(auth_text(bearer),
            "{\n  \"type\": \"bearer\",\n  \"bearer\": {\n    \"token\": \"\",\n    \"prefix\": \"bearer\"\n  }\n}");
  // A trailing space also counts as a difference; the comparison with the default neither trims
  // nor folds case.
  bearer.bearer.prefix = "Bearer ";
  EXPECT_NE(auth_text(bearer).find("\"bearer\": {"), std::string::npos);

  // 1500 ms after the epoch gives 00:00:01.500, while a whole second is written without a
  // fraction. The collection shows no variables member because it has none, but the document's own
  // environments list is written even when empty.
  Document one = native_export_document({collection_named("Empty")}, {}, std::chrono::system_clock::time_point{} +
                                                                      std::chrono::milliseconds(1500));
  EXPECT_EQ(write_native_document(one),
            "{\n"
            "  \"corvanite_export\": 1,\n"
            "  \"exported_at\": \"1970-01-01T00:00:01.500+00:00\",\n"
            "  \"collections\": [\n"
            "    {\n"
            "      \"name\": \"Empty\",\n"
            "      \"root\": {\n"
            "        \"name\": \"\"\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"environments\": []\n"
            "}");
}

// Parsing and dumping again removes the layout, so the expected texts fit on a line. The ordered
// JSON type keeps the members as they were written; the plain one would sort them by key and hide
// a wrong order.
std::string auth_section(const AuthConfig& auth) {
  PrettyJsonWriter w;
  export_auth_config(w, auth);
  return nlohmann::ordered_json::parse(w.str()).dump();
}

TEST(NativeDocument, SectionsLeftOutAtTheirDefaults) {
  AuthConfig api;
  // The type stays at inherit, which shows that a changed section is written even when no scheme
  // is chosen. One changed field brings the whole section, with the empty key and value included.
  api.api_key.location = ApiKeyLocation::Query;
  EXPECT_EQ(auth_section(api), R"({"type":"inherit","api_key":{"key":"","value":"","location":"query"}})");
  AuthConfig jwt;
  jwt.jwt.auto_iat = false;
  EXPECT_EQ(auth_section(jwt),
            R"({"type":"inherit","jwt":{"algorithm":"HS256","secret":"","secret_base64":false,"payload":"",)"
            R"("extra_headers":"","auto_iat":false,"expires_in_secs":0,"placement":"header",)"
            R"("header_prefix":"Bearer","query_param":""}})");
  AuthConfig aws;
  aws.aws.region = "us-east-1";
  EXPECT_EQ(auth_section(aws),
            R"({"type":"inherit","aws":{"access_key":"","secret_key":"","session_token":"","region":"us-east-1",)"
            R"("service":""}})");
  AuthConfig templated;
  templated.type = AuthType::Bearer;
  templated.bearer.token = "{{token}}";
  EXPECT_EQ(auth_section(templated), R"({"type":"bearer","bearer":{"token":"{{token}}","prefix":"Bearer"}})");

  // The protocol objects end with their filled disabled-path lists only.
  RequestTabState t = new_request_tab("r", "n");
  // Only the second of the two lists is filled, so it must follow ack_timeout_ms directly, with no
  // empty disabled_payload_paths between them.
  t.socketio.disabled_auth_paths = {"/b"};
  auto io = nlohmann::ordered_json::parse(pretty_requests({t}))[0]["socketio"];
  EXPECT_EQ(std::prev(io.end()).key(), "disabled_auth_paths");
  EXPECT_EQ(std::prev(io.end(), 2).key(), "ack_timeout_ms");
  // With both lists filled, the payload list goes before the auth list, which stays last.
  t.socketio.disabled_payload_paths = {"/a"};
  io = nlohmann::ordered_json::parse(pretty_requests({t}))[0]["socketio"];
  EXPECT_EQ(std::prev(io.end(), 2).key(), "disabled_payload_paths");
  // The websocket object is checked through the compact writer, so the rule is covered in both
  // forms.
  t.websocket.disabled_draft_paths = {"/d"};
  const auto ws = nlohmann::ordered_json::parse(reader::to_json_text(t))["websocket"];
  EXPECT_EQ(std::prev(ws.end()).key(), "disabled_draft_paths");
  EXPECT_EQ(std::prev(ws.end(), 2).key(), "hide_control_frames");
}

TEST(NativeDocument, SharedPrettyFieldWriters) {
  PrettyJsonWriter w;
  w.begin_object();
  // This writer supplies the member name itself; the others take it as an argument. Each adds one
  // member to an object that the caller has already opened.
  json_pretty_write_method_field(w, HttpMethod::Patch);
  json_pretty_write_key_value_rows_field(w, "headers", std::vector<KeyValueRow>{{"h1", "A", "1", "", false}});
  // An empty list must come out as [] on the same line, not as brackets on two lines.
  json_pretty_write_key_value_rows_field(w, "params", std::vector<KeyValueRow>{});
  json_pretty_write_body_language_field(w, "body_language", RawBodyLanguage::Yaml);
  w.end_object();
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"method\": \"PATCH\",\n"
            "  \"headers\": [\n"
            "    {\n"
            "      \"id\": \"h1\",\n"
            "      \"key\": \"A\",\n"
            "      \"value\": \"1\",\n"
            "      \"description\": \"\",\n"
            "      \"enabled\": false\n"
            "    }\n"
            "  ],\n"
            "  \"params\": [],\n"
            "  \"body_language\": \"yaml\"\n"
            "}");
}

TEST(NativeDocument, FolderEnvironmentAndVariableMembers) {
  PrettyJsonWriter folder;
  write_transfer_folder_json(folder, folder_named("f"));
  EXPECT_EQ(folder.str(), "{\n  \"name\": \"f\"\n}");
  const auto doc = nlohmann::ordered_json::parse(write_native_document(native_export_document(
      {}, {environment_named("E"), Environment{"P", "blue", {{"a", "", true, true, ""}, {"b", "v", false, false, "d"}}}},
      {})));
  // An environment writes its variables even when there are none, but leaves out a missing color.
  // A collection, by contrast, leaves out an empty variables list.
  EXPECT_EQ(doc["environments"][0].dump(), R"({"name":"E","variables":[]})");
  // A variable's description is written only when it has text: the first variable has none, and
  // the second carries "d".
  EXPECT_EQ(doc["environments"][1].dump(),
            R"({"name":"P","color":"blue","variables":[{"key":"a","value":"","secret":true,"enabled":true},)"
            R"({"key":"b","value":"v","secret":false,"enabled":false,"description":"d"}]})");
}

//! Runs `jq --indent 2 .` over the text and returns its output.
std::string jq_pretty(const std::string& text) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("native-jq-" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before jq
  // opens the file.
  std::ofstream(path, std::ios::binary) << text;
  std::string out;
  // If the pipe can't be opened or jq gives no output, the result is an empty string, and the
  // caller's comparison fails.
  if (FILE* p = ::popen(("jq --indent 2 . '" + path.string() + "'").c_str(), "r")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(path);
  return out;
}

// Invalid bytes are replaced, not refused: 0xff and 0xfe become one U+FFFD each, and the lone lead
// byte 0xc3 becomes one more. The result is valid JSON that reads back with the replacements in
// it, so such a text does not return unchanged.
TEST(NativeDocument, InvalidUtf8IsWrittenAsReplacementCharacters) {
  RequestTabState t = new_request_tab("r", "bad \xff\xfe name");
  t.headers = {{"h", "X", "\xc3", "", true}};
  const std::string pretty = pretty_requests({t});
  const auto read = json_read_request_tab(parse(pretty).items.at(0));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->name, "bad \xEF\xBF\xBD\xEF\xBF\xBD name");
  EXPECT_EQ(read->headers.at(0).value, "\xEF\xBF\xBD");
}

TEST(NativeDocument, LayoutMatchesJq) {
  AuthConfig basic;
  basic.type = AuthType::Basic;
  basic.basic.username = "u";
  Folder sub{"Users", basic, NetworkSettings{}, {}, request_table()};
  Document document = native_export_document(
      {Collection{"Real", Folder{"", std::nullopt, std::nullopt, {sub, folder_named("Empty")}, request_table()},
                  {Variable{"k", "v", false, true, ""}}}},
      {Environment{"Prod", "#00ff00", {Variable{"token", "", true, true, "secret"}}}},
      std::chrono::system_clock::now());
  const std::string text = write_native_document(document);
  ASSERT_EQ(text.find('\x7f'), std::string::npos);
  // jq ends its output with a newline and the writer does not, hence the one added here.
  EXPECT_EQ(jq_pretty(text), text + "\n");
}

TEST(NativeImport, DamagedDocuments) {
  struct Case {
    std::string_view text;
    std::string_view error;  //!< empty: reads
  };
  // Positions are one-based and name the start of the offending value: after the opening brace,
  // the 18 characters of the quoted key, the colon and a space, the value stands at column 22. A
  // missing field is reported at the opening brace of the object that lacks it, such as column 41
  // for the first collection. 4294967296 is one past the widest unsigned 32-bit value, and 1.0 is
  // refused although it is whole.
  const Case cases[] = {
      {R"({"corvanite_export": 1})", ""},
      {R"({"corvanite_export": 1, "extra": [1, {"x": null}]})", ""},
      {R"({"corvanite_export": "1"})",
       "invalid type: string \"1\", expected u32 at line 1 column 22"},
      {R"({"corvanite_export": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"corvanite_export": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 22"},
      {R"({"corvanite_export": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
      {R"({"corvanite_export": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {R"({"exported_at": "x"})", "missing field `corvanite_export` at line 1 column 1"},
      {R"({"corvanite_export": 1, "exported_at": 5})", "invalid type: integer `5`, expected a string at line 1 column 40"},
      {R"({"corvanite_export": 1, "collections": {}})", "invalid type: map, expected a sequence at line 1 column 40"},
      {R"({"corvanite_export": 1, "collections": [["c", {"name": ""}]]})",
       "invalid type: sequence, expected struct Collection at line 1 column 41"},
      {R"({"corvanite_export": 1, "collections": [{"name": "c"}]})", "missing field `root` at line 1 column 41"},
      {R"({"corvanite_export": 1, "collections": [{"root": {"name": ""}}]})",
       "missing field `name` at line 1 column 41"},
      {R"({"corvanite_export": 1, "environments": [{"color": null}]})", "missing field `name` at line 1 column 42"},
      {R"({"corvanite_export": 1, "environments": [{"name": "E", "color": null}]})", ""},
      {R"({"corvanite_export": 1, "collections": [{"name": "c", "root": {"name": "", "requests": null}}]})",
       "invalid type: null, expected a sequence at line 1 column 88"},
      {R"([1])", "invalid type: sequence, expected struct Document at line 1 column 1"},
      {R"({"corvanite_export": 1,)", "EOF while parsing an object at line 1 column 23"},
  };
  for (const auto& c : cases) {
    auto r = import_native_document_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << " -> " << r.error().message;
    } else {
      // This has to be fatal, since the next lines take the error out of the result.
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(r.error().message, "This Corvanite export is damaged: " + std::string(c.error)) << c.text;
    }
  }
  // Nesting past the readers' depth is a damaged document, not a crash.
  std::string deep = R"({"corvanite_export": 1, "collections": [{"name": "c", "root": )";
  // Each round opens an object and an array and nothing is ever closed, so the depth error has to
  // be raised before the reader reaches the end of the text and reports that instead.
  for (int i = 0; i < 200; ++i) deep += R"({"name": "", "folders": [)";
  auto too_deep = import_native_document_text(deep);
  ASSERT_FALSE(too_deep);
  // Only the start is compared, so the position at which the limit is hit may move.
  EXPECT_TRUE(too_deep.error().message.starts_with("This Corvanite export is damaged: recursion limit exceeded"))
      << too_deep.error().message;
}

TEST(NativeImport, VersionsAndColours) {
  // A higher version number does not stop the import; the content is read and one warning is
  // added. The null color must read the same as no color.
  auto newer = import_native_document_text(
      R"({"corvanite_export": 3, "collections": [{"name": "c", "root": {"name": ""}}],
          "environments": [{"name": "E", "color": null}, {"name": "F", "color": "red"}]})");
  ASSERT_TRUE(newer) << newer.error().message;
  EXPECT_EQ(newer->warnings, (std::vector<std::string>{
                                 "Made by a newer Corvanite (export version 3); settings this version doesn't know "
                                 "are skipped."}));
  ASSERT_EQ(newer->collections.size(), 1u);
  EXPECT_EQ(newer->collections[0], (Collection{"c", folder_named(""), {}}));
  EXPECT_EQ(newer->environments[0].color, std::nullopt);
  EXPECT_EQ(newer->environments[1].color, "red");
  // A version of 0 is accepted without a warning, and lists that are not given read as empty.
  auto zero = import_native_document_text(R"({"corvanite_export": 0})");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->warnings.empty());
  EXPECT_TRUE(zero->collections.empty());
  EXPECT_EQ(import_format_label(ImportFormat::Har), "HAR (browser network log)");
  EXPECT_EQ(import_format_label(ImportFormat::Openapi), "OpenAPI / Swagger spec");
}

TEST(TransferRecords, ReadingEdgeCases) {
  using corvanite::testing::expect_cases;
  using corvanite::testing::read_ok;
  // An empty second text means that the record reads. Lists may be left out but not be null,
  // whereas auth and network may be null, and the unknown id is skipped. Records can also be given
  // as arrays by position, and one element too many is refused.
  expect_cases<Folder>({
      {R"({"name": "f"})", ""},
      {R"({"name": "f", "auth": null, "network": null, "id": 7})", ""},
      {R"({"name": "f", "requests": null})", "invalid type: null, expected a sequence"},
      {R"({"name": "f", "folders": null})", "invalid type: null, expected a sequence"},
      {R"([])", "invalid length 0, expected struct Folder with 5 elements"},
      {R"(["f", null, null, [], [], 1])", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      {R"("f")", "invalid type: string \"f\", expected struct Folder"},
  });
  // Both name and root are required, and when both are missing the name is reported.
  expect_cases<Collection>({
      {R"({"name": "c"})", "missing field `root`"},
      {R"({})", "missing field `name`"},
      {R"({"root": {"name": ""}})", "missing field `name`"},
      {R"(["c"])", "invalid length 1, expected struct Collection with 3 elements"},
  });
  expect_cases<Environment>({
      {R"({"name": "e", "color": null})", ""},
      {R"([])", "invalid length 0, expected struct Environment with 3 elements"},
  });
  // An array may stop after the required fields: ["k"] sets the key, and the rest take their
  // defaults, which are not secret and enabled. Booleans are not converted from 1 or "true".
  expect_cases<Variable>({
      {R"(["k"])", ""},
      {R"({"key": "k", "created_at": "x"})", ""},
      {R"({"key": "k", "secret": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"key": "k", "enabled": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"([])", "invalid length 0, expected struct Variable with 5 elements"},
  });
  for (const auto mode : {ReadMode::Stored, ReadMode::Command}) {
    EXPECT_EQ(read_ok<Folder>(R"({"name": "f", "auth": null})", mode), folder_named("f"));
    EXPECT_EQ(read_ok<Variable>(R"(["k"])", mode), (Variable{"k", "", false, true, ""}));
    EXPECT_EQ(read_ok<Variable>(R"({"key": "k"})", mode), (Variable{"k", "", false, true, ""}));
    EXPECT_EQ(read_ok<Environment>(R"({"name": "e", "color": null})", mode).color, std::nullopt);
    EXPECT_EQ(read_ok<Environment>(R"({"name": "e", "color": "red"})", mode).color, "red");
    // Five folders sit one inside the other, and the innermost holds a request given by position:
    // id, name, method, url. The "/" checked at the end of the loop is that fourth element.
    std::string nested = R"({"name": "1", "folders": [{"name": "2", "folders": [{"name": "3", "folders": [)"
                         R"({"name": "4", "folders": [{"name": "5", "requests": [["r", "n", "GET", "/"]]}]}]}]}]})";
    const Folder five = read_ok<Folder>(nested, mode);
    // The value readers run only in this round because parse uses the command mode by default;
    // they must agree with what the text reader gave.
    if (mode == ReadMode::Command) {
      EXPECT_EQ(import_folder_value(parse(nested)), five);
      EXPECT_EQ(import_folder_list_value(parse("[" + nested + "]")), std::vector<Folder>{five});
      auto null_list = import_request_list_value(parse("null"));
      ASSERT_FALSE(null_list);
      EXPECT_EQ(null_list.error().message, "invalid type: null, expected a sequence");
      EXPECT_EQ(import_variable_list_value(parse(R"([["k"]])")), (std::vector<Variable>{{"k", "", false, true, ""}}));
      // Two elements are enough here because only the variables are missing. The root is itself an
      // array, so the positional form also works for nested records.
      EXPECT_EQ(import_collection_value(parse(R"(["c", ["r"]])"))->root.name, "r");
      EXPECT_EQ(import_environment_value(parse(R"(["e", null])"))->color, std::nullopt);
    }
    EXPECT_EQ(five.folders.at(0).folders.at(0).folders.at(0).folders.at(0).requests.at(0).url, "/");
  }
}

}  // namespace
}  // namespace corvanite::transfer
