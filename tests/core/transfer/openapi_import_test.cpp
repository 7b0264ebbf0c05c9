// Reading OpenAPI 3 and Swagger 2 documents: base URLs, names, parameters and their
// examples, query text, folders, security schemes, request bodies, the example budget,
// a FastAPI-generated document, and every document of the corpus against swagger-parser.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/reader/json_parser.h"
#include "core/transfer/import_paths.h"
#include "core/transfer/import_source.h"
#include "core/transfer/openapi/openapi_bodies.h"
#include "core/transfer/openapi/openapi_import.h"
#include "core/transfer/openapi/openapi_security.h"
#include "tests/support/shell_output.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::shell_output;
using corvanite::testing::shell_quote;
using mock_chaos::OpenapiDocument;

reader::Value openapi_value(std::string_view text) {
  auto v = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(v) << v.error().message << " in " << text;
  return v ? std::move(*v) : reader::Value{};
}

// Hands the value straight to the OpenAPI importer, without the format detection that
// parse_import_source does for the FastAPI and corpus tests below.
ParsedImport import_text(std::string_view text) { return import_openapi(openapi_value(text)); }

//! Every request of the collection: the top level first, then folder by folder.
std::vector<RequestTabState> all_requests(const Collection& c) {
  // Goes one level deep: folders inside a folder are not visited. Tests that index the result rely
  // on untagged operations staying at the top level, where they keep the importer's order.
  std::vector<RequestTabState> out = c.root.requests;
  for (const Folder& f : c.root.folders) out.insert(out.end(), f.requests.begin(), f.requests.end());
  return out;
}

//! A document of one path item under /items.
ParsedImport one_path(std::string_view item, std::string_view extra = "") {
  // The extra text lands directly behind the closing brace of paths, so it has to bring its own
  // leading comma.
  return import_text(fmt::format(R"({{"openapi":"3.0.0","paths":{{"/items":{}}}{}}})", item, extra));
}

// If nothing was imported, the count check fails and a default request is returned, so the
// caller's comparisons run without touching the front of an empty vector.
RequestTabState only_request(const ParsedImport& parsed) {
  const auto requests = all_requests(parsed.collections.at(0));
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? RequestTabState{} : requests.front();
}

TEST(Openapi, EmptySwaggerGivesTheTitleBaseUrlAndTheWarning) {
  const auto parsed = import_text(R"({"swagger":"2.0","info":{"title":"Pets"},"paths":{}})");
  EXPECT_EQ(parsed.format, ImportFormat::Openapi);
  ASSERT_EQ(parsed.collections.size(), 1u);
  const Collection& c = parsed.collections[0];
  EXPECT_EQ(c.name, "Pets");
  EXPECT_EQ(c.root.name, "Pets");
  ASSERT_EQ(c.variables.size(), 1u);
  EXPECT_EQ(c.variables[0], (Variable{"baseUrl", "", false, true, "Server URL from the spec"}));
  EXPECT_EQ(parsed.warnings, std::vector<std::string>{"The spec has no operations under `paths`."});
  // A paths member that is not an object counts as empty, and so does a path whose sole method is
  // trace, since trace is not imported. Both give the same single warning.
  EXPECT_EQ(import_text(R"({"openapi":"3.0.0","paths":[]})").warnings, parsed.warnings);
  EXPECT_EQ(import_text(R"({"openapi":"3.0.0","paths":{"/a":{"trace":{}}}})").warnings, parsed.warnings);
}

TEST(Openapi, Titles) {
  // An empty title is a title and stays empty. The fallback name is for a title that is missing or
  // not a string.
  EXPECT_EQ(import_text(R"({"openapi":"3","info":{"title":""},"paths":{}})").collections[0].name, "");
  EXPECT_EQ(import_text(R"({"openapi":"3","info":{"title":12},"paths":{}})").collections[0].name, "OpenAPI");
  EXPECT_EQ(import_text(R"({"openapi":"3","paths":{}})").collections[0].name, "OpenAPI");
}

TEST(Openapi, BaseUrls) {
  // Server variables are replaced by their defaults, and one without a usable default by nothing:
  // /v1/{missing}/{odd} becomes /v1// and loses its trailing slashes. Anything unusable in servers
  // gives an empty URL. With an empty servers list the host is used, with https unless schemes
  // names another.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("servers":[{"url":"https://{host}.test/{region}/api/","variables":{"region":{"default":"eu"},
          "host":{"default":"x"}}}])",
       "https://x.test/eu/api"},
      {R"("servers":[{"url":"/v1/{missing}/{odd}","variables":{"missing":{},"odd":3}}])", "/v1"},
      {R"("servers":[{"url":"///"}])", ""},
      {R"("servers":["https://not.an.object"])", ""},
      {R"("servers":[{"url":5}])", ""},
      {R"("servers":[])", ""},
      {R"("host":"api.test:81","basePath":"/base/")", "https://api.test:81/base"},
      {R"("host":"api.test","schemes":["http"])", "http://api.test"},
      {R"("host":"api.test","schemes":[7],"basePath":3)", "https://api.test"},
      {R"("basePath":"/only//")", "/only"},
      {R"("servers":[],"host":"h.test")", "https://h.test"},
  };
  for (const auto& [members, base] : cases) {
    SCOPED_TRACE(members);
    // Every document here claims to be OpenAPI 3, yet host, basePath and schemes still count: they
    // are read by presence, not by version.
    const auto parsed = import_text(fmt::format(R"({{"openapi":"3.0.0",{},"paths":{{}}}})", members));
    EXPECT_EQ(parsed.collections[0].variables.at(0).value, base);
  }
}

TEST(Openapi, OperationOrderAndNames) {
  // Paths keep the document's order, but the methods of one path come in a fixed order, so get
  // precedes options although it is written later. A reference in place of a path item is
  // followed, and a path item that is a number gives no request.
  const auto parsed = import_text(R"({"openapi":"3.0.0","paths":{
      "/pets/{petId}":{"options":{},"get":{"summary":"  Show  "},"post":{"summary":"   ","operationId":"makePet"},
                       "trace":{},"summary":"x"},
      "/pets":{"delete":{"summary":7},"put":{"operationId":""},"patch":5,"head":{"summary":"\t"}},
      "/ref":{"$ref":"#/components/pathItems/shared"},
      "/bad":3},
      "components":{"pathItems":{"shared":{"get":{"operationId":"shared"}}}}})");
  std::vector<std::string> names;
  std::vector<std::string> urls;
  std::vector<HttpMethod> methods;
  for (const auto& r : all_requests(parsed.collections[0])) {
    names.push_back(r.name);
    urls.push_back(r.url);
    methods.push_back(r.method);
  }
  // The name is the trimmed summary, then operationId, then method and path. A blank or non-string
  // summary is passed over, but an operationId that is present and empty gives "Untitled Request".
  // The patch whose value is 5 still yields a request, named from its method and path.
  EXPECT_EQ(names, (std::vector<std::string>{"Show", "makePet", "OPTIONS /pets/{petId}", "Untitled Request",
                                             "PATCH /pets", "DELETE /pets", "HEAD /pets", "shared"}));
  EXPECT_EQ(urls[0], "{{baseUrl}}/pets/{{petId}}");
  EXPECT_EQ(methods, (std::vector<HttpMethod>{HttpMethod::Get, HttpMethod::Post, HttpMethod::Options, HttpMethod::Put,
                                               HttpMethod::Patch, HttpMethod::Delete, HttpMethod::Head,
                                               HttpMethod::Get}));
  EXPECT_TRUE(parsed.warnings.empty());
}

TEST(Openapi, PathTemplates) {
  // Each closed pair of braces is doubled with its inner text untouched, spaces included. A brace
  // that never closes stays as it is.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/pets/{petId}/photos", "{{baseUrl}}/pets/{{petId}}/photos"},
      {"/a/{ x }/{y", "{{baseUrl}}/a/{{ x }}/{y"},
      {"/{a}{b}", "{{baseUrl}}/{{a}}{{b}}"},
  };
  for (const auto& [path, url] : cases) {
    // The path is an argument of fmt::format, so its braces are copied as they are; those of the
    // pattern itself have to be doubled.
    const auto parsed = import_text(fmt::format(R"({{"openapi":"3.0.0","paths":{{"{}":{{"get":{{}}}}}}}})", path));
    EXPECT_EQ(only_request(parsed).url, url);
  }
}

TEST(Openapi, ParametersMergeAndLand) {
  // Parameters are merged by name and location together. The operation's path id therefore
  // replaces the path-level one, while the query id of the same name survives as a row of its own.
  const auto parsed = import_text(R"({"openapi":"3.0.0","paths":{"/items/{id}":{
      "parameters":[{"name":"id","in":"path","example":"p1","description":"path level"},
                    {"name":"id","in":"query","example":"q1"},{"$ref":"#/components/parameters/trace"}],
      "get":{"parameters":[{"name":"id","in":"path","example":"op","description":"own"},
                           {"name":"limit","in":"query","required":true,"example":10},
                           {"name":"q","in":"query","example":"x","description":"search"},
                           {"name":"c","in":"cookie","example":"1"},{"name":"b","in":"body","schema":{}},
                           {"name":"f","in":"formData"},{"name":"baseUrl","in":"path","example":"no"}]},
      "post":{"parameters":[{"name":"id","in":"path","example":"later"}]}}},
      "components":{"parameters":{"trace":{"name":"X-Trace","in":"header","required":true,"example":"t"}}}})");
  const Collection& c = parsed.collections[0];
  const auto requests = all_requests(c);
  ASSERT_EQ(requests.size(), 2u);
  const RequestTabState& get = requests[0];
  // The URL carries the enabled query rows. limit is required and so enabled; id and q are
  // optional, so they stay as disabled rows and are left out of the URL.
  EXPECT_EQ(get.url, "{{baseUrl}}/items/{{id}}?limit=10");
  ASSERT_EQ(get.params.size(), 3u);
  EXPECT_EQ(get.params[0].key, "id");
  EXPECT_FALSE(get.params[0].enabled);
  EXPECT_EQ(get.params[1].key, "limit");
  EXPECT_EQ(get.params[1].value, "10");
  EXPECT_TRUE(get.params[1].enabled);
  EXPECT_EQ(get.params[2].description, "search");
  EXPECT_FALSE(get.params[2].enabled);
  ASSERT_EQ(get.headers.size(), 1u);
  EXPECT_EQ(get.headers[0].key, "X-Trace");
  // In an OpenAPI 3 document, parameters located in body or formData set no body. The Swagger
  // tests further down show the same locations taking effect.
  EXPECT_EQ(get.body_mode, BodyMode::None);
  // baseUrl, then the first path parameter met with its example and description.
  ASSERT_EQ(c.variables.size(), 2u);
  // A path parameter that happens to be called baseUrl must not overwrite the server variable, so
  // its example "no" is dropped. In the same way the id of post, "later", comes too late to
  // replace "op".
  EXPECT_EQ(c.variables[0].value, "");
  EXPECT_EQ(c.variables[1], (Variable{"id", "op", false, true, "own"}));
}

TEST(Openapi, ParameterExampleTexts) {
  // The first source present decides, even when it yields nothing: an example of null, or a first
  // examples entry without a value, gives empty text and hides the schema's default. An empty
  // examples object is passed over. A bare type gives no text, unlike in bodies, where an integer
  // becomes 1. The rows with default or enum beside type have the Swagger 2 shape, without a
  // schema.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"example":"a b"})", "a b"},
      {R"({"example":null,"schema":{"default":"d"}})", ""},
      {R"({"example":{"a":1}})", R"({"a":1})"},
      {R"({"example":[1,true]})", "[1,true]"},
      {R"({"examples":{"first":{"summary":"s"},"second":{"value":"v"}},"schema":{"default":"d"}})", ""},
      {R"({"examples":{"first":{"$ref":"#/components/examples/e"}}})", "from ref"},
      {R"({"examples":{},"schema":{"default":3}})", "3"},
      {R"({"schema":{"type":"integer","enum":[3,4]}})", "3"},
      {R"({"schema":{"type":"integer"}})", ""},
      {R"({"schema":{"example":1.5,"enum":[2]}})", "1.5"},
      {R"({"schema":{"$ref":"#/components/schemas/S"}})", "S"},
      {R"({"default":false,"type":"boolean"})", "false"},
      {R"({"enum":["x","y"],"type":"string"})", "x"},
      {R"({"schema":"text"})", ""},
  };
  // The document is a named variable because the OpenapiDocument made from it points into it for
  // the whole loop.
  const auto document = openapi_value(
      R"({"components":{"examples":{"e":{"value":"from ref"}},"schemas":{"S":{"enum":["S"]}}}})");
  const OpenapiDocument doc(document);
  for (const auto& [parameter, text] : cases) {
    EXPECT_EQ(parameter_example_text(doc, openapi_value(parameter)), text) << parameter;
  }
}

TEST(Openapi, QueryTextIsPercentEncodedWhileRowsKeepTheExample) {
  const auto parsed = one_path(R"({"get":{"parameters":[
      {"name":"q","in":"query","required":true,"example":"a&b c"},
      {"name":"k#1","in":"query","required":true,"example":"é/?"},
      {"name":"off","in":"query","example":"x"}]}})");
  const auto r = only_request(parsed);
  // Names and values are both encoded byte by byte: the ampersand becomes %26, the space %20 and
  // not a plus sign, and é its two UTF-8 bytes %C3%A9. Without this, the & in the first value
  // would start a new parameter. The optional third parameter is absent.
  EXPECT_EQ(r.url, "{{baseUrl}}/items?q=a%26b%20c&k%231=%C3%A9%2F%3F");
  EXPECT_EQ(r.params[0].value, "a&b c");
  EXPECT_EQ(r.params[1].key, "k#1");
}

TEST(Openapi, FoldersByFirstTag) {
  // The first tag alone decides. get and put share the folder pets, and an empty string is a valid
  // tag that makes a folder without a name. When the first tag is not a string, as in [5,"pets"],
  // the second is not tried, so delete joins the untagged head at the top level.
  const auto parsed = import_text(R"({"openapi":"3.0.0","paths":{
      "/a":{"get":{"tags":["pets","x"]},"post":{"tags":["store"]},"put":{"tags":["pets"]},
            "patch":{"tags":[""]},"delete":{"tags":[5,"pets"]},"head":{"tags":[]}}}})");
  const Folder& root = parsed.collections[0].root;
  ASSERT_EQ(root.folders.size(), 3u);
  // Folders come in the order in which their tags are first met.
  EXPECT_EQ(root.folders[0].name, "pets");
  EXPECT_EQ(root.folders[0].requests.size(), 2u);
  EXPECT_EQ(root.folders[1].name, "store");
  EXPECT_EQ(root.folders[2].name, "");
  EXPECT_EQ(root.requests.size(), 2u);
  EXPECT_FALSE(root.folders[0].auth || root.folders[0].network);
}

TEST(Openapi, OperationSecurityFallbacks) {
  // An empty security list switches authentication off for the operation. The other three all
  // inherit: a requirement without schemes, no security member, and a requirement naming an
  // undefined scheme, which is passed over without a warning.
  const auto parsed = import_text(R"({"openapi":"3.0.0","security":[{"key":[]}],
      "components":{"securitySchemes":{"key":{"type":"apiKey","name":"K"}}},
      "paths":{"/a":{"get":{"security":[]},"post":{"security":[{}]},"put":{},
                     "patch":{"security":[{"missing":[]}]}}}})");
  const Collection& c = parsed.collections[0];
  ASSERT_TRUE(c.root.auth);
  EXPECT_EQ(c.root.auth->type, AuthType::ApiKey);
  const auto r = all_requests(c);
  EXPECT_EQ(r[0].auth.type, AuthType::None);
  EXPECT_EQ(r[1].auth.type, AuthType::Inherit);
  EXPECT_EQ(r[2].auth.type, AuthType::Inherit);
  EXPECT_EQ(r[3].auth.type, AuthType::Inherit);
  EXPECT_TRUE(parsed.warnings.empty());
  // Without document-level security the root has no auth at all, which is different from holding
  // one of type None.
  EXPECT_FALSE(import_text(R"({"openapi":"3.0.0","paths":{}})").collections[0].root.auth);
}

// Gathers the three outputs of one conversion, so that a test can look at the auth, the variables
// and the warnings side by side.
struct SecurityResult {
  std::optional<AuthConfig> auth;
  std::vector<Variable> variables;
  std::vector<std::string> warnings;
};

// Places the schemes where the chosen version keeps them, securityDefinitions or
// components.securitySchemes. The variables are taken after the conversion, because the conversion
// is what fills them.
SecurityResult security_of(std::string_view schemes, std::string_view security, bool swagger = false) {
  const auto document = openapi_value(swagger ? fmt::format(R"({{"swagger":"2.0","securityDefinitions":{}}})", schemes)
                                     : fmt::format(R"({{"components":{{"securitySchemes":{}}}}})", schemes));
  const OpenapiDocument doc(document);
  ImportVariables variables;
  SecurityResult out;
  out.auth = openapi_security_to_auth(doc, openapi_value(security), variables, out.warnings);
  out.variables = variables.take();
  return out;
}

TEST(OpenapiSecurity, OAuth2Flows) {
  const auto code = security_of(R"({"store_auth":{"type":"oauth2","flows":{"authorizationCode":{
      "authorizationUrl":"https://a.test/auth","tokenUrl":"https://a.test/token","scopes":{"x":"y"}}}}})",
                                R"([{"store_auth":["write:items","read:items"]}])");
  ASSERT_TRUE(code.auth);
  EXPECT_EQ(code.auth->type, AuthType::OAuth2);
  EXPECT_EQ(code.auth->oauth2.grant_type, OAuth2GrantType::AuthorizationCode);
  EXPECT_EQ(code.auth->oauth2.auth_url, "https://a.test/auth");
  EXPECT_EQ(code.auth->oauth2.token_url, "https://a.test/token");
  EXPECT_EQ(code.auth->oauth2.client_id, "{{clientId}}");
  EXPECT_EQ(code.auth->oauth2.client_secret, "{{clientSecret}}");
  // The scope text joins the list of the requirement in its own order. The scopes declared by the
  // flow, here x, play no part.
  EXPECT_EQ(code.auth->oauth2.scope, "write:items read:items");
  EXPECT_TRUE(code.auth->oauth2.use_pkce);
  // Credentials are not part of a document, so the auth refers to variables that are created empty
  // for the user to fill in. Their description names the scheme that asked for them.
  EXPECT_EQ(code.variables,
            (std::vector<Variable>{{"clientId", "", false, true, "Used by the store_auth security scheme"},
                                   {"clientSecret", "", true, true, "Used by the store_auth security scheme"}}));

  // With several flows a fixed preference decides, not the document's order: clientCredentials
  // wins although implicit is written first. A scope value that is no list counts as empty.
  const auto both = security_of(R"({"o":{"type":"oauth2","flows":{"implicit":{},"clientCredentials":{}}}})",
                                R"([{"o":"not a list"}])");
  EXPECT_EQ(both.auth->oauth2.grant_type, OAuth2GrantType::ClientCredentials);
  EXPECT_EQ(both.auth->oauth2.scope, "");

  // Swagger 2 has one flow member with names of its own, so application and accessCode have to be
  // mapped to the grant types. The URLs sit beside it on the scheme itself, and an absent one
  // stays empty.
  const std::pair<std::string_view, OAuth2GrantType> swagger[] = {
      {"application", OAuth2GrantType::ClientCredentials},
      {"password", OAuth2GrantType::Password},
      {"implicit", OAuth2GrantType::Implicit},
      {"accessCode", OAuth2GrantType::AuthorizationCode},
  };
  for (const auto& [flow, grant] : swagger) {
    const auto r = security_of(
        fmt::format(R"({{"o":{{"type":"oauth2","flow":"{}","tokenUrl":"https://t.test"}}}})", flow),
        R"([{"o":[]}])", true);
    EXPECT_EQ(r.auth->oauth2.grant_type, grant) << flow;
    EXPECT_EQ(r.auth->oauth2.token_url, "https://t.test");
    EXPECT_EQ(r.auth->oauth2.auth_url, "");
  }
}

TEST(OpenapiSecurity, SchemesTable) {
  // One scheme definition with the outcome it must have; an empty type means that no auth is
  // produced.
  struct Case {
    std::string_view scheme;
    std::optional<AuthType> type;
    std::vector<std::string> warnings;
    std::vector<std::string> variables;
  };
  // HTTP scheme names are compared without regard to case. The warning quotes the type and not the
  // scheme, so negotiate is reported as http, and a definition without a type gives empty
  // parentheses.
  const Case cases[] = {
      {R"({"type":"http","scheme":"Bearer"})", AuthType::Bearer, {}, {"bearerToken"}},
      {R"({"type":"http","scheme":"BASIC"})", AuthType::Basic, {}, {"username", "password"}},
      {R"({"type":"basic"})", AuthType::Basic, {}, {"username", "password"}},
      {R"({"type":"http","scheme":"digest"})", AuthType::Digest, {}, {"username", "password"}},
      {R"({"type":"apiKey","in":"query","name":"api_key"})", AuthType::ApiKey, {}, {"apiKey"}},
      {R"({"type":"http","scheme":"negotiate"})", std::nullopt, {"Security scheme x (http) is not supported."}, {}},
      {R"({"type":"http"})", std::nullopt, {"Security scheme x (http) is not supported."}, {}},
      {R"({"type":"mutualTLS"})", std::nullopt, {"Security scheme x (mutualTLS) is not supported."}, {}},
      {R"({"scheme":"basic"})", std::nullopt, {"Security scheme x () is not supported."}, {}},
      {R"("text")", std::nullopt, {"Security scheme x () is not supported."}, {}},
      {R"({"type":"openIdConnect","openIdConnectUrl":"https://o.test"})",
       std::nullopt,
       {"Security scheme x (OpenID Connect): set up OAuth 2.0 by hand from its discovery URL."},
       {}},
      {R"({"$ref":"#/components/securitySchemes/y"})", AuthType::Bearer, {}, {"bearerToken"}},
  };
  // The requirement list names x first and a working bearer scheme y second. When x is unsupported
  // the result stays empty, which shows that the second alternative is not tried in its place. The
  // last row refers to y, so x becomes bearer through the reference.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    const auto r = security_of(fmt::format(R"({{"x":{},"y":{{"type":"http","scheme":"bearer"}}}})", c.scheme),
                               R"([{"x":[]},{"y":[]}])");
    EXPECT_EQ(r.auth ? std::optional(r.auth->type) : std::nullopt, c.type);
    EXPECT_EQ(r.warnings, c.warnings);
    std::vector<std::string> keys;
    for (const auto& v : r.variables) keys.push_back(v.key);
    EXPECT_EQ(keys, c.variables);
  }
  const auto query = security_of(R"({"k":{"type":"apiKey","in":"query","name":"api_key"}})", R"([{"k":[]}])");
  EXPECT_EQ(query.auth->api_key.key, "api_key");
  EXPECT_EQ(query.auth->api_key.value, "{{apiKey}}");
  EXPECT_EQ(query.auth->api_key.location, ApiKeyLocation::Query);
  // An API key scheme that does not say where it belongs goes into a header.
  EXPECT_EQ(security_of(R"({"k":{"type":"apiKey"}})", R"([{"k":[]}])").auth->api_key.location,
            ApiKeyLocation::Header);
  EXPECT_EQ(security_of(R"({"k":{"type":"apiKey","in":"cookie"}})", R"([{"k":[]}])").auth->api_key.location,
            ApiKeyLocation::Cookie);
  const auto bearer = security_of(R"({"b":{"type":"http","scheme":"Bearer"}})", R"([{"b":[]}])");
  EXPECT_EQ(bearer.auth->bearer.token, "{{bearerToken}}");
  // The token variable is marked secret, so the mark has to survive any change to how these
  // variables are created.
  EXPECT_TRUE(bearer.variables.at(0).secret);
}

TEST(OpenapiSecurity, RequirementsThatGiveNothing) {
  const std::string_view schemes = R"({"a":{"type":"http","scheme":"basic"},"b":{"type":"http","scheme":"bearer"}})";
  // A requirement listing two schemes asks for both at once, but a request holds one auth, so the
  // first scheme, basic, is used.
  EXPECT_EQ(security_of(schemes, R"([{"a":[],"b":[]}])").auth->type, AuthType::Basic);
  // None of these gives an auth or a warning: an empty first requirement ends the search although
  // a usable one follows, and the rest are an empty list, a value that is no list, an entry that
  // is no object and an undefined scheme.
  for (const char* security : {R"([{},{"a":[]}])", "[]", "{}", R"(["a"])", R"([{"zzz":[]}])"}) {
    const auto r = security_of(schemes, security);
    EXPECT_FALSE(r.auth) << security;
    EXPECT_TRUE(r.warnings.empty());
  }
  // The same call must also cope with a document that has no components at all.
  const auto none = openapi_value(R"({"openapi":"3.0.0"})");
  const OpenapiDocument doc(none);
  ImportVariables variables;
  std::vector<std::string> warnings;
  EXPECT_FALSE(openapi_security_to_auth(doc, openapi_value(R"([{"a":[]}])"), variables, warnings));
}

TEST(OpenapiSecurity, FirstSchemeKeepsAVariable) {
  // Digest and basic both need username and password. The variables are shared by name and keep
  // the description of the scheme that came first, d, so there are three in total with baseUrl.
  const auto parsed = import_text(R"({"openapi":"3.0.0",
      "components":{"securitySchemes":{"d":{"type":"http","scheme":"digest"},"b":{"type":"http","scheme":"basic"},
                                       "o":{"type":"openIdConnect"}}},
      "paths":{"/a":{"get":{"security":[{"d":[]}]},"post":{"security":[{"b":[]}]},
                     "put":{"security":[{"o":[]}]},"patch":{"security":[{"o":[]}]}}}})");
  const Collection& c = parsed.collections[0];
  ASSERT_EQ(c.variables.size(), 3u);
  EXPECT_EQ(c.variables[1].description, "Used by the d security scheme");
  EXPECT_EQ(c.variables[2].key, "password");
  EXPECT_EQ(parsed.warnings.size(), 2u) << "a scheme is reported once per use";
}

TEST(OpenapiBodies, MediaTypePasses) {
  struct Case {
    std::string_view content;
    BodyMode mode;
    std::string body;
    RawBodyLanguage language;
    std::vector<std::string> content_types;
  };
  // The kinds are tried in turn over all entries: JSON, then forms, then binary, then whatever
  // comes first. JSON thus wins over XML written before it. JSON types match in any case, with
  // parameters or a +json suffix, while the urlencoded form and octet-stream need the exact text;
  // the variants here fall through to a raw text body. The Content-Type row keeps the document's
  // spelling. Unlike for parameters, an examples entry without a value falls back to the schema.
  const Case cases[] = {
      {R"({"application/xml":{"example":"<a/>"},"application/json":{"example":{"id":1}}})", BodyMode::Raw,
       "{\n  \"id\": 1\n}", RawBodyLanguage::Json, {"application/json"}},
      {R"({"application/json; charset=utf-8":{}})", BodyMode::Raw, "null", RawBodyLanguage::Json,
       {"application/json; charset=utf-8"}},
      {R"({"Application/Problem+JSON":{"example":"say \"hi\""}})", BodyMode::Raw, R"("say \"hi\"")",
       RawBodyLanguage::Json, {"Application/Problem+JSON"}},
      {R"({"text/plain":{"example":"t"},"application/x-www-form-urlencoded":{"schema":{"properties":{
          "a":{"example":1},"f":{"type":"file"}}}}})",
       BodyMode::UrlEncoded, "", RawBodyLanguage::Json, {}},
      {R"({"application/x-www-form-urlencoded; charset=utf-8":{},"text/csv":{"example":"a,b"}})", BodyMode::Raw,
       "", RawBodyLanguage::Text, {"application/x-www-form-urlencoded; charset=utf-8"}},
      {R"({"application/octet-stream":{}})", BodyMode::Binary, "", RawBodyLanguage::Json, {}},
      {R"({"application/Octet-Stream":{}})", BodyMode::Raw, "", RawBodyLanguage::Text, {"application/Octet-Stream"}},
      {R"({"text/csv":{"example":"a,b"}})", BodyMode::Raw, "a,b", RawBodyLanguage::Text, {"text/csv"}},
      {R"({"application/xml":{"example":"<a/>"}})", BodyMode::Raw, "<a/>", RawBodyLanguage::Xml, {"application/xml"}},
      {R"({"text/plain":{"examples":{"e":{"summary":"no value"}},"schema":{"example":"from schema"}}})", BodyMode::Raw,
       "from schema", RawBodyLanguage::Text, {"text/plain"}},
      {R"({"application/json":{"examples":{"e":{"value":[1]}},"example":null}})", BodyMode::Raw, "null",
       RawBodyLanguage::Json, {"application/json"}},
      {R"({})", BodyMode::None, "", RawBodyLanguage::Json, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto r = only_request(one_path(fmt::format(R"({{"post":{{"requestBody":{{"content":{}}}}}}})", c.content)));
    EXPECT_EQ(r.body_mode, c.mode);
    EXPECT_EQ(r.body, c.body);
    // The language is compared for raw bodies alone; in the other rows of the table it is a
    // filler.
    if (c.mode == BodyMode::Raw) {
      EXPECT_EQ(r.raw_language, c.language);
    }
    std::vector<std::string> types;
    // These operations have no parameters, so every header row found here was added by the body.
    for (const auto& h : r.headers) types.push_back(h.value);
    EXPECT_EQ(types, c.content_types);
  }
  // The table has no column for form rows, so they are checked here. A file field cannot be sent
  // in a urlencoded body; it remains as a row with an empty value.
  const auto form = only_request(one_path(R"({"post":{"requestBody":{"content":{"application/x-www-form-urlencoded":{
      "schema":{"properties":{"a":{"example":1},"f":{"type":"file"}}}}}}}})"));
  ASSERT_EQ(form.url_encoded.size(), 2u);
  EXPECT_EQ(form.url_encoded[0].value, "1");
  EXPECT_EQ(form.url_encoded[1].value, "");
}

TEST(OpenapiBodies, MultipartFieldsAndRefs) {
  // The request body and its schema are both reached through references. Fields come from the
  // schema's direct properties, so hidden, which sits inside allOf, gives no row. A binary string
  // becomes a file row without a value.
  const auto r = only_request(one_path(
      R"({"post":{"requestBody":{"$ref":"#/components/requestBodies/upload"}}})",
      R"(,"components":{"requestBodies":{"upload":{"content":{"Multipart/Form-Data":{"schema":{
          "$ref":"#/components/schemas/U"}}}}},"schemas":{"U":{"allOf":[{"properties":{"hidden":{}}}],
          "properties":{"file":{"type":"string","format":"binary"},"note":{"type":"string","example":"x"},
          "n":{"$ref":"#/components/schemas/N"}}},"N":{"type":"integer"}}})"));
  EXPECT_EQ(r.body_mode, BodyMode::FormData);
  ASSERT_EQ(r.form_data.size(), 3u);
  EXPECT_EQ(r.form_data[0].key, "file");
  EXPECT_TRUE(r.form_data[0].is_file);
  EXPECT_EQ(r.form_data[0].value, "");
  EXPECT_EQ(r.form_data[1].value, "x");
  EXPECT_EQ(r.form_data[2].value, "1");
  // No Content-Type row is added for multipart: the header needs the boundary, which does not
  // exist before the body is built.
  EXPECT_TRUE(r.headers.empty());
}

TEST(OpenapiBodies, ContentTypeParameterAndJsonBodyGiveTwoRows) {
  const auto r = only_request(one_path(R"({"post":{"parameters":[{"name":"Content-Type","in":"header",
      "example":"application/json"}],"requestBody":{"content":{"application/json":{"example":{}}}}}})"));
  // The optional header parameter is a disabled row and does not stand in for the one the body
  // needs. Both rows are kept, in that order.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].key, "Content-Type");
  EXPECT_FALSE(r.headers[0].enabled);
  EXPECT_EQ(r.headers[1].key, "Content-Type");
  EXPECT_EQ(r.body, "{}");
}

TEST(OpenapiBodies, SwaggerBodyAndFormParameters) {
  // Wraps one operation in a Swagger 2 document that also defines Pet, the target of the body
  // reference below.
  const auto swagger = [](std::string_view operation) {
    return only_request(import_text(fmt::format(R"({{"swagger":"2.0","paths":{{"/p":{{"post":{}}}}},
        "definitions":{{"Pet":{{"properties":{{"name":{{"type":"string"}},"id":{{"type":"integer"}}}}}}}}}})",
                                                operation)));
  };
  // The body is built from the schema, and an example on the parameter itself is not used. The
  // Content-Type row is added when the body parameter is reached, hence its place between X-A and
  // X-B.
  const auto body = swagger(R"({"parameters":[{"name":"X-A","in":"header"},
      {"name":"b","in":"body","example":"ignored","schema":{"$ref":"#/definitions/Pet"}},{"name":"X-B","in":"header"}]})");
  EXPECT_EQ(body.body_mode, BodyMode::Raw);
  EXPECT_EQ(body.raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(body.body, "{\n  \"name\": \"Mock User\",\n  \"id\": 1\n}");
  ASSERT_EQ(body.headers.size(), 3u);
  EXPECT_EQ(body.headers[1].key, "Content-Type");
  EXPECT_EQ(body.headers[1].value, "application/json");

  // Without a schema the body parameter sets neither a mode nor a header.
  const auto no_schema = swagger(R"({"parameters":[{"name":"b","in":"body"}]})");
  EXPECT_EQ(no_schema.body_mode, BodyMode::None);
  EXPECT_TRUE(no_schema.headers.empty());

  // A file parameter forces multipart even though the operation has no consumes list.
  const auto photo = swagger(R"({"parameters":[{"name":"name","in":"formData","default":"n"},
      {"name":"photo","in":"formData","type":"file"}]})");
  EXPECT_EQ(photo.body_mode, BodyMode::FormData);
  ASSERT_EQ(photo.form_data.size(), 2u);
  EXPECT_EQ(photo.form_data[0].value, "n");
  EXPECT_TRUE(photo.form_data[1].is_file);

  EXPECT_EQ(swagger(R"({"consumes":["application/x-www-form-urlencoded"],"parameters":[{"name":"name","in":"formData"}]})")
                .body_mode,
            BodyMode::UrlEncoded);
  EXPECT_EQ(swagger(R"({"consumes":["multipart/form-data"],"parameters":[{"name":"name","in":"formData"}]})").body_mode,
            BodyMode::FormData);
  // Entries of consumes are compared as whole strings: with a parameter behind it,
  // multipart/form-data is no longer recognised and the urlencoded default applies.
  EXPECT_EQ(swagger(R"({"consumes":["multipart/form-data; x=y"],"parameters":[{"name":"name","in":"formData"}]})")
                .body_mode,
            BodyMode::UrlEncoded);
  // A requestBody replaces what the parameters set, whatever the version.
  const auto both = swagger(R"({"parameters":[{"name":"name","in":"formData"}],
      "requestBody":{"content":{"text/plain":{"example":"t"}}}})");
  EXPECT_EQ(both.body_mode, BodyMode::Raw);
  EXPECT_EQ(both.body, "t");
  // Mode and text are replaced, but the row collected from the form parameter stays behind, unused
  // by a raw body.
  ASSERT_EQ(both.url_encoded.size(), 1u);
}

//! A document whose schemas S0..S7 each hold 60 properties referring to the next level.
std::string fan_out_document() {
  std::string schemas;
  for (int level = 0; level < 8; ++level) {
    std::string properties;
    // Sixty is also the number of properties an example keeps, so none is cut off by that limit.
    // Expanded without a budget, eight levels of 60 would give 60^8 leaves, about 168 trillion.
    for (int p = 0; p < 60; ++p) {
      properties += fmt::format(R"({}"p{}":{{"$ref":"#/components/schemas/S{}"}})", p ? "," : "", p,
                                level + 1);
    }
    schemas += fmt::format(R"("S{}":{{"type":"object","properties":{{{}}}}},)", level, properties);
  }
  // S8 closes the list without a comma, which is why each level above can end with one.
  schemas += R"("S8":{"type":"string","example":"leaf"})";
  return fmt::format(R"({{"openapi":"3.0.0","components":{{"schemas":{{{}}}}},"paths":{{"/x":{{"post":{{
      "requestBody":{{"content":{{"application/json":{{"schema":{{"$ref":"#/components/schemas/S0"}}}}}}}}}}}}}}}})",
                     schemas);
}

TEST(OpenapiBodies, ExampleBudgetBoundsAFanOutOfReferences) {
  const auto r = only_request(import_text(fan_out_document()));
  EXPECT_EQ(r.body_mode, BodyMode::Raw);
  // 4u << 20 is 4 MiB, an upper bound for the printed body and not its expected size.
  EXPECT_LT(r.body.size(), 4u << 20);
  const auto body = nlohmann::json::parse(r.body);
  ASSERT_TRUE(body.is_object());
  // A spent budget turns values into null but keeps their keys, so all 60 members of S0 are
  // present.
  EXPECT_EQ(body.size(), 60u);
  // Expansion goes depth first. The eight steps through p0 lead from S0 to S8, the deepest level
  // still allowed, so this branch is complete before the budget runs out.
  EXPECT_EQ(body["p0"]["p0"]["p0"]["p0"]["p0"]["p0"]["p0"]["p0"], "leaf");
  EXPECT_TRUE(body["p59"].is_null()) << "the budget is spent long before the last property";
}

TEST(OpenapiFastapi, GeneratedDocumentImportsAsBuilt) {
  // The document is generated by the installed FastAPI, so the test is skipped where the module
  // cannot be imported.
  if (std::system("/usr/bin/python3 -c 'import fastapi' 2>/dev/null") != 0) GTEST_SKIP() << "python3-fastapi missing";
  const std::string script = (fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/fastapi_openapi.py").string();
  // This goes the way of a real import: text to value, format detection, then conversion. The
  // tests above call the converter directly.
  auto document = parse_import_text(shell_output("/usr/bin/python3 " + shell_quote(script)), "openapi.json");
  ASSERT_TRUE(document) << document.error().message;
  const auto parsed = parse_import_source(*document, "openapi");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->format, ImportFormat::Openapi);
  EXPECT_TRUE(parsed->warnings.empty());
  const Collection& c = parsed->collections.at(0);
  EXPECT_EQ(c.name, "Inventory");
  std::vector<std::string> keys;
  for (const auto& v : c.variables) keys.push_back(v.key);
  // Variables appear in the order in which they are first needed. item_id and apiKey belong to the
  // same operation, whose path parameter is handled before its security.
  EXPECT_EQ(keys, (std::vector<std::string>{"baseUrl", "bearerToken", "item_id", "apiKey", "username", "password"}));
  ASSERT_EQ(c.root.folders.size(), 1u);
  EXPECT_EQ(c.root.folders[0].name, "items");
  const auto& items = c.root.folders[0].requests;
  ASSERT_EQ(items.size(), 3u);

  const RequestTabState& list = items[0];
  EXPECT_EQ(list.name, "List Items");
  EXPECT_EQ(list.url, "{{baseUrl}}/items");
  ASSERT_EQ(list.params.size(), 2u);
  EXPECT_EQ(list.params[0].key, "limit");
  EXPECT_EQ(list.params[0].value, "10");
  // An optional parameter keeps its default of 10 in a disabled row, so the URL above has no
  // query.
  EXPECT_FALSE(list.params[0].enabled);
  EXPECT_EQ(list.params[1].key, "q");
  EXPECT_EQ(list.params[1].value, "");
  ASSERT_EQ(list.headers.size(), 1u);
  EXPECT_EQ(list.headers[0].key, "x-trace");
  EXPECT_TRUE(list.headers[0].enabled);
  EXPECT_EQ(list.auth.type, AuthType::Inherit);

  const RequestTabState& create = items[1];
  EXPECT_EQ(create.method, HttpMethod::Post);
  EXPECT_EQ(create.body_mode, BodyMode::Raw);
  // The name comes from the rule for property names. The price is not the 1.5 of a bare number, so
  // the generated schema supplies it.
  EXPECT_EQ(create.body, "{\n  \"name\": \"Mock User\",\n  \"price\": 9.5,\n  \"tags\": []\n}");
  ASSERT_EQ(create.headers.size(), 1u);
  EXPECT_EQ(create.headers[0].value, "application/json");
  EXPECT_EQ(create.auth.type, AuthType::Bearer);
  EXPECT_EQ(create.auth.bearer.token, "{{bearerToken}}");

  const RequestTabState& one = items[2];
  EXPECT_EQ(one.name, "Fetch one item");
  EXPECT_EQ(one.url, "{{baseUrl}}/items/{{item_id}}");
  EXPECT_EQ(one.auth.type, AuthType::ApiKey);
  EXPECT_EQ(one.auth.api_key.key, "X-API-Key");
  EXPECT_EQ(one.auth.api_key.value, "{{apiKey}}");

  // The upload operation has no tag and therefore sits beside the folder, not in it.
  ASSERT_EQ(c.root.requests.size(), 1u);
  const RequestTabState& upload = c.root.requests[0];
  EXPECT_EQ(upload.name, "Upload");
  EXPECT_EQ(upload.body_mode, BodyMode::FormData);
  ASSERT_EQ(upload.form_data.size(), 2u);
  EXPECT_TRUE(upload.form_data[0].is_file);
  EXPECT_EQ(upload.form_data[1].key, "note");
  EXPECT_EQ(upload.form_data[1].value, "x");
  EXPECT_EQ(upload.auth.type, AuthType::Basic);
  EXPECT_EQ(upload.auth.basic.username, "{{username}}");
}

// Reads in binary mode, so line ends reach the parser unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

//! The query and header names of a request, the Content-Type row of a raw body counted as
//! a header of its own, each list sorted.
std::string row_names(const RequestTabState& r) {
  // Starting from array() makes a request without rows print as [[],[]] and not with nulls.
  nlohmann::json query = nlohmann::json::array();
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& p : r.params) query.push_back(p.key);
  for (const auto& h : r.headers) headers.push_back(h.key);
  // The explicit array() matters: nlohmann reads a braced list of two-element arrays that each
  // start with a string as an object. Two query names and two header names would otherwise turn
  // into keys and values.
  return nlohmann::json::array({query, headers}).dump();
}

TEST(OpenapiCorpus, EverySpecMatchesSwaggerParser) {
  // The corpus lies beside the source directory, not in it, so a checkout without it skips the
  // test.
  const fs::path corpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/openapi";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::string oracle = (fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/import_oracle.mjs").string();
  // Counts the documents that really reach the comparison; the ones skipped below are left out.
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    auto document = parse_import_text(read_file(entry.path()), entry.path().filename().string());
    ASSERT_TRUE(document) << document.error().message;
    const auto parsed = parse_import_source(*document, "api");
    if (!parsed) continue;  // a fragment of a document split across files is not a document of its own
    ASSERT_EQ(parsed->format, ImportFormat::Openapi);
    const auto expected = nlohmann::json::parse(shell_output("node " + shell_quote(oracle) + " openapi " +
                                                             shell_quote(entry.path().string())));
    // The oracle prints null when it has no result for a document, and then there is nothing to
    // compare with.
    if (expected.is_null()) continue;
    ++compared;
    std::vector<std::string> ours;
    for (const auto& r : all_requests(parsed->collections.at(0))) {
      RequestTabState names_only = r;
      if (r.body_mode == BodyMode::Raw) {  // the body's own Content-Type row
        // The search runs from the end, so with a Content-Type parameter at index 0 and the body's
        // row at index 2, the latter is removed and the parameter stays in the comparison. base()
        // of a reverse iterator points one element further on, hence the std::next before it.
        const auto row = std::ranges::find(std::views::reverse(names_only.headers), "Content-Type", &KeyValueRow::key);
        if (row != std::views::reverse(names_only.headers).end()) names_only.headers.erase(std::next(row).base());
      }
      ours.push_back(row_names(names_only));
    }
    std::vector<std::string> theirs;
    // Each operation of the oracle is printed with the same compact dump as row_names uses, so the
    // two sides can be compared as plain strings.
    for (const auto& op : expected) theirs.push_back(op.dump());
    // Sorting makes the order of operations irrelevant, while duplicates still count: both sides
    // need the same number of equal entries.
    std::ranges::sort(ours);
    std::ranges::sort(theirs);
    EXPECT_EQ(ours, theirs);
  }
  // Without this lower bound the test would pass even if every document had been skipped.
  EXPECT_GE(compared, 10u);
}

}  // namespace
}  // namespace corvanite::transfer
