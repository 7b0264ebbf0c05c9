// Writing the other tool's resource list: golden documents (ids aside), the template and
// script rewrites, file names, warnings, and the authentication handed down one level.

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core/transfer/insomnia/insomnia_export.h"
#include "core/transfer/insomnia/script_prefix.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvanite::transfer {
namespace {

using namespace testing;

// A fixed instant handed to every export in these tests, so the written documents do not depend on
// the clock. The last term gives the sum millisecond precision, and its non-zero fraction keeps
// the sub-second part of the written time under test.
const auto kExportedAt = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} +
                         std::chrono::minutes{6} + std::chrono::seconds{7} + std::chrono::milliseconds{890};

//! Every random id replaced by its prefix and its rank of first appearance (wrk_1, env_2 ...).
std::string without_random_ids(const std::string& text) {
  // Group 1 is the prefix kept in the replacement. Exactly 32 lowercase hex digits must follow, so
  // an id in any other form stays as it is and shows up as a golden mismatch.
  static const std::regex id(R"((wrk|env|fld|req)_[0-9a-f]{32})");
  std::unordered_map<std::string, std::string> seen;
  std::string out;
  auto last = text.cbegin();
  // Each round copies the text between the previous match and this one, then the short id, and
  // moves last past the match. The iterator holds positions in text, which must outlive the loop.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it) {
    out.append(last, (*it)[0].first);
    // An id met again gets the name it had the first time, so parent links stay comparable. The
    // new entry is already in the map when its size is read, so ranks start at 1, and all prefixes
    // share one count: wrk_A fld_B wrk_A becomes wrk_1 fld_2 wrk_1.
    auto [entry, added] = seen.try_emplace((*it)[0].str(), "");
    if (added) entry->second = (*it)[1].str() + "_" + std::to_string(seen.size());
    out += entry->second;
    last = (*it)[0].second;
  }
  // The tail after the last match; with no match at all this copies the whole text.
  out.append(last, text.cend());
  return out;
}

// Built from a source directory macro set by the build, so the tests find their data whatever the
// working directory is.
std::filesystem::path golden_dir() {
  return std::filesystem::path(CORVANITE_SOURCE_DIR) / "tests/core/transfer/data/insomnia";
}

RequestTabState with_auth(RequestTabState r, AuthConfig auth) {
  r.auth = std::move(auth);
  return r;
}

//! Collection "a/b": Basic at the top, inheriting requests at two levels, every body kind,
//! every auth kind, templates, scripts, a left-out WebSocket request, a JWT request and a
//! folder of two requests and two sub-folders.
Collection edge_case_collection() {
  RequestTabState list = request("List", "{{base}}/users?page=2");
  // The page row disagrees with page=2 in the URL, and the second row is disabled with a space in
  // its key and its placeholder, a form the template rewrite leaves untouched.
  list.params = {{"p1", "page", "{{page}}", "", true}, {"p2", "user name", "{{user name}}", "", false}};
  list.headers = {{"h1", "Accept", "{{ token }}", "", true},
                  {"h2", "X-Off", "{{$timestamp}} {{_.x}} {{a|b}}", "", false}};
  // Only the first two pm. prefixes stand at the start of an identifier. The ones inside npm. and
  // after a. must survive the rename.
  list.pre_request_script = "pm.environment.set('a', pm.response.code); npm.install(); a.pm.x";
  list.test_script = "pm.test('ok', () => {});";

  RequestTabState query = request("Query", "{{url}}");
  query.protocol = RequestProtocol::Graphql;
  query.body = "{ me { id } }";

  // The only request here whose protocol cannot be exported. It accounts for the count of 1 in the
  // golden case's warning and is missing from the 11 requests counted further down.
  RequestTabState socket = request("Socket", "wss://x");
  socket.protocol = RequestProtocol::Websocket;

  // Three placeholder forms in one URL: a name with a hyphen and a dot, an empty one, and one that
  // is opened but not closed.
  RequestTabState raw = request("Raw", "https://x/{{user-id.x}}/{{}}/{{a");
  raw.method = HttpMethod::Put;
  raw.body_mode = BodyMode::Raw;
  raw.raw_language = RawBodyLanguage::Xml;
  raw.body = "<t>{{token}}</t>";
  // Triggers the JWT warning. The prefix and secret are filled in so that the golden document
  // would show it if either reached the output.
  raw.auth.type = AuthType::Jwt;
  raw.auth.jwt.header_prefix = "JWT";
  raw.auth.jwt.secret = "not written";

  RequestTabState variables = request("Variables", "https://x/graphql");
  variables.method = HttpMethod::Post;
  variables.body_mode = BodyMode::Graphql;
  variables.body = "query Q($id: ID) { item(id: $id) { name } }";
  variables.graphql_variables = "{\n  \"id\": 1\n}";

  RequestTabState inner = request("Inner", "https://x/inner");
  inner.method = HttpMethod::Post;
  inner.body_mode = BodyMode::FormData;
  inner.form_data = {{"f1", "text", "{{v}}", false, "", true}, {"f2", "upload", "/tmp/a.png", true, "", false}};
  AuthConfig digest;
  digest.type = AuthType::Digest;
  digest.digest = {"du", "dp"};
  RequestTabState aws = with_auth(request("Aws", "https://x/aws"), [] {
    AuthConfig a;
    a.type = AuthType::AwsSigV4;
    a.aws = {"AK", "SK", "ST", "eu-west-1", "s3"};
    return a;
  }());
  Folder plain = folder("Plain", {inner, with_auth(request("Digest", "https://x/d"), digest), aws});

  RequestTabState encoded = request("Two a", "https://x/a");
  encoded.method = HttpMethod::Patch;
  encoded.body_mode = BodyMode::UrlEncoded;
  encoded.url_encoded = {{"u1", "k", "{{v}}", "", true}, {"u2", "off", "1", "", false}};
  RequestTabState binary = request("Two b", "https://x/b");
  binary.method = HttpMethod::Post;
  binary.body_mode = BodyMode::Binary;
  binary.body = "/tmp/upload.bin";
  binary.auth.type = AuthType::None;
  AuthConfig oauth;
  oauth.type = AuthType::OAuth2;
  oauth.oauth2.grant_type = OAuth2GrantType::ClientCredentials;
  oauth.oauth2.token_url = "https://auth/token";
  oauth.oauth2.client_id = "cid";
  oauth.oauth2.client_secret = "{{secret}}";
  oauth.oauth2.scope = "a b";
  oauth.oauth2.client_auth = OAuth2ClientAuth::RequestBody;
  Folder sub1 = folder("Sub 1", {with_auth(request("Deep", "https://x/deep"), oauth)});
  Folder sub2 = folder("Sub 2", {request("Deeper", "https://x/deeper")});
  // Sets the optional to a default AuthConfig, which is a different state from leaving it unset as
  // on Sub 1.
  sub2.auth = AuthConfig{};
  Folder keyed = folder("Keyed", {encoded, binary}, {sub1, sub2});
  // The optional needs a value before the arrow operator on the next lines may be used.
  keyed.auth = AuthConfig{};
  keyed.auth->type = AuthType::ApiKey;
  keyed.auth->api_key = {"X-Key", "{{key}}", ApiKeyLocation::Query};
  Folder inherits = folder("Inherits", {});
  inherits.auth = AuthConfig{};

  Collection c;
  c.name = "a/b";
  c.root = folder("a/b", {list, query, socket, raw, variables}, {plain, keyed, inherits});
  c.root.auth = basic("user", "{{password}}");
  // The same key twice with different values, and a disabled variable between them, so the golden
  // document pins how duplicates and disabled entries are written.
  c.variables = {{"base", "https://api.test", false, true, ""}, {"off", "x", false, false, ""},
                 {"base", "https://later.test", false, true, ""}};
  return c;
}

//! A collection of one folder "F" holding one request "R".
Collection folder_collection_named(std::string name) {
  Collection c;
  c.name = std::move(name);
  // Reads c.name, not name, because the parameter was moved from on the line above.
  c.root = folder(c.name, {}, {folder("F", {request("R", "https://x/r")})});
  return c;
}

// Covers a description, a secret and disabled variable, and a key and value that need JSON
// escaping. The second environment has neither colour nor variables.
std::vector<Environment> two_environments() {
  return {Environment{"Dev", "#00ff00",
                      {{"base", "https://dev.test", false, true, "a description"},
                       {"token", "hidden", true, false, ""},
                       {"quote\"key", "line\nbreak", false, true, ""}}},
          Environment{"Empty", std::nullopt, {}}};
}

TEST(InsomniaExport, GoldenDocuments) {
  struct Case {
    std::string golden;
    std::vector<Collection> collections;
    std::vector<Environment> environments;
    std::string file_name;
    std::vector<std::string> warnings;
  };
  Collection second = folder_collection_named("Second");
  // The file is named after the collection only when there is exactly one, with the slash in a/b
  // turned into a hyphen. With none or two the name falls back to Corvanite.
  const Case cases[] = {
      {"edge_cases.json", {edge_case_collection()}, two_environments(), "a-b.insomnia.json",
       {"1 WebSocket / gRPC / MQTT / Socket.IO request was left out of the Insomnia file.",
        "Insomnia has no JWT generator: JWT auth was exported as an empty Bearer token."}},
      {"environments_only.json", {}, two_environments(), "Corvanite.insomnia.json", {}},
      {"two_collections.json", {folder_collection_named("First"), second}, {two_environments()[1]},
       "Corvanite.insomnia.json", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const auto out = export_insomnia(c.collections, c.environments, kExportedAt);
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->files.size(), 1u);
    EXPECT_EQ(out->files[0].name, c.file_name);
    EXPECT_EQ(out->warnings, c.warnings);
    const std::string expected = corvanite::testing::read_file_bytes(golden_dir() / c.golden);
    // Stops before the comparison when the golden has no content, so the failure names the path
    // instead of printing the whole export as a difference.
    ASSERT_FALSE(expected.empty()) << golden_dir() / c.golden;
    // Compared byte for byte, so indentation, key order and the final line ending are part of the
    // contract along with the values.
    EXPECT_EQ(without_random_ids(out->files[0].content), expected);
  }
}

TEST(InsomniaExport, IdsAreFreshAndDistinct) {
  const auto a = export_insomnia({edge_case_collection()}, two_environments(), kExportedAt).value();
  const auto b = export_insomnia({edge_case_collection()}, two_environments(), kExportedAt).value();
  // The same input twice must give different raw text but equal text once the ids are normalised,
  // which shows that the ids are the only thing that varies between runs.
  EXPECT_NE(a.files[0].content, b.files[0].content);
  EXPECT_EQ(without_random_ids(a.files[0].content), without_random_ids(b.files[0].content));
  // Matches the _id field only, so references through parentId do not inflate the count. The re
  // delimiter is needed because the pattern itself contains a closing parenthesis followed by a
  // quote.
  static const std::regex id(R"re("_id": "((wrk|env|fld|req)_[0-9a-f]{32})")re");
  std::set<std::string> ids;
  std::size_t count = 0;
  const std::string& text = a.files[0].content;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it, ++count) {
    ids.insert((*it)[1].str());
  }
  EXPECT_EQ(ids.size(), count);
  // The two given environments plus one more written by the exporter make 3. The groups are Plain,
  // Keyed, Sub 1, Sub 2 and Inherits, since the root becomes the workspace. Of the twelve requests
  // the WebSocket one is left out.
  EXPECT_EQ(count, 1u + 3u + 5u + 11u);  // workspace, environments, groups, requests
}

TEST(InsomniaExport, TemplateRewrite) {
  // A plain name is trimmed, even of the wide space U+3000, and gets the _. prefix. Names with a
  // space, a pipe or a leading $, names that already start with _., and unclosed braces come back
  // unchanged. An empty placeholder still gets the prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"{{ token }}", "{{ _.token }}"},
      {"{{user-id.x}}", "{{ _.user-id.x }}"},
      {"{{$timestamp}}", "{{$timestamp}}"},
      {"{{_.x}}", "{{_.x}}"},
      {"{{user name}}", "{{user name}}"},
      {"{{a|b}}", "{{a|b}}"},
      {"x {{a", "x {{a"},
      {"{{}}", "{{ _. }}"},
      {"{{ \u00e9t\u00e9 }}/{{b}}?", "{{ _.\u00e9t\u00e9 }}/{{ _.b }}?"},
      {"{{\u3000k\u3000}}", "{{ _.k }}"},
      {"}}{{", "}}{{"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_insomnia_template(in), out) << in;
}

TEST(InsomniaExport, ScriptPrefixOnlyAtIdentifierStarts) {
  // A prefix counts only if the character before it cannot belong to the same name or member
  // chain. A letter (accented ones too), digit, underscore, dollar sign or dot blocks it, while a
  // dash, bracket or newline does not. In pm.pm. the second prefix follows a dot and stays.
  const std::pair<std::string, std::string> cases[] = {
      {"pm.environment.get('a')", "insomnia.environment.get('a')"},
      {"npm.install(); a.pm.x; $pm.y; _pm.z; 2pm.w", "npm.install(); a.pm.x; $pm.y; _pm.z; 2pm.w"},
      {"(pm.a)+pm.b\npm.c", "(insomnia.a)+insomnia.b\ninsomnia.c"},
      {"\u00e9pm.x \u2014pm.y", "\u00e9pm.x \u2014insomnia.y"},
      {"pm.pm.", "insomnia.pm."},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rename_script_prefix(in, "pm.", "insomnia."), out) << in;
  // The same function run the other way, from insomnia. to pm., with the same boundary rule.
  EXPECT_EQ(rename_script_prefix("insomnia.x; myinsomnia.y", "insomnia.", "pm."), "pm.x; myinsomnia.y");
}

TEST(InsomniaExport, LeftOutRequestsAndJwtWarnings) {
  RequestTabState ws = request("ws", "wss://x");
  ws.protocol = RequestProtocol::Websocket;
  RequestTabState grpc = request("grpc", "grpc://x");
  grpc.protocol = RequestProtocol::Grpc;
  // The JWT warning is expected below although this request is itself left out, so the check for
  // JWT covers skipped requests too.
  grpc.auth.type = AuthType::Jwt;
  Collection only_left_out;
  only_left_out.name = "Only";
  only_left_out.root = folder("Only", {ws, grpc});
  const auto out = export_insomnia({only_left_out}, {}, kExportedAt).value();
  EXPECT_EQ(out.warnings, (std::vector<std::string>{
                              "2 WebSocket / gRPC / MQTT / Socket.IO requests were left out of the Insomnia file.",
                              "Insomnia has no JWT generator: JWT auth was exported as an empty Bearer token."}));
  // The closing quote in the search text matters: it keeps request_group from matching, so only a
  // real request entry would fail this.
  EXPECT_EQ(without_random_ids(out.files[0].content).find("\"request\""), std::string::npos);

  Collection jwt_root;
  jwt_root.name = "J";
  jwt_root.root.auth = AuthConfig{};
  jwt_root.root.auth->type = AuthType::Jwt;
  // Two collections with JWT auth in one export still give a single warning, as it is reported
  // once per export and not once per use.
  const auto twice = export_insomnia({jwt_root, jwt_root}, {}, kExportedAt).value();
  EXPECT_EQ(twice.warnings,
            std::vector<std::string>{"Insomnia has no JWT generator: JWT auth was exported as an empty Bearer token."});
  EXPECT_EQ(twice.files[0].name, "Corvanite.insomnia.json");
  // A name made only of dots is not usable as a file name, so the fallback export takes its place.
  EXPECT_EQ(export_insomnia({folder_collection_named("..")}, {}, kExportedAt).value().files[0].name,
            "export.insomnia.json");
}

TEST(InsomniaExport, WriterLeavesItsInputAlone) {
  const Collection before = edge_case_collection();
  // The vector holds its own copy, so before stays a separate reference to compare with after the
  // export.
  const std::vector<Collection> given{before};
  ASSERT_TRUE(export_insomnia(given, {}, kExportedAt));
  EXPECT_EQ(given[0], before);
}

}  // namespace
}  // namespace corvanite::transfer
