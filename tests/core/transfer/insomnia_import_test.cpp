// Reading the other tool's resource lists and collection documents: sibling order, the
// request fields, bodies, authentication, scripts, environments, the dispatcher's rules
// and warnings, hostile parent links, and every corpus file against a jq count.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/reader/json_parser.h"
#include "core/transfer/import_source.h"
#include "core/transfer/insomnia/insomnia_import.h"
#include "core/transfer/insomnia/insomnia_read.h"

namespace corvanite::transfer {
namespace {

// ASSERT macros need a function returning void, so a parse failure is recorded with EXPECT and an
// empty value is returned. The calling test then goes on and may report further failures that stem
// from the first one.
reader::Value insomnia_value(std::string_view text) {
  auto value = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(value) << value.error().message;
  return value ? std::move(*value) : reader::Value{};
}

//! A resource list of one workspace `w` whose resources follow, comma-separated.
std::string resource_list(std::string_view resources) {
  // The workspace comes first and its id is always w, so resources attach to it with parentId w.
  // The comma is added only when something follows, which keeps an empty list valid JSON; callers
  // must not end their text with a comma.
  return std::string(
             R"({"_type":"export","__export_format":4,"resources":[{"_id":"w","_type":"workspace","name":"W"})") +
         (resources.empty() ? "" : ",") + std::string(resources) + "]}";
}

// Goes through the dispatcher rather than a single reader, so these tests also cover recognising
// the document and the count warnings added after reading.
ParsedImport imported(std::string_view document) {
  auto parsed = parse_import_source(insomnia_value(document), "x");
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? std::move(*parsed) : ParsedImport{};
}

// Calls the request reader directly, so scripts show up only as a count in the notes and not as a
// warning. A non-null notes_out is overwritten, not appended to.
RequestTabState one_request(std::string_view request_json, ImportNotes* notes_out = nullptr) {
  ImportNotes notes;
  RequestTabState request = read_insomnia_request(insomnia_value(request_json), notes);
  if (notes_out) *notes_out = notes;
  return request;
}

std::vector<std::string> insomnia_names(const std::vector<RequestTabState>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.name);
  return out;
}

TEST(InsomniaImport, SiblingsSortByMetaSortKeyStably) {
  // The request without a key lands between -100 and 5, as a key of 0 would. Whole and fractional
  // spellings compare as numbers, so 5 and 5.0 tie and keep their document order.
  const ParsedImport p = imported(resource_list(R"(
    {"_id":"r0","_type":"request","parentId":"w","name":"none"},
    {"_id":"r1","_type":"request","parentId":"w","name":"minus100","metaSortKey":-100},
    {"_id":"f1","_type":"request_group","parentId":"w","name":"folder","metaSortKey":-300},
    {"_id":"r2","_type":"request","parentId":"w","name":"minus200","metaSortKey":-200.0},
    {"_id":"r3","_type":"request","parentId":"w","name":"five a","metaSortKey":5},
    {"_id":"r4","_type":"request","parentId":"w","name":"five b","metaSortKey":5.0},
    {"_id":"r5","_type":"request","parentId":"f1","name":"inner"})"));
  ASSERT_EQ(p.collections.size(), 1u);
  const Folder& root = p.collections[0].root;
  EXPECT_EQ(root.name, "W");
  // Folders and requests are kept in separate lists, so the folder's key of -300 has no bearing on
  // the order of the requests.
  EXPECT_EQ(insomnia_names(root.requests), (std::vector<std::string>{"minus200", "minus100", "none", "five a", "five b"}));
  ASSERT_EQ(root.folders.size(), 1u);
  EXPECT_EQ(insomnia_names(root.folders[0].requests), std::vector<std::string>{"inner"});
}

TEST(InsomniaImport, CollectionDocumentKeepsItsOrder) {
  // Entries are told apart by their fields: children makes a folder, a protoMethodName or a wss
  // URL marks a request to skip, and an entry with neither url nor children is dropped.
  const ParsedImport p = imported(R"({"type":"collection.insomnia.rest/5.0","collection":[
    {"name":"b","url":"https://b","meta":{"sortKey":2}},
    {"name":"F","children":[{"name":"inner","method":"POST"}],"authentication":{}},
    {"name":"a","url":"https://a","meta":{"sortKey":1}},
    {"name":"grpc","url":"grpc://x","protoMethodName":"m"},
    {"name":"socket","url":"wss://x"},
    {"name":"templated","url":"{{ _.ws }}/x"},
    {"name":"neither"}]})");
  ASSERT_EQ(p.collections.size(), 1u);
  const Folder& root = p.collections[0].root;
  EXPECT_EQ(p.collections[0].name, "Insomnia collection");
  // b stays before a although their sort keys are 2 and 1, because this format keeps document
  // order. The templated URL is kept, as its scheme cannot be known before the variable is filled
  // in.
  EXPECT_EQ(insomnia_names(root.requests), (std::vector<std::string>{"b", "a", "templated"}));
  EXPECT_EQ(root.requests[2].url, "{{ws}}/x");
  ASSERT_EQ(root.folders.size(), 1u);
  // An empty authentication object leaves the folder's auth unset instead of storing an empty
  // configuration.
  EXPECT_FALSE(root.folders[0].auth);
  EXPECT_EQ(root.folders[0].requests.at(0).method, HttpMethod::Post);
  // The count is 2, for grpc and socket. The entry named neither disappears without being counted.
  EXPECT_EQ(p.warnings, std::vector<std::string>{"2 gRPC / WebSocket requests were skipped (Insomnia stores them "
                                                 "differently)."});
}

TEST(InsomniaImport, UrlAndParameterRule) {
  struct Case {
    std::string request;
    std::string url;
    std::vector<std::pair<std::string, bool>> params;
  };
  // Enabled parameters are added to the URL only if it has no query yet; with q=9 present the URL
  // stays as it is and the rows still come from the list. A list of disabled rows adds no question
  // mark. With an empty list the rows are read from the URL instead, so x=%20&y gives x and y.
  const Case cases[] = {
      {R"({"url":"https://h/p","parameters":[{"name":"a","value":"1"},{"name":"b","value":"2","disabled":true}]})",
       "https://h/p?a=1", {{"a", true}, {"b", false}}},
      {R"({"url":"https://h/p?q=9","parameters":[{"name":"a","value":"1"}]})", "https://h/p?q=9", {{"a", true}}},
      {R"({"url":"https://h/p","parameters":[{"name":"b","value":"2","disabled":true}]})", "https://h/p",
       {{"b", false}}},
      {R"({"url":"https://h/p?x=%20&y","parameters":[]})", "https://h/p?x=%20&y", {{"x", true}, {"y", true}}},
      {R"({"url":"{{ _.base }}/p"})", "{{base}}/p", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const RequestTabState r = one_request(c.request);
    EXPECT_EQ(r.url, c.url);
    std::vector<std::pair<std::string, bool>> params;
    // Only key and enabled state are compared, so this table says nothing about the row values.
    for (const auto& row : r.params) params.emplace_back(row.key, row.enabled);
    EXPECT_EQ(params, c.params);
  }
}

TEST(InsomniaImport, RequestFieldsAndRows) {
  // Of five header entries two survive: those with a missing or empty name and the bare string are
  // dropped. The number 5 becomes text, the request name is trimmed and the method is matched
  // without regard to case.
  const RequestTabState r = one_request(R"({"name":"  Get  ","method":"delete","url":"u","headers":[
    {"value":"no name"},{"name":"","value":"empty"},{"name":"X-N","value":5,"description":"d"},
    {"name":"X-T","value":"{{ _.token }}","disabled":true}, "text"]})");
  EXPECT_EQ(r.name, "Get");
  EXPECT_EQ(r.method, HttpMethod::Delete);
  EXPECT_TRUE(r.id.starts_with("tab-"));
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].key, "X-N");
  EXPECT_EQ(r.headers[0].value, "5");
  EXPECT_EQ(r.headers[0].description, "d");
  EXPECT_TRUE(r.headers[0].id.starts_with("kv-"));
  EXPECT_EQ(r.headers[1].value, "{{token}}");
  EXPECT_FALSE(r.headers[1].enabled);
  // Every unusable field has a fallback: a name that is not a string gives the placeholder title,
  // an unknown method gives GET, and missing authentication means Inherit rather than None.
  const RequestTabState blank = one_request(R"({"name":7,"method":"BREW"})");
  EXPECT_EQ(blank.name, "Untitled Request");
  EXPECT_EQ(blank.method, HttpMethod::Get);
  EXPECT_EQ(blank.auth.type, AuthType::Inherit);
  EXPECT_EQ(blank.protocol, RequestProtocol::Http);
}

TEST(InsomniaImport, BodyRule) {
  struct Case {
    std::string body;
    BodyMode mode;
    std::string text;
    // Defaulted so that rows without GraphQL variables can leave it out; the check below then
    // expects an empty string.
    std::string variables = {};
  };
  // Multipart with params gives form rows, while the two multipart rows without params follow what
  // they do have, a file or text. GraphQL text that is not JSON is the query itself, a JSON object
  // is split into query and variables, and other JSON such as [1] gives an empty query. Null
  // variables become empty text, and an object is written out with two-space indents. Octet-stream
  // without a file means no body.
  const Case cases[] = {
      {R"({"mimeType":"Multipart/Form-Data","params":[{"name":"f","type":"file","fileName":"/tmp/a"},
          {"name":"t","value":"{{ _.v }}","disabled":true}, 3]})", BodyMode::FormData, ""},
      {R"({"mimeType":"multipart/form-data; boundary=x","fileName":"/tmp/b"})", BodyMode::Binary, "/tmp/b"},
      {R"({"mimeType":"multipart/form-data; boundary=x","text":"--x"})", BodyMode::Raw, "--x"},
      {R"({"mimeType":"application/graphql","text":"{ me { id } }"})", BodyMode::Graphql, "{ me { id } }"},
      {R"({"mimeType":"application/graphql","text":"{\"query\":\"query { a }\",\"variables\":{\"id\":1}}"})",
       BodyMode::Graphql, "query { a }", "{\n  \"id\": 1\n}"},
      {R"({"mimeType":"application/graphql","text":"{\"query\":\"q\",\"variables\":null}"})", BodyMode::Graphql, "q"},
      {R"({"mimeType":"application/graphql","text":"[1]"})", BodyMode::Graphql, ""},
      {R"({"mimeType":"application/x-www-form-urlencoded","params":[{"name":"a","value":"1"}],"text":"ignored"})",
       BodyMode::UrlEncoded, ""},
      {R"({"mimeType":"application/octet-stream","fileName":"/tmp/c"})", BodyMode::Binary, "/tmp/c"},
      {R"({"mimeType":"application/octet-stream"})", BodyMode::None, ""},
      {R"({"mimeType":"application/json","text":"{\"a\": \"{{ _.x }}\"}"})", BodyMode::Raw, R"({"a": "{{x}}"})"},
      {R"("not an object")", BodyMode::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const RequestTabState r = one_request(R"({"body":)" + c.body + "}");
    EXPECT_EQ(r.body_mode, c.mode);
    EXPECT_EQ(r.body, c.text);
    EXPECT_EQ(r.graphql_variables, c.variables);
    // A GraphQL body changes only the body mode. The protocol stays Http, unlike the separate
    // Graphql protocol value.
    EXPECT_EQ(r.protocol, RequestProtocol::Http);
  }
  // Takes the first table row again to look at its form rows, so that row must stay first.
  const RequestTabState form = one_request(R"({"body":)" + cases[0].body + "}");
  ASSERT_EQ(form.form_data.size(), 3u);
  EXPECT_TRUE(form.form_data[0].is_file);
  EXPECT_EQ(form.form_data[0].value, "/tmp/a");
  EXPECT_EQ(form.form_data[1].value, "{{v}}");
  EXPECT_FALSE(form.form_data[1].enabled);
  // The bare 3 in the list becomes a blank, enabled row here, whereas a header entry that is not
  // an object is dropped.
  EXPECT_EQ(form.form_data[2].key, "");
  EXPECT_TRUE(form.form_data[2].enabled);
  EXPECT_EQ(one_request(R"({"body":{"mimeType":"application/json","text":"[1]"}})").raw_language,
            RawBodyLanguage::Json);
  // The language follows the MIME type and not the content: {} would parse as JSON but stays Text.
  EXPECT_EQ(one_request(R"({"body":{"mimeType":"text/plain","text":"{}"}})").raw_language, RawBodyLanguage::Text);
}

TEST(InsomniaImport, AuthenticationTable) {
  struct Case {
    std::string auth;
    AuthType type;
    // Set only for the unsupported type, the one row that must leave a note.
    bool warned = false;
  };
  // A missing, empty or non-string type means Inherit. The disabled flag wins over a valid type
  // and gives None, the same result as an explicit none. An unsupported type also gives None, but
  // with a warning, so the request does not silently pick up its parent's auth.
  const Case cases[] = {
      {"{}", AuthType::Inherit},
      {R"({"type":""})", AuthType::Inherit},
      {R"({"type":7})", AuthType::Inherit},
      {R"({"type":"bearer","token":"t","disabled":true})", AuthType::None},
      {R"({"type":"none"})", AuthType::None},
      {R"({"type":"basic","username":"{{ _.u }}","password":"p"})", AuthType::Basic},
      {R"({"type":"bearer","token":"t","prefix":""})", AuthType::Bearer},
      {R"({"type":"apikey","key":"k","value":"v","addTo":"queryParams"})", AuthType::ApiKey},
      {R"({"type":"digest","username":"u","password":"p"})", AuthType::Digest},
      {R"({"type":"iam","accessKeyId":"a","secretAccessKey":"s","region":"r","service":"x"})", AuthType::AwsSigV4},
      {R"({"type":"oauth2","grantType":"password","usePkce":true,"pkceMethod":"plain","credentialsInBody":true,
          "tokenPrefix":"Token","clientId":"c"})", AuthType::OAuth2},
      {R"({"type":"ntlm","username":"u"})", AuthType::None, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auth);
    ImportNotes notes;
    // The second argument is the name put in front of a warning, which the Sign check below sees
    // as the request's own name.
    const AuthConfig auth = read_insomnia_auth(insomnia_value(c.auth), "Owner", notes);
    EXPECT_EQ(auth.type, c.type);
    EXPECT_EQ(notes.warnings.size(), c.warned ? 1u : 0u);
  }
  ImportNotes notes;
  const RequestTabState r = one_request(R"({"name":"Sign","authentication":{"type":"ntlm"}})", &notes);
  EXPECT_EQ(notes.warnings,
            std::vector<std::string>{"Sign: ntlm auth is not supported; it was imported without auth."});
  // These checks pick rows by position: 5 is basic, 6 bearer, 7 apikey and 10 oauth2. Inserting a
  // row above any of them shifts the numbers.
  EXPECT_EQ(read_insomnia_auth(insomnia_value(cases[5].auth), "o", notes).basic.username, "{{u}}");
  // The row gives an empty prefix, and the reader replaces it with the usual scheme name.
  EXPECT_EQ(read_insomnia_auth(insomnia_value(cases[6].auth), "o", notes).bearer.prefix, "Bearer");
  EXPECT_EQ(read_insomnia_auth(insomnia_value(cases[7].auth), "o", notes).api_key.location, ApiKeyLocation::Query);
  const OAuth2Auth o = read_insomnia_auth(insomnia_value(cases[10].auth), "o", notes).oauth2;
  EXPECT_EQ(o.grant_type, OAuth2GrantType::Password);
  EXPECT_TRUE(o.use_pkce);
  EXPECT_EQ(o.pkce_method, PkceMethod::Plain);
  EXPECT_EQ(o.client_auth, OAuth2ClientAuth::RequestBody);
  EXPECT_EQ(o.header_prefix, "Token");
  EXPECT_EQ(o.client_id, "c");
  // The source row says nothing about refreshing, so this pins the default.
  EXPECT_TRUE(o.auto_refresh);
  // PKCE is off unless the document asks for it, so a bare oauth2 entry must not turn it on.
  EXPECT_FALSE(read_insomnia_auth(insomnia_value(R"({"type":"oauth2"})"), "o", notes).oauth2.use_pkce);
}

TEST(InsomniaImport, ScriptsRenamedAtIdentifierStartsAndCounted) {
  struct Case {
    std::string script;
    std::string expected;
    std::uint32_t counted;
  };
  // The nested scripts.preRequest takes precedence over the flat field, and its presence alone
  // decides: a value of 5 gives an empty script without falling back, while an empty scripts
  // object does fall back. The j delimiter is needed because a script can end in a parenthesis
  // followed by a quote.
  const Case cases[] = {
      {R"j({"preRequestScript":"insomnia.environment.get('a'); npminsomnia.x; a.insomnia.x; $insomnia.y"})j",
       "pm.environment.get('a'); npminsomnia.x; a.insomnia.x; $insomnia.y", 1},
      {R"j({"preRequestScript":"   \n "})j", "", 0},
      {R"j({"preRequestScript":"console.log(1)"})j", "console.log(1)", 1},
      {R"j({"scripts":{"preRequest":"(insomnia.x)"},"preRequestScript":"flat"})j", "(pm.x)", 1},
      {R"j({"scripts":{"preRequest":5},"preRequestScript":"flat"})j", "", 0},
      {R"j({"scripts":{},"preRequestScript":"flat"})j", "flat", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ImportNotes notes;
    EXPECT_EQ(one_request(c.script, &notes).pre_request_script, c.expected);
    // The count covers every script that is not blank, even one such as console.log(1) in which
    // nothing was renamed. Whitespace alone is read as no script.
    EXPECT_EQ(notes.script_count, c.counted);
  }
  ImportNotes notes;
  EXPECT_EQ(one_request(R"j({"scripts":{"afterResponse":"insomnia.test('t')"}})j", &notes).test_script, "pm.test('t')");
}

TEST(InsomniaImport, EnvironmentDataFlattensIntoDottedKeys) {
  // Nested objects become dotted keys in document order, so api with base and port gives api.base
  // and api.port. An array is not flattened but kept as compact JSON under its own key, null
  // becomes an empty value and an empty key is dropped.
  const reader::Value data = insomnia_value(R"({"api":{"base":"x","port":8080},"token":"{{ _.secret }}","list":[1,"a"],
                                       "nothing":null,"":"dropped"})");
  const auto variables = insomnia_env_variables(&data);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& v : variables) {
    got.emplace_back(v.key, v.value);
    EXPECT_TRUE(v.enabled);
    EXPECT_FALSE(v.secret);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"api.base", "x"}, {"api.port", "8080"}, {"token", "{{secret}}"}, {"list", R"([1,"a"])"},
                     {"nothing", ""}}));
  const reader::Value bare = insomnia_value(R"("bare")");
  // Data that is not an object has no keys to read, so it gives no variables, just as a null
  // pointer does.
  EXPECT_TRUE(insomnia_env_variables(&bare).empty());
  EXPECT_TRUE(insomnia_env_variables(nullptr).empty());
}

TEST(InsomniaImport, WorkspacesEnvironmentsAndTheDesignRule) {
  // The environment directly under a workspace is its base and fills the collection's variables.
  // Those parented to the base become environments of their own. The cookie jar is ignored.
  const ParsedImport p = imported(resource_list(R"(
    {"_id":"b","_type":"environment","parentId":"w","data":{"base":"https://x"}},
    {"_id":"s2","_type":"environment","parentId":"b","name":"Prod","color":"#f00","data":{"k":"2"},"metaSortKey":2},
    {"_id":"s1","_type":"environment","parentId":"b","name":"Dev","color":null,"data":{"k":"1"},"metaSortKey":1},
    {"_id":"d","_type":"workspace","name":"Design","scope":"design"},
    {"_id":"db","_type":"environment","parentId":"d","data":{}},
    {"_id":"ds","_type":"environment","parentId":"db","name":"Design env"},
    {"_id":"r","_type":"request","parentId":"w","name":"r"},
    {"_id":"j","_type":"cookie_jar","parentId":"w"})"));
  // The design workspace holds no requests, so it makes no collection, yet its sub-environment is
  // still kept as the third one.
  ASSERT_EQ(p.collections.size(), 1u);
  EXPECT_EQ(p.format, ImportFormat::Insomnia);
  EXPECT_EQ(p.collections[0].variables, (std::vector<Variable>{{"base", "https://x", false, true, ""}}));
  ASSERT_EQ(p.environments.size(), 3u);
  // Dev comes before Prod although it is listed later, since sub-environments are sorted by
  // metaSortKey too.
  EXPECT_EQ(p.environments[0].name, "Dev");
  EXPECT_FALSE(p.environments[0].color);
  EXPECT_EQ(p.environments[1].color, "#f00");
  EXPECT_EQ(p.environments[2].name, "Design env");

  // With neither requests nor environments the whole import is refused with an error instead of
  // returning an empty result.
  const char* design_only = R"({"_type":"export","resources":[{"_id":"d","_type":"workspace","scope":"design"}]})";
  const auto refused = parse_import_source(insomnia_value(design_only), "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message, "This Insomnia export has no requests or environments");
  const ParsedImport with_request = imported(
      R"({"_type":"export","resources":[{"_id":"d","_type":"workspace","scope":"design"},
          {"_type":"request","parentId":"d","name":"r"}]})");
  // A single request is enough to turn a design workspace into a collection.
  EXPECT_EQ(with_request.collections.size(), 1u);
}

TEST(InsomniaImport, CountWarningsFollowTheReadersOwn) {
  // The hawk warning comes from reading the request and goes first. The script count follows and
  // the skipped count is last, whatever order the resources have.
  const ParsedImport one = imported(resource_list(R"(
    {"_type":"request","parentId":"w","name":"r","preRequestScript":"x","authentication":{"type":"hawk"}},
    {"_type":"grpc_request","parentId":"w"})"));
  EXPECT_EQ(one.warnings, (std::vector<std::string>{
                              "r: hawk auth is not supported; it was imported without auth.",
                              "1 script was converted: `insomnia.` calls now use `pm.`; check them before running.",
                              "1 gRPC / WebSocket request was skipped (Insomnia stores them differently)."}));
  // One request with two scripts counts as 2, so scripts are counted and not the requests that
  // carry them. Both kinds of skipped request go into one total.
  const ParsedImport two = imported(resource_list(R"(
    {"_type":"request","parentId":"w","preRequestScript":"x","afterResponseScript":"y"},
    {"_type":"websocket_request","parentId":"w"},{"_type":"grpc_request","parentId":"w"})"));
  EXPECT_EQ(two.warnings, (std::vector<std::string>{
                              "2 scripts were converted: `insomnia.` calls now use `pm.`; check them before running.",
                              "2 gRPC / WebSocket requests were skipped (Insomnia stores them differently)."}));
}

TEST(InsomniaImport, ParentLinksThatLoopEndWithAWarning) {
  // Group "a" is its own grandparent: a -> b -> a again (the id repeated on another record).
  const ParsedImport loop = imported(resource_list(R"(
    {"_id":"a","_type":"request_group","parentId":"w","name":"A"},
    {"_id":"b","_type":"request_group","parentId":"a","name":"B"},
    {"_id":"a","_type":"request_group","parentId":"b","name":"A again"},
    {"_type":"request","parentId":"a","name":"r"})"));
  ASSERT_EQ(loop.collections.size(), 1u);
  // Children are looked up by parent id: a holds B and the request, and b holds A again. That last
  // group has an id already on the path from the root, so it is left out and B ends up empty.
  const Folder& a = loop.collections[0].root.folders.at(0);
  EXPECT_EQ(insomnia_names(a.requests), std::vector<std::string>{"r"});
  EXPECT_EQ(a.folders.at(0).name, "B");
  EXPECT_TRUE(a.folders[0].folders.empty());
  EXPECT_EQ(loop.warnings, std::vector<std::string>{
                               "Folder 'A again' is listed inside itself through its parent links; the repeated copy "
                               "was left out."});

  // A workspace and a group without ids, and a group without a parent: all children of "".
  const ParsedImport unnamed = imported(
      R"({"_type":"export","resources":[{"_type":"workspace","name":"W"},{"_type":"request_group","name":"G"},
          {"_type":"request","name":"r"}]})");
  // G has the empty id, which is also the id of the workspace it would sit in, so it counts as
  // listed inside itself and is left out with one warning. The request has no id to clash and
  // stays.
  EXPECT_EQ(unnamed.collections.at(0).root.folders.size(), 0u);
  EXPECT_EQ(insomnia_names(unnamed.collections[0].root.requests), std::vector<std::string>{"r"});
  EXPECT_EQ(unnamed.warnings.size(), 1u);

  std::string chain;
  // Each group is the only child of the one before it, which gives 100 levels. The count must stay
  // above the depth limit or nothing would be cut. Doubled braces in the format string stand for
  // single ones in the output.
  for (std::size_t i = 0; i < 100; ++i) {
    chain += fmt::format(R"({{"_id":"g{}","_type":"request_group","parentId":"{}","name":"G{}"}},)", i,
                         i == 0 ? std::string("w") : fmt::format("g{}", i - 1), i);
  }
  chain += R"({"_type":"request","parentId":"g99","name":"deep"})";
  const ParsedImport deep = imported(resource_list(chain));
  std::size_t depth = 0;
  // Follows the first subfolder down from the root and counts the steps, so the root itself is not
  // included.
  for (const Folder* f = &deep.collections.at(0).root; !f->folders.empty(); f = &f->folders[0]) ++depth;
  EXPECT_EQ(depth, kMaxInsomniaGroupDepth);
  // G0 to G63 fill the 64 allowed levels, so G64 is the first one dropped, and the groups below it
  // and the request go with it under a single warning. The text spells out the limit, so changing
  // the constant means changing this string too.
  EXPECT_EQ(deep.warnings, std::vector<std::string>{
                               "Folder 'G64' is nested more than 64 levels deep; it was left out with everything in "
                               "it."});
}

// Counts the folders at every level below the given one, not the folder itself; an empty folder
// gives 0.
std::uint32_t folder_count(const Folder& folder) {
  std::uint32_t n = 0;
  for (const auto& child : folder.folders) n += 1 + folder_count(child);
  return n;
}

TEST(InsomniaImport, RepeatedIdsAreReadOnce) {
  // Two groups per level sharing one id: read naively, every level would double the tree.
  std::string levels;
  // Both groups on level i have the id gi and the parent g(i-1). Expanding the children under each
  // of them would double the number of folders per level, reaching 2 to the power of 40 on the
  // last one.
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string parent = i == 0 ? std::string("w") : fmt::format("g{}", i - 1);
    for (const char* copy : {"first", "second"}) {
      levels += fmt::format(R"({{"_id":"g{}","_type":"request_group","parentId":"{}","name":"{} {}"}},)", i, parent,
                            copy, i);
    }
  }
  // The entries up to the last one end in a comma and the final one does not, because the helper
  // closes the array right after this text.
  levels += R"({"_type":"request","parentId":"g39","name":"leaf"},)";
  // Has the same id as the workspace the helper writes, so everything with parentId w could belong
  // to either of the two.
  levels += R"({"_id":"w","_type":"workspace","name":"Same id"},)";
  levels += R"({"_id":"b","_type":"environment","parentId":"w","data":{"k":"v"}},)";
  levels += R"({"_id":"s","_type":"environment","parentId":"b","name":"Sub"})";
  const ParsedImport p = imported(resource_list(levels));
  ASSERT_EQ(p.collections.size(), 2u);
  // Both groups of each level are kept, which gives 40 times 2, but only the first of each pair
  // holds the next level.
  EXPECT_EQ(folder_count(p.collections[0].root), 80u);
  EXPECT_EQ(p.warnings.size(), 40u);
  // A level's second group is reported only after the first has been read to the bottom, so
  // warnings run from the deepest level up and the one for level 0 comes last.
  EXPECT_EQ(p.warnings.back(),
            "Folder 'second 0' has the id of another folder; what the two hold was read into the first only.");
  EXPECT_EQ(p.collections[0].variables.size(), 1u);
  // The second workspace still becomes a collection under its own name, but its folders and
  // variables are empty because the first one has already taken what hangs on that id.
  EXPECT_EQ(p.collections[1].name, "Same id");
  EXPECT_EQ(p.collections[1].root.folders.size(), 0u);
  EXPECT_TRUE(p.collections[1].variables.empty());
  // Sub is reachable through either workspace and must still be listed once.
  EXPECT_EQ(p.environments.size(), 1u);
}

}  // namespace
}  // namespace corvanite::transfer
