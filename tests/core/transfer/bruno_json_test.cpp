// Bruno's one-file JSON export: recognised by the dispatcher and read into one collection
// with its environments and variables; `seq` order, rows, bodies, auth and scripts.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/reader/json_parser.h"
#include "core/transfer/import_source.h"

namespace corvanite::transfer {
namespace {

// Takes the route of a real import: text to JSON value, then the dispatcher, which must recognise
// the format by itself. Failures are reported with EXPECT because ASSERT needs a function that
// returns nothing. If the dispatcher refuses the document the result is empty, and callers using
// `.at(0)` get an exception, not a read past the end.
ParsedImport parse_bruno(std::string_view json) {
  const auto value = reader::parse_json_value(json, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(value) << value.error().message;
  auto parsed = parse_import_source(*value, "fallback");
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? std::move(*parsed) : ParsedImport{};
}

//! A document whose `items` are the given JSON text.
std::string doc(std::string_view items) {
  // The text is pasted between the brackets as it is, so one call can pass several items separated
  // by commas.
  return R"({"name":"B","version":"1","items":[)" + std::string(items) + "]}";
}

std::vector<std::string> names(const std::vector<RequestTabState>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.name);
  return out;
}

// The items are listed out of order and mixed with entries that are no requests, so sorting, ties
// and skipping are checked on one document.
TEST(BrunoJson, SeqOrderWithinFoldersAndRequests) {
  const ParsedImport p = parse_bruno(doc(R"(
    {"type":"http","name":"three","seq":3},
    {"type":"http","name":"none"},
    {"type":"http","name":"one","seq":1},
    {"type":"http","name":"quoted","seq":"0"},
    {"type":"http","name":"half","seq":1.5},
    {"type":"http","name":"neg","seq":-1},
    {"type":"http","name":"one again","seq":1},
    {"type":"folder","name":"F","seq":1,"items":[{"type":"graphql","name":"g","seq":2},{"type":"http-request","name":"h","seq":1}]},
    {"type":"folder","name":"Empty","seq":0,"root":{"request":{"auth":{"mode":"inherit"}}}},
    {"name":"untyped"},
    {"type":"websocket","name":"ws"},
    "text"
  )"));
  ASSERT_EQ(p.format, ImportFormat::Bruno);
  const Folder& root = p.collections.at(0).root;
  // Numbers sort by value: -1, 1, 1, 1.5, 3. The two with 1 keep their document order. "none" has
  // no `seq` and "quoted" has the string "0", which does not count as a number, so both follow at
  // the end in document order.
  EXPECT_EQ(names(root.requests),
            (std::vector<std::string>{"neg", "one", "one again", "half", "three", "none", "quoted"}));
  // The item without a type, the websocket item and the bare string are dropped without failing
  // the import.
  ASSERT_EQ(root.folders.size(), 2u);
  EXPECT_EQ(root.folders[0].name, "Empty");
  // A folder set to inherit is stored as having no auth of its own.
  EXPECT_EQ(root.folders[0].auth, std::nullopt);
  // `graphql` and `http-request` items count as requests beside `http`, and a folder's items are
  // sorted by their own `seq`.
  EXPECT_EQ(names(root.folders[1].requests), (std::vector<std::string>{"h", "g"}));
}

TEST(BrunoJson, RequestFields) {
  // The raw string needs the delimiter `j`: the script texts contain a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const ParsedImport p = parse_bruno(doc(R"j({"type":"http","name":"R","request":{
    "method":"post","url":"https://h.test/users/:userId/x/:empty?q=1",
    "params":[{"type":"path","name":"userId","value":"7"},{"type":"path","name":"empty","value":""},
              {"type":"query","name":"a","value":"{{ v }}","enabled":false}],
    "headers":[{"value":"no name"},{"name":"X","value":"1","enabled":false}],
    "body":{"mode":"multipartForm","multipartForm":[{"name":"f","type":"file","value":["/a","/b"]},{"name":"t","value":"x"}]},
    "auth":{"mode":"apikey","apikey":{"key":"k","value":"v"}},
    "script":{"req":"pre()","res":"post()"},"tests":"test()"}})j"));
  const RequestTabState& r = p.collections.at(0).root.requests.at(0);
  EXPECT_EQ(r.method, HttpMethod::Post);
  // Path parameters are written into the URL: `:userId` becomes 7, and `:empty`, which has no
  // value, becomes the variable `{{empty}}`.
  EXPECT_EQ(r.url, "https://h.test/users/7/x/{{empty}}?q=1");
  // Only the query entry is left as a row. The path entries went into the URL, and `q=1` adds no
  // row because the request brings its own list.
  ASSERT_EQ(r.params.size(), 1u);
  EXPECT_EQ(r.params[0].value, "{{v}}");
  EXPECT_FALSE(r.params[0].enabled);
  ASSERT_EQ(r.headers.size(), 2u);
  // A header without a name is kept with an empty key, not dropped.
  EXPECT_EQ(r.headers[0].key, "");
  EXPECT_FALSE(r.headers[1].enabled);
  ASSERT_EQ(r.form_data.size(), 2u);
  EXPECT_TRUE(r.form_data[0].is_file);
  // Of the two listed paths only the first is taken; the exact warning list below shows that
  // nothing is said about the second.
  EXPECT_EQ(r.form_data[0].value, "/a");
  // The document names no placement for the key, so the header is the default.
  EXPECT_EQ(r.auth.api_key.location, ApiKeyLocation::Header);
  EXPECT_EQ(r.pre_request_script, "pre()");
  // The response script comes first and the tests follow after a blank line, joined into one
  // script.
  EXPECT_EQ(r.test_script, "post()\n\ntest()");
  EXPECT_EQ(p.warnings, std::vector<std::string>{
                            "1 request with Bruno scripts / tests (bru, req, res API): imported as written, rewrite "
                            "them with pm.* to run in Corvanite."});
}

TEST(BrunoJson, BodiesAndAuthTables) {
  struct Case {
    std::string request;
    std::function<void(const RequestTabState&)> check;
  };
  // Each request holds only the fields under test, so the cases also show that a missing method,
  // URL or auth does not fail the import.
  const Case cases[] = {
      {R"({"url":"https://h/?a=1&b=2","body":{"mode":"json","json":"  "}})",
       [](const RequestTabState& r) {
         // A JSON body of nothing but blanks counts as no body, whereas the GraphQL case below
         // keeps its mode with an empty query.
         EXPECT_EQ(r.body_mode, BodyMode::None);
         EXPECT_EQ(r.params.size(), 2u);  // from the URL
       }},
      {R"({"body":{"mode":"graphql","graphql":{"query":""}}})",
       [](const RequestTabState& r) { EXPECT_EQ(r.body_mode, BodyMode::Graphql); }},
      {R"({"body":{"mode":"xml","xml":"<a/>"}})",
       [](const RequestTabState& r) { EXPECT_EQ(r.raw_language, RawBodyLanguage::Xml); }},
      {R"({"body":{"mode":"formUrlEncoded","formUrlEncoded":[{"name":"a","value":1}]}})",
       [](const RequestTabState& r) { EXPECT_EQ(r.url_encoded.at(0).value, "1"); }},
      {R"({"auth":{"mode":"inherit"}})", [](const RequestTabState& r) { EXPECT_EQ(r.auth.type, AuthType::Inherit); }},
      {R"({"auth":{"mode":"oauth2","oauth2":{"grantType":"client_credentials","accessTokenUrl":"t"}}})",
       [](const RequestTabState& r) {
         EXPECT_EQ(r.auth.oauth2.grant_type, OAuth2GrantType::ClientCredentials);
         EXPECT_EQ(r.auth.oauth2.token_url, "t");
         // The document says nothing about PKCE, and it must then be off.
         EXPECT_FALSE(r.auth.oauth2.use_pkce);
       }},
      {R"({"auth":{"mode":"awsv4","awsv4":{"accessKeyId":"a","secretAccessKey":"s","region":"r"}}})",
       [](const RequestTabState& r) {
         EXPECT_EQ(r.auth.aws.secret_key, "s");
         EXPECT_EQ(r.auth.aws.region, "r");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const ParsedImport p = parse_bruno(doc(R"({"type":"http","name":"R","request":)" + c.request + "}"));
    c.check(p.collections.at(0).root.requests.at(0));
  }
  // Unsupported auth turns into None, not Inherit, so the request does not pick up its folder's
  // auth; the warning names the request.
  const ParsedImport ntlm = parse_bruno(doc(R"({"type":"http","name":"N","request":{"auth":{"mode":"ntlm"}}})"));
  EXPECT_EQ(ntlm.collections[0].root.requests[0].auth.type, AuthType::None);
  EXPECT_EQ(ntlm.warnings, std::vector<std::string>{"N: ntlm auth is not supported; it was imported without auth."});
}

TEST(BrunoJson, EnvironmentsAndCollectionVariables) {
  const ParsedImport p = parse_bruno(R"({"name":"B","brunoConfig":{},"items":[],
    "root":{"request":{"auth":{"mode":"bearer","bearer":{"token":"{{ t }}"}},
                       "vars":{"req":[{"name":"host","value":"{{ host }}"},{"name":"n","value":5,"enabled":false}]}}},
    "environments":[{"name":"Prod","variables":[{"name":"host","value":"{{ host }}"},{"name":"k","value":"s","secret":true,"enabled":"no"}]},{}]})");
  const Collection& c = p.collections.at(0);
  EXPECT_EQ(c.root.auth->bearer.token, "{{t}}");
  // Collection variables keep the blanks inside the braces, while the token above and the
  // environment value below lose them. The number 5 becomes the text "5".
  EXPECT_EQ(c.variables, (std::vector<Variable>{{"host", "{{ host }}", false, true, ""}, {"n", "5", false, false, ""}}));
  ASSERT_EQ(p.environments.size(), 2u);
  // `enabled` set to the string "no" is not a boolean false, so the variable stays enabled. The
  // secret keeps its value "s", since this format carries it.
  EXPECT_EQ(p.environments[0].variables,
            (std::vector<Variable>{{"host", "{{host}}", false, true, ""}, {"k", "s", true, true, ""}}));
  // An empty object in the list is still an environment, with an empty name.
  EXPECT_EQ(p.environments[1].name, "");
}

}  // namespace
}  // namespace corvanite::transfer
