// Writing Postman files: URL objects, rows, bodies, auth rows and script events, the
// collection and environment files byte for byte against golden files, file names and
// the left-out warning, and a native tree written and read back.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"
#include "core/transfer/export/export_formats.h"
#include "core/transfer/import_source.h"
#include "core/transfer/postman/postman_export.h"
#include "tests/core/transfer/import_fixtures.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

//! The member `key` of the request item written for `request`, as compact JSON; "" when absent.
std::string item_part(const RequestTabState& request, std::initializer_list<std::string_view> keys) {
  // The writer emits text, so the item is parsed again and each key steps one level deeper:
  // {"request", "url"} reaches the URL object. The result is compared as text, so the expected
  // strings fix the order of members as well as their values.
  reader::JsonWriter w;
  postman_request_item(w, request);
  const auto value = reader::parse_json_value(w.str());
  EXPECT_TRUE(value);
  const reader::Value* cur = &*value;
  for (auto key : keys) {
    cur = cur->find(key);
    // A key missing at any level gives "", which cannot be mistaken for a member holding an empty
    // string, because JSON writes that one with its two quotes.
    if (!cur) return "";
  }
  return jsonpath::compact_json(*cur);
}

// Binary mode keeps line endings untranslated, which the byte-for-byte comparison needs. A golden
// file that cannot be opened gives "", so it shows up as a mismatch with the written content.
std::string golden(const std::string& name) {
  std::ifstream in(fs::path(CORVANITE_SOURCE_DIR) / "tests/core/transfer/golden" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

//! The text with the random UUID after `"<key>": "` replaced by zeros.
std::string fixed_id(std::string text, std::string_view key) {
  // The marker holds one space after the colon, so it matches the indented file layout and not
  // compact JSON. Its opening quote keeps the key "id" from matching inside "_postman_id".
  const std::string marker = fmt::format("\"{}\": \"", key);
  const auto at = text.find(marker);
  EXPECT_NE(at, std::string::npos);
  // A UUID in text form is 36 characters: 32 hex digits and 4 hyphens. Only the first match is
  // overwritten, and without the marker the text comes back unchanged after the failure is
  // recorded.
  if (at != std::string::npos) text.replace(at + marker.size(), 36, "00000000-0000-4000-8000-000000000000");
  return text;
}

TEST(PostmanExport, UrlObjects) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"https://a.b.c/v1/users?id=1",
       R"({"raw":"https://a.b.c/v1/users?id=1","host":["a","b","c"],"protocol":"https","path":["v1","users"]})"},
      {"{{baseUrl}}/users", R"({"raw":"{{baseUrl}}/users","host":["{{baseUrl}}"],"path":["users"]})"},
      {"http://a.b:8080", R"({"raw":"http://a.b:8080","host":["a","b:8080"],"protocol":"http"})"},
      {"http://a/b/", R"({"raw":"http://a/b/","host":["a"],"protocol":"http","path":["b",""]})"},
      {"{", R"({"raw":"{","host":["{"]})"},
      {"", R"({"raw":"","host":[""]})"},
      {"a..b#x/y?z", R"({"raw":"a..b#x/y?z","host":["a","","b"]})"},
      {"://h//p", R"({"raw":"://h//p","host":["h"],"protocol":"","path":["","p"]})"},
      {"x?u=http://y/z", R"({"raw":"x?u=http://y/z","host":["x"]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_part(request("R", c.url), {"request", "url"}), c.expected) << c.url;
  }
}

TEST(PostmanExport, AuthRows) {
  struct Case {
    std::string name;
    AuthConfig auth;
    std::string expected;  //!< "" for no auth key
  };
  // None and a default AuthConfig are different cases: None writes "noauth", while the default
  // inherits and writes no auth key at all.
  AuthConfig none;
  none.type = AuthType::None;
  // The expected rows put a cookie key in "header", so the cookie location does not survive the
  // export. The query key below differs from it only in its location.
  AuthConfig cookie_key;
  cookie_key.type = AuthType::ApiKey;
  cookie_key.api_key = {"sid", "{{sid}}", ApiKeyLocation::Cookie};
  AuthConfig query_key = cookie_key;
  query_key.api_key.location = ApiKeyLocation::Query;
  // Only the client id is set here, so the expected PKCE grant name, "S256", "header" and "Bearer"
  // all come from the defaults of the OAuth 2 settings.
  AuthConfig pkce;
  pkce.type = AuthType::OAuth2;
  pkce.oauth2.client_id = "c";
  // Copied from the PKCE case with use_pkce left alone, yet the expected grant is plain
  // "password_credentials": the PKCE suffix belongs to the authorization code grant. The challenge
  // method is written all the same, as "plain".
  AuthConfig password = pkce;
  password.oauth2.grant_type = OAuth2GrantType::Password;
  password.oauth2.pkce_method = PkceMethod::Plain;
  password.oauth2.client_auth = OAuth2ClientAuth::RequestBody;
  // Same grant type as the PKCE case; switching use_pkce off is what turns the written name into
  // "authorization_code". The challengeAlgorithm row stays "S256".
  AuthConfig code = pkce;
  code.oauth2.use_pkce = false;
  // Builds the full expected row list, in which just three values vary between the cases. Doubled
  // braces are fmt escapes for single ones. Empty settings still get their row, so a row that is
  // left out or moved fails the comparison.
  auto oauth = [](std::string_view grant, std::string_view challenge, std::string_view client_auth) {
    return fmt::format(
        R"({{"type":"oauth2","oauth2":[{{"key":"grant_type","value":"{}","type":"string"}},)"
        R"({{"key":"authUrl","value":"","type":"string"}},{{"key":"accessTokenUrl","value":"","type":"string"}},)"
        R"({{"key":"clientId","value":"c","type":"string"}},{{"key":"clientSecret","value":"","type":"string"}},)"
        R"({{"key":"scope","value":"","type":"string"}},{{"key":"redirect_uri","value":"","type":"string"}},)"
        R"({{"key":"username","value":"","type":"string"}},{{"key":"password","value":"","type":"string"}},)"
        R"({{"key":"audience","value":"","type":"string"}},{{"key":"challengeAlgorithm","value":"{}","type":"string"}},)"
        R"({{"key":"client_authentication","value":"{}","type":"string"}},)"
        R"({{"key":"headerPrefix","value":"Bearer","type":"string"}},{{"key":"addTokenTo","value":"header","type":"string"}}]}})",
        grant, challenge, client_auth);
  };
  const std::vector<Case> cases{
      {"inherit", AuthConfig{}, ""},
      {"none", none, R"({"type":"noauth"})"},
      {"cookie key", cookie_key,
       R"({"type":"apikey","apikey":[{"key":"key","value":"sid","type":"string"},)"
       R"({"key":"value","value":"{{sid}}","type":"string"},{"key":"in","value":"header","type":"string"}]})"},
      {"query key", query_key,
       R"({"type":"apikey","apikey":[{"key":"key","value":"sid","type":"string"},)"
       R"({"key":"value","value":"{{sid}}","type":"string"},{"key":"in","value":"query","type":"string"}]})"},
      {"pkce", pkce, oauth("authorization_code_with_pkce", "S256", "header")},
      {"code", code, oauth("authorization_code", "S256", "header")},
      {"password", password, oauth("password_credentials", "plain", "body")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An inherited auth gives no value at all, which value_or turns into the "" of the table.
    EXPECT_EQ(postman_auth(c.auth).value_or(""), c.expected);
    // The same auth is then sent through the whole item writer, to check that the item holds what
    // postman_auth returns and that the auth key is absent for the inherit case.
    RequestTabState tab = request("R", "http://x");
    tab.auth = c.auth;
    EXPECT_EQ(item_part(tab, {"request", "auth"}), c.expected);
  }
}

TEST(PostmanExport, ScriptEvents) {
  RequestTabState tab = request("R", "http://x");
  // A script of nothing but white space counts as no script, and with both scripts blank the item
  // has no event key instead of an empty list.
  tab.pre_request_script = " \n\t ";
  EXPECT_EQ(item_part(tab, {"event"}), "");
  // The pre-request script is still blank, so the test event stands alone. "a\r\nb\n" becomes two
  // lines: the carriage return is removed and the closing newline adds no empty third line.
  tab.test_script = "a\r\nb\n";
  EXPECT_EQ(item_part(tab, {"event"}),
            R"([{"listen":"test","script":{"type":"text/javascript","exec":["a","b"]}}])");
  reader::JsonWriter w;
  // A blank script returns false and must leave the writer untouched, since the next call uses the
  // same writer and the final text holds only its event.
  EXPECT_FALSE(postman_script_event(w, "prerequest", "\r\n"));
  // Blank lines inside a script are kept: "x\n\n\r\ny" ends x, then two empty lines, then y, which
  // makes four exec entries.
  EXPECT_TRUE(postman_script_event(w, "prerequest", "x\n\n\r\ny"));
  EXPECT_EQ(w.str(), R"({"listen":"prerequest","script":{"type":"text/javascript","exec":["x","","","y"]}})");
}

//! Every edge the writer has: folders before requests, rows, every body form, every auth
//! scheme, script events and a request of a protocol the format cannot hold.
Collection golden_collection() {
  // The file test compares the output of this tree with the golden file, so a change to a value
  // here has to go along with a change there. The parameter rows include one blank row and one
  // disabled row that the URL does not show.
  RequestTabState create = request("Create", "{{baseUrl}}/users?verbose=1");
  create.method = HttpMethod::Post;
  create.params = {{"p1", "verbose", "1", "", true}, {"p2", "", "", "", true}, {"p3", "debug", "", "off", false}};
  create.headers = {{"h1", "Content-Type", "application/json", "", true},
                    {"h2", "", "", "dropped", true},
                    {"h3", "X-Only-Key", "", "", false}};
  create.body_mode = BodyMode::Raw;
  create.body = "{\"name\": \"{{name}}\"}";
  create.auth.type = AuthType::Digest;
  create.auth.digest = {"u", "p"};
  RequestTabState list = request("List", "http://a/b/");
  list.auth.type = AuthType::None;
  // Blank again, so this request has a test event but no prerequest event.
  list.pre_request_script = "   ";
  list.test_script = "a\r\nb\n";

  RequestTabState upload = request("Upload", "https://files.test/up");
  upload.method = HttpMethod::Put;
  upload.body_mode = BodyMode::FormData;
  // The fourth value marks a file row, whose value is a path; the last one is the enabled flag.
  // The three rows cover an enabled file, a disabled text with a description, and a blank row.
  upload.form_data = {{"f1", "file", "/home/me/a.png", true, "", true},
                      {"f2", "note", "{{note}}", false, "a note", false},
                      {"f3", "", "", false, "", true}};
  RequestTabState login = request("Login", "http://a.b:8080");
  login.method = HttpMethod::Post;
  login.body_mode = BodyMode::UrlEncoded;
  login.url_encoded = {{"u1", "user", "me", "", true}, {"u2", "", "", "", true}};
  login.auth = basic("me", "{{password}}");
  RequestTabState binary = request("Binary", "https://files.test/raw");
  binary.body_mode = BodyMode::Binary;
  // In binary mode the body holds the path of the file to send, not its bytes.
  binary.body = "/tmp/blob.bin";
  binary.auth.type = AuthType::AwsSigV4;
  binary.auth.aws = {"AK", "SK", "", "eu-west-1", "s3"};
  RequestTabState graphql = request("Query", "https://api.test/graphql");
  // GraphQL is reached in two ways: here by the request's protocol, and in "Put GraphQL" below by
  // the body mode together with a PUT method.
  graphql.protocol = RequestProtocol::Graphql;
  graphql.body = "{ me { id } }";
  graphql.graphql_variables = "{\"a\": 1}";
  graphql.auth.type = AuthType::Jwt;
  graphql.auth.jwt.algorithm = JwtAlgorithm::ES256;
  graphql.auth.jwt.secret = "{{jwtKey}}";
  graphql.auth.jwt.secret_base64 = true;
  graphql.auth.jwt.payload = "{\"sub\":\"me\"}";
  graphql.auth.jwt.placement = JwtPlacement::Query;
  graphql.auth.jwt.query_param = "jwt";
  RequestTabState put_graphql = request("Put GraphQL", "https://api.test/graphql");
  put_graphql.method = HttpMethod::Put;
  put_graphql.body_mode = BodyMode::Graphql;
  put_graphql.body = "mutation { x }";
  put_graphql.auth.type = AuthType::OAuth2;
  put_graphql.auth.oauth2.grant_type = OAuth2GrantType::ClientCredentials;
  put_graphql.auth.oauth2.token_url = "https://auth.test/token";
  RequestTabState yaml = request("Yaml", "https://api.test/config");
  yaml.method = HttpMethod::Patch;
  yaml.body_mode = BodyMode::Raw;
  yaml.raw_language = RawBodyLanguage::Yaml;
  yaml.body = "a: 1\n";
  RequestTabState socket = request("Socket", "wss://ws.test");
  // The one request the file cannot hold; it accounts for the singular "1 ... request was left
  // out" warning.
  socket.protocol = RequestProtocol::Websocket;

  // Folders take their requests first and their subfolders second, so the tree is root, then
  // Users, then Admins, with requests at each level.
  Folder admins = folder("Admins", {list});
  admins.auth = bearer("{{adminToken}}");
  Folder users = folder("Users", {create}, {admins});
  users.auth = AuthConfig{};  // inherit: no key
  Collection c;
  // The quotes need escaping inside the JSON and are replaced in the file name, which becomes
  // "Golden -API-".
  c.name = "Golden \"API\"";
  c.root = folder("", {upload, login, binary, graphql, put_graphql, yaml, socket}, {users});
  c.root.auth = bearer("{{token}}");
  // The two flags are secret and enabled, in that order: token is a secret variable that is
  // switched off.
  c.variables = {{"baseUrl", "https://api.test", false, true, ""}, {"token", "t", true, false, "secret"}};
  return c;
}

TEST(PostmanExport, CollectionAndEnvironmentFilesMatchTheirGoldenFiles) {
  Environment env{"Local", "#ff0000", {{"base", "http://localhost", false, true, "d"}, {"key", "", true, false, ""}}};
  // One call renders both kinds. Collection files come first and environment files after them,
  // which the indexes below rely on.
  const auto files = render_postman_export({golden_collection()}, {env});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->files.size(), 2u);
  EXPECT_EQ(files->files[0].name, "Golden -API-.postman_collection.json");
  // The id is new on each export, so it is blanked out before the comparison; every other byte has
  // to match.
  EXPECT_EQ(fixed_id(files->files[0].content, "_postman_id"), golden("postman_collection.json"));
  EXPECT_EQ(files->files[1].name, "Local.postman_environment.json");
  EXPECT_EQ(fixed_id(files->files[1].content, "id"), golden("postman_environment.json"));
  EXPECT_EQ(files->warnings,
            std::vector<std::string>{"1 WebSocket / gRPC / MQTT / Socket.IO request was left out: Postman collection "
                                     "files only hold HTTP and GraphQL requests. Use the Corvanite format to keep "
                                     "them."});
}

TEST(PostmanExport, FileNamesAndTheLeftOutWarning) {
  // Makes a collection with one plain request for each protocol given, so the number of left-out
  // requests can be read off the list.
  auto with_protocols = [](std::string name, std::vector<RequestProtocol> protocols) {
    Collection c;
    c.name = std::move(name);
    for (auto protocol : protocols) {
      c.root.requests.push_back(request("r", "x"));
      c.root.requests.back().protocol = protocol;
    }
    return c;
  };
  // Names are compared without regard to case and across both kinds of file: "api" gets " 2" after
  // "API", and the environment "API" gets " 3" although its ending already differs. Slash and
  // colon turn into hyphens, and "..", which has no usable name, becomes "export".
  const auto files = render_postman_export(
      {with_protocols("API", {RequestProtocol::Grpc, RequestProtocol::Http}),
       with_protocols("api", {RequestProtocol::Mqtt, RequestProtocol::Socketio}), with_protocols("a/b:c", {})},
      {environment("API", 0, 0), environment("..", 0, 0)});
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& f : files->files) names.push_back(f.name);
  const std::vector<std::string> expected{"API.postman_collection.json", "api 2.postman_collection.json",
                                          "a-b-c.postman_collection.json", "API 3.postman_environment.json",
                                          "export.postman_environment.json"};
  EXPECT_EQ(names, expected);
  // The count runs over all collections and gives a single warning: one gRPC, one MQTT and one
  // Socket.IO request make 3, and the HTTP request is not counted.
  EXPECT_EQ(files->warnings,
            std::vector<std::string>{"3 WebSocket / gRPC / MQTT / Socket.IO requests were left out: Postman "
                                     "collection files only hold HTTP and GraphQL requests. Use the Corvanite format "
                                     "to keep them."});
  for (const auto& f : files->files) EXPECT_FALSE(f.content.ends_with('\n')) << f.name;
  // Nothing to export is a success with an empty file list, not an error.
  EXPECT_TRUE(render_postman_export({}, {})->files.empty());
}

TEST(PostmanExport, NativeTreeReadsBackWithItsHttpAndGraphqlRequests) {
  Collection c = nested_collection("Shop");
  RequestTabState graphql = request("Q", "https://api.test/graphql");
  graphql.protocol = RequestProtocol::Graphql;
  // GET is set on purpose: a GraphQL request is written as POST, and the read-back below expects
  // POST.
  graphql.method = HttpMethod::Get;
  graphql.body = "{ me }";
  c.root.folders[0].requests.push_back(graphql);
  // Both requests go two folders deep, which shows that left-out requests are found at any depth.
  // The three HTTP requests already in that folder are all that come back from it.
  for (auto protocol : {RequestProtocol::Websocket, RequestProtocol::Grpc}) {
    c.root.folders[0].folders[0].requests.push_back(request("other", "x://y"));
    c.root.folders[0].folders[0].requests.back().protocol = protocol;
  }
  const auto files = render_postman_export({c}, {});
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->warnings.at(0).starts_with("2 WebSocket / gRPC / MQTT / Socket.IO requests were left out"));
  // at() throws on an empty list, so a failed export ends the test here instead of reading out of
  // bounds.
  const auto value = reader::parse_json_value(files->files.at(0).content);
  ASSERT_TRUE(value);
  // Reading goes through the general dispatcher, so the written file must also be recognised as a
  // Postman collection from its own content.
  const auto back = parse_import_source(*value, "x");
  ASSERT_TRUE(back) << back.error().message;
  const Collection& got = back->collections.at(0);
  EXPECT_EQ(got.name, "Shop");
  EXPECT_EQ(got.root.auth, c.root.auth);
  ASSERT_EQ(got.root.requests.size(), 2u);
  EXPECT_EQ(got.root.requests[1].method, HttpMethod::Post);
  EXPECT_EQ(got.root.requests[1].auth, c.root.requests[1].auth);
  const Folder& users = got.root.folders.at(0);
  EXPECT_FALSE(users.auth);  // inherit leaves the key out
  ASSERT_EQ(users.requests.size(), 2u);
  EXPECT_EQ(users.requests[1].name, "Q");
  EXPECT_EQ(users.requests[1].method, HttpMethod::Post);
  // GraphQL comes back as a body mode, since that is how the file stores it.
  EXPECT_EQ(users.requests[1].body_mode, BodyMode::Graphql);
  EXPECT_EQ(users.requests[1].body, "{ me }");
  EXPECT_EQ(users.folders.at(0).requests.size(), 3u);
  EXPECT_EQ(users.folders[0].auth, c.root.folders[0].folders[0].auth);
  ASSERT_EQ(got.variables.size(), 3u);
  EXPECT_EQ(got.variables[1].value, "var-secret");
}

}  // namespace
}  // namespace corvanite::transfer
