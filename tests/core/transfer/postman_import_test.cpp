// Reading Postman collection and environment files: URL objects and path variables,
// methods, headers, bodies, auth in both forms, the item walk with its script counts,
// variables, and what the dispatcher makes of whole documents.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/reader/json_parser.h"
#include "core/transfer/import_source.h"
#include "core/transfer/postman/postman_import.h"

namespace corvanite::transfer {
namespace {

reader::Value read_json(std::string_view text) {
  auto value = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(value) << text;
  // After a failed parse the empty value lets the test go on to its own checks, with the bad text
  // already reported.
  return value ? std::move(*value) : reader::Value{};
}

//! The request of an item `{"name": "R", "request": <request>}` plus extra item members.
RequestTabState read_request(std::string_view request, ImportNotes& notes, std::string_view extra = "") {
  // The extra text is pasted straight after the request value, so it has to begin with a comma.
  // The item name is always "R", the name the warnings start with.
  const std::string item = fmt::format(R"({{"name":"R","request":{}{}}})", request, extra);
  return read_postman_request(read_json(item), notes);
}

// Runs a whole document through the dispatcher, as opposed to the helpers above, which call the
// Postman reader for a single item. An error is reported with its message and leaves an empty
// import behind.
ParsedImport collection(std::string_view text) {
  auto parsed = parse_import_source(read_json(text), "fallback");
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
  return parsed ? std::move(*parsed) : ParsedImport{};
}

TEST(PostmanImport, UrlObjectsAndPathVariables) {
  struct Case {
    std::string url;
    std::string expected;
    // The expected number of path variables replaced, which the reader counts in the notes as
    // other_count.
    std::uint32_t replaced;
    std::size_t params;
  };
  // A variable is replaced only where its full name follows a slash: ":idx" and "users:id" stay as
  // they are, while a dot ends the name, so ":id.json" becomes "7.json". Each variable is used
  // once, hence the second ":id" remains. An empty value gives "{{id}}". Without raw, or with an
  // empty one, the URL is joined from its parts, and port and hash are not used. Templates lose
  // their inner spaces and the prefixes "_." and "process.env.".
  const std::vector<Case> cases{
      {R"({"raw":"{{baseUrl}}/users/:id","variable":[{"key":"id","value":"42"}]})", "{{baseUrl}}/users/42", 1, 0},
      {R"({"raw":"{{baseUrl}}/users/:id","variable":[{"key":"id","value":""}]})", "{{baseUrl}}/users/{{id}}", 1, 0},
      {R"({"raw":"/users/:idx/users:id","variable":[{"key":"id","value":"1"}]})", "/users/:idx/users:id", 0, 0},
      {R"({"raw":"/a/:id.json/:id","variable":[{"key":"id","value":"7"},{"key":"","value":"x"},{"value":"y"}]})",
       "/a/7.json/:id", 1, 0},
      {R"({"raw":"/u/:id?x=1","variable":[{"key":"id","value":"1"}]})", "/u/1?x=1", 1, 1},
      {R"({"protocol":"https","host":["a","b","c"],"path":["v1","users"]})", "https://a.b.c/v1/users", 0, 0},
      {R"({"protocol":"https","host":["a","b","c"]})", "https://a.b.c", 0, 0},
      {R"({"host":["{{ host }}"],"path":"v1/x","port":"8080","hash":"h"})", "{{host}}/v1/x", 0, 0},
      {R"({"raw":"","host":"h","path":[]})", "h", 0, 0},
      {R"({"raw":"{{ _.base }}/x?a=1&b=2"})", "{{base}}/x?a=1&b=2", 0, 2},
      {R"("http://x/{{ process.env.p }}?a=1")", "http://x/{{p}}?a=1", 0, 1},
      {R"(42)", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Fresh notes for each case, because the count would otherwise add up over the table.
    ImportNotes notes;
    const RequestTabState tab = read_request(fmt::format(R"({{"url":{}}})", c.url), notes);
    EXPECT_EQ(tab.url, c.expected);
    EXPECT_EQ(notes.other_count, c.replaced);
    // No case here has a query list, so the parameter rows are taken from the text after the
    // question mark.
    EXPECT_EQ(tab.params.size(), c.params);
  }
}

TEST(PostmanImport, QueryListRows) {
  ImportNotes notes;
  // With a query list present, the query inside raw gives no rows, so "ignored" never appears. Of
  // the four listed rows only the one with both key and value empty is dropped; a value without a
  // key is kept.
  const RequestTabState tab = read_request(
      R"({"url":{"raw":"http://x?ignored=1","query":[
        {"key":"a","value":"{{ v }}","disabled":true,"description":{"content":"about a"}},
        {"key":"","value":"only value"},{"key":"","value":""},{"key":"b","disabled":"yes"}]}})",
      notes);
  ASSERT_EQ(tab.params.size(), 3u);
  EXPECT_EQ(tab.params[0].key, "a");
  EXPECT_EQ(tab.params[0].value, "{{v}}");
  EXPECT_FALSE(tab.params[0].enabled);
  // A description may be an object, in which case its content member is the text.
  EXPECT_EQ(tab.params[0].description, "about a");
  // The file has no row ids, so the reader makes them up, with the prefix "kv-".
  EXPECT_TRUE(tab.params[0].id.starts_with("kv-"));
  EXPECT_EQ(tab.params[1].value, "only value");
  EXPECT_TRUE(tab.params[2].enabled);  // only the boolean true disables
}

TEST(PostmanImport, MethodsAreUpperCasedAndUnknownOnesWarn) {
  struct Case {
    std::string method;
    HttpMethod expected;
    std::string warning;
  };
  // Case does not matter, and an unknown method falls back to GET with a warning that shows it in
  // upper case: "purge" is reported as PURGE. An empty or non-text method also gives GET, but
  // silently, as there is no name to report.
  const std::vector<Case> cases{
      {R"("get")", HttpMethod::Get, ""},
      {R"("Post")", HttpMethod::Post, ""},
      {R"("options")", HttpMethod::Options, ""},
      {R"("COPY")", HttpMethod::Get, "R: method COPY is not supported; it was imported as GET."},
      {R"("purge")", HttpMethod::Get, "R: method PURGE is not supported; it was imported as GET."},
      {R"("")", HttpMethod::Get, ""},
      {R"(7)", HttpMethod::Get, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ImportNotes notes;
    EXPECT_EQ(read_request(fmt::format(R"({{"method":{}}})", c.method), notes).method, c.expected);
    // An empty warning in the table stands for no warnings at all, so an extra one fails the case
    // too.
    EXPECT_EQ(notes.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

TEST(PostmanImport, HeaderListsAndHeaderText) {
  ImportNotes notes;
  // A header without a key is dropped even when it has a value, unlike a query row. The number 5
  // becomes the text "5".
  const auto list = read_request(
      R"({"header":[{"key":"","value":"dropped"},{"key":"N","value":5},{"key":"A","value":"{{ t }}","disabled":true}]})",
      notes);
  ASSERT_EQ(list.headers.size(), 2u);
  EXPECT_EQ(list.headers[0].key, "N");
  EXPECT_EQ(list.headers[0].value, "5");
  EXPECT_EQ(list.headers[1].value, "{{t}}");
  EXPECT_FALSE(list.headers[1].enabled);
  // Headers may also be one block of text with a header per line. A line without a colon is
  // skipped unless it ends in a semicolon, which means a header with an empty value, and blank
  // lines are ignored.
  const auto text = read_request(R"({"header":"Accept: {{ a }}\nnot a header\nX-Empty;\n\n"})", notes);
  ASSERT_EQ(text.headers.size(), 2u);
  EXPECT_EQ(text.headers[0].key, "Accept");
  EXPECT_EQ(text.headers[0].value, "{{a}}");
  EXPECT_EQ(text.headers[1].key, "X-Empty");
  EXPECT_EQ(text.headers[1].value, "");
}

TEST(PostmanImport, Bodies) {
  struct Case {
    std::string name;
    std::string request;
    BodyMode mode;
    std::string body;
    // Compared for raw bodies only, so the other cases can leave the default.
    RawBodyLanguage language = RawBodyLanguage::Json;
  };
  // The odd casing and the charset check that the header name is matched without regard to case
  // and that parameters after the media type do not matter.
  const std::string xml_header = R"("header":[{"key":"content-TYPE","value":"application/xml; charset=utf-8"}])";
  const std::string off_header =
      R"("header":[{"key":"Content-Type","value":"application/json","disabled":true}])";
  // The language of a raw body is settled in order: the language option, then an enabled
  // Content-Type header, then the text itself. So "{}" under an XML header is Xml, while "[1]"
  // with the unknown option "yaml" is Json and plain words are Text. Disabled or empty raw bodies
  // and unknown modes end as None. A file path keeps its template spaces, while raw text has them
  // removed.
  const std::vector<Case> cases{
      {"disabled", R"({"body":{"mode":"raw","raw":"x","disabled":true}})", BodyMode::None, ""},
      {"empty raw", R"({"body":{"mode":"raw","raw":""}})", BodyMode::None, ""},
      {"language wins", "{" + xml_header + R"(,"body":{"mode":"raw","raw":"<a/>","options":{"raw":{"language":"json"}}}})",
       BodyMode::Raw, "<a/>", RawBodyLanguage::Json},
      {"media type", "{" + xml_header + R"(,"body":{"mode":"raw","raw":"{}"}})", BodyMode::Raw, "{}",
       RawBodyLanguage::Xml},
      {"disabled header ignored", "{" + off_header + R"(,"body":{"mode":"raw","raw":"plain {{ x }}"}})",
       BodyMode::Raw, "plain {{x}}", RawBodyLanguage::Text},
      {"unknown language", R"({"body":{"mode":"raw","raw":"[1]","options":{"raw":{"language":"yaml"}}}})",
       BodyMode::Raw, "[1]", RawBodyLanguage::Json},
      {"file", R"({"body":{"mode":"file","file":{"src":"/tmp/{{ a }}.bin"}}})", BodyMode::Binary, "/tmp/{{ a }}.bin"},
      {"file without src", R"({"body":{"mode":"file","file":{"src":3}}})", BodyMode::Binary, ""},
      {"graphql", R"({"body":{"mode":"graphql","graphql":{"query":"{ me }","variables":{"a":[1,2.50]}}}})",
       BodyMode::Graphql, "{ me }"},
      {"other mode", R"({"body":{"mode":"nothing","raw":"x"}})", BodyMode::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportNotes notes;
    const auto tab = read_request(c.request, notes);
    EXPECT_EQ(tab.body_mode, c.mode);
    EXPECT_EQ(tab.body, c.body);
    if (c.mode == BodyMode::Raw) {
      EXPECT_EQ(tab.raw_language, c.language);
    }
    // The variables arrive as a JSON object and are stored as text. The number stays "2.50", so it
    // must not pass through a floating-point value, which would lose the last zero.
    if (c.mode == BodyMode::Graphql) {
      EXPECT_EQ(tab.graphql_variables, R"({"a":[1,2.50]})");
    }
  }
}

TEST(PostmanImport, FormAndUrlEncodedRows) {
  ImportNotes notes;
  // A file row has room for one path, so only the first of "/a/{{ x }}" and "/b" is kept, with its
  // template untouched; an empty list leaves a file row without a path. The text row has its
  // template tidied.
  const auto form = read_request(R"({"body":{"mode":"formdata","formdata":[
      {"key":"f","type":"file","src":["/a/{{ x }}","/b"]},{"key":"g","type":"file","src":[]},
      {"key":"t","value":"{{ v }}","disabled":true,"description":"d"},"odd"]}})",
                                 notes);
  ASSERT_EQ(form.form_data.size(), 4u);
  EXPECT_TRUE(form.form_data[0].is_file);
  EXPECT_EQ(form.form_data[0].value, "/a/{{ x }}");
  EXPECT_TRUE(form.form_data[1].is_file);
  EXPECT_EQ(form.form_data[1].value, "");
  EXPECT_FALSE(form.form_data[2].is_file);
  EXPECT_EQ(form.form_data[2].value, "{{v}}");
  EXPECT_FALSE(form.form_data[2].enabled);
  EXPECT_EQ(form.form_data[2].description, "d");
  EXPECT_TRUE(form.form_data[2].id.starts_with("f-"));
  // Something that is not an object still gives a row, an empty one. Form rows are not filtered
  // the way query rows are.
  EXPECT_EQ(form.form_data[3].key, "");
  const auto encoded =
      read_request(R"({"body":{"mode":"urlencoded","urlencoded":[{"key":"","value":"kept"},{"key":"a"}]}})", notes);
  EXPECT_EQ(encoded.body_mode, BodyMode::UrlEncoded);
  ASSERT_EQ(encoded.url_encoded.size(), 2u);
  EXPECT_EQ(encoded.url_encoded[0].value, "kept");
  // A form that is an object instead of a list still selects the form mode.
  EXPECT_EQ(read_request(R"({"body":{"mode":"formdata","formdata":{}}})", notes).body_mode, BodyMode::FormData);
}

TEST(PostmanImport, AuthInBothFormsAndEveryScheme) {
  ImportNotes notes;
  // Settings can be an object with one member per setting, or a list of key and value rows as in
  // the second text. The rows there are in the opposite order, so equal results also show that
  // order does not matter.
  const AuthConfig v20 = read_postman_auth(read_json(R"({"type":"basic","basic":{"username":"u","password":"{{ p }}"}})"),
                                           "R", notes);
  const AuthConfig v21 = read_postman_auth(
      read_json(R"({"type":"basic","basic":[{"key":"password","value":"{{ p }}"},{"key":"username","value":"u"}]})"), "R",
      notes);
  EXPECT_EQ(v20, v21);
  EXPECT_EQ(v21.type, AuthType::Basic);
  EXPECT_EQ(v21.basic.password, "{{p}}");

  // Shares the notes with the calls above, so the warning checks below cover everything read up to
  // that point.
  auto read = [&](std::string_view text) { return read_postman_auth(read_json(text), "Owner", notes); };
  EXPECT_EQ(read(R"({"type":"noauth"})").type, AuthType::None);
  // An explicit inherit ignores the settings beside it. A missing type and an auth that is not an
  // object also end as the default, and none of the three warns.
  EXPECT_EQ(read(R"({"type":"inherit","basic":{"username":"u"}})"), default_auth_config());
  EXPECT_EQ(read(R"({"basic":{"username":"u"}})"), default_auth_config());
  EXPECT_EQ(read(R"("basic")"), default_auth_config());
  EXPECT_TRUE(notes.warnings.empty());
  // An unsupported scheme becomes None and not Inherit, so the request does not quietly pick up
  // the auth of its folder. The warning begins with the owner's name passed to the reader.
  EXPECT_EQ(read(R"({"type":"oauth1","oauth1":[]})").type, AuthType::None);
  EXPECT_EQ(notes.warnings,
            std::vector<std::string>{"Owner: oauth1 auth is not supported; it was imported without auth."});

  const AuthConfig key = read(R"({"type":"apikey","apikey":{"key":"k","value":"v","in":"query"}})");
  EXPECT_EQ(key.api_key.location, ApiKeyLocation::Query);
  const AuthConfig aws = read(R"({"type":"awsv4","awsv4":{"accessKey":"a","secretKey":"s","sessionToken":"t",
      "region":"r","service":"x"}})");
  EXPECT_EQ(aws.aws, (AwsSigV4Auth{"a", "s", "t", "r", "x"}));

  struct JwtCase {
    std::string rows;
    JwtAlgorithm algorithm;
  };
  // Algorithm names match in any case, so "hs512" is HS512. An unknown name and a missing row both
  // give HS256.
  for (const auto& c : std::vector<JwtCase>{{R"({"key":"algorithm","value":"hs512"})", JwtAlgorithm::HS512},
                                            {R"({"key":"algorithm","value":"XS1"})", JwtAlgorithm::HS256},
                                            {R"({"key":"secret","value":"s"})", JwtAlgorithm::HS256}}) {
    EXPECT_EQ(read(R"({"type":"jwt","jwt":[)" + c.rows + "]}").jwt.algorithm, c.algorithm) << c.rows;
  }
  // The private key is stored in the same field as a shared secret. An empty header prefix falls
  // back to "Bearer", and the header setting is kept as JSON text.
  const AuthConfig jwt = read(R"({"type":"jwt","jwt":{"privateKey":"pem","isSecretBase64Encoded":true,
      "addTokenTo":"queryParam","headerPrefix":"","queryParamKey":"tok","payload":"{}","header":"{\"kid\":1}"}})");
  EXPECT_EQ(jwt.jwt.secret, "pem");
  EXPECT_TRUE(jwt.jwt.secret_base64);
  EXPECT_EQ(jwt.jwt.placement, JwtPlacement::Query);
  EXPECT_EQ(jwt.jwt.header_prefix, "Bearer");
  EXPECT_EQ(jwt.jwt.query_param, "tok");
  EXPECT_EQ(jwt.jwt.extra_headers, R"({"kid":1})");

  struct GrantCase {
    std::string grant;
    OAuth2GrantType type;
    bool pkce;
  };
  // Each grant text starts with a comma because it is added after the client id. No grant type at
  // all means authorization code with PKCE, whereas a plain "authorization_code" switches PKCE
  // off. Both "password_credentials" and "password" name the same grant.
  for (const auto& c : std::vector<GrantCase>{{"", OAuth2GrantType::AuthorizationCode, true},
                                              {R"(,"grant_type":"authorization_code")", OAuth2GrantType::AuthorizationCode, false},
                                              {R"(,"grant_type":"authorization_code_with_pkce")", OAuth2GrantType::AuthorizationCode, true},
                                              {R"(,"grant_type":"password_credentials")", OAuth2GrantType::Password, false},
                                              {R"(,"grant_type":"password")", OAuth2GrantType::Password, false},
                                              {R"(,"grant_type":"implicit")", OAuth2GrantType::Implicit, false},
                                              {R"(,"grant_type":"client_credentials")", OAuth2GrantType::ClientCredentials, false}}) {
    SCOPED_TRACE(c.grant);
    const AuthConfig o = read(R"({"type":"oauth2","oauth2":{"clientId":"c")" + c.grant + "}}");
    EXPECT_EQ(o.oauth2.grant_type, c.type);
    EXPECT_EQ(o.oauth2.use_pkce, c.pkce);
    EXPECT_EQ(o.oauth2.client_id, "c");
  }
  // Settings left out of the earlier cases, with values other than the defaults, so a setting that
  // is not read shows up as its default.
  const AuthConfig o = read(R"({"type":"oauth2","oauth2":{"challengeAlgorithm":"plain","client_authentication":"body",
      "headerPrefix":"Token","accessTokenUrl":"{{ t }}","authUrl":"a"}})");
  EXPECT_EQ(o.oauth2.pkce_method, PkceMethod::Plain);
  EXPECT_EQ(o.oauth2.client_auth, OAuth2ClientAuth::RequestBody);
  EXPECT_EQ(o.oauth2.header_prefix, "Token");
  EXPECT_EQ(o.oauth2.token_url, "{{t}}");
}

TEST(PostmanImport, RequestFormsAndScripts) {
  ImportNotes notes;
  // exec may be a list of lines, joined with newlines, or one string. The second test event has an
  // empty script and still replaces the first, and an event with another listen name is ignored.
  const std::string events =
      R"(,"event":[{"listen":"test","script":{"exec":["first"]}},{"listen":"prerequest","script":{"exec":["a","","b"]}},
       {"listen":"test","script":{"exec":""}},{"listen":"other","script":{"exec":"x"}}])";
  const auto full = read_request(R"({"method":"POST","url":"http://x"})", notes, events);
  EXPECT_EQ(full.pre_request_script, "a\n\nb");
  EXPECT_EQ(full.test_script, "");  // the later test event replaces the earlier one
  // A request may be just its URL. The same events are passed in again, but this short form does
  // not take them, so the script stays empty. "r" has no equals sign and still counts as a
  // parameter.
  const auto short_form = read_request(R"("http://x/{{ a }}?q=1&r")", notes, events);
  EXPECT_EQ(short_form.url, "http://x/{{a}}?q=1&r");
  EXPECT_EQ(short_form.params.size(), 2u);
  EXPECT_EQ(short_form.pre_request_script, "");
  EXPECT_EQ(short_form.auth.type, AuthType::Inherit);
  EXPECT_EQ(read_request(R"({"auth":{"type":"bearer","bearer":[{"key":"token","value":"t"}]}})", notes).auth.bearer.token,
            "t");
  // Called without the helper, which would name the item "R". A name of spaces counts as missing
  // and gets the default title.
  EXPECT_EQ(read_postman_request(read_json(R"({"name":"  ","request":{}})"), notes).name, "Untitled Request");
}

TEST(PostmanImport, WalkCountsScriptsAndKeepsFolderAuth) {
  const ParsedImport parsed = collection(R"({
    "info":{"name":"","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "auth":{"type":"inherit"},
    "event":[{"listen":"prerequest","script":{"exec":["pm.x();"]}}],
    "item":[
      {"name":"F1","auth":{"type":"inherit"},"event":[{"listen":"test","script":{"exec":" t "}}],
       "item":[{"name":"deep","item":[],"event":[{"listen":"test","script":{"exec":["  ",""]}}]}]},
      {"name":"F2","auth":{"type":"noauth"},"event":[{"listen":"x","script":{"exec":["y"]}}],"item":[
        {"name":"r1","request":"http://a"},{"name":"skipped"},7]},
      {"name":"req with item object","item":{},"request":{"url":"http://b"}}
    ],
    "variable":[{"key":"  ","value":"x"},{"key":"a","value":"{{ raw }}","disabled":true,"enabled":true},
      {"key":"s","value":"v","type":"secret","enabled":false,"description":{"content":"c"}},{"key":"n","value":1}]
  })");
  ASSERT_EQ(parsed.collections.size(), 1u);
  const Collection& c = parsed.collections[0];
  // A name that is an empty string is kept as it is; the default name is for documents without a
  // text name, as the next test shows.
  EXPECT_EQ(c.name, "");
  ASSERT_TRUE(c.root.auth);
  // The root keeps an explicit inherit as its auth, while the folder F1 with the same auth ends up
  // with none set.
  EXPECT_EQ(c.root.auth->type, AuthType::Inherit);
  ASSERT_EQ(c.root.folders.size(), 2u);
  EXPECT_FALSE(c.root.folders[0].auth);
  // An item list makes a folder even when it is empty.
  EXPECT_EQ(c.root.folders[0].folders.size(), 1u);
  EXPECT_EQ(c.root.folders[1].auth->type, AuthType::None);
  // An item with neither a request nor an item list is skipped, and so is the bare number 7.
  EXPECT_EQ(c.root.folders[1].requests.size(), 1u);
  // An item member that is an object and not a list does not make a folder, so this entry is read
  // as a request.
  ASSERT_EQ(c.root.requests.size(), 1u);
  EXPECT_EQ(c.root.requests[0].url, "http://b");
  // The three are those of the collection, F1 and F2. The script of "deep" holds only blank lines
  // and is not counted, but the one in F2 is, although its listen name is unknown.
  EXPECT_EQ(parsed.warnings,
            std::vector<std::string>{"3 collection / folder scripts were skipped: Corvanite runs scripts per request. "
                                     "Copy them into the requests that need them."});
  // A key of spaces drops the row. Values keep their template spaces here, and the number 1
  // becomes text. For "a", disabled wins over the enabled flag beside it, and for "s", enabled set
  // to false is enough to switch it off.
  const std::vector<Variable> variables{
      {"a", "{{ raw }}", false, false, ""}, {"s", "v", true, false, "c"}, {"n", "1", false, true, ""}};
  EXPECT_EQ(c.variables, variables);
}

TEST(PostmanImport, DocumentNamesAndSingularWarnings) {
  const ParsedImport parsed = collection(R"({"info":{"name":7},
    "item":[{"name":"F","event":[{"listen":"test","script":{"exec":"x"}}],"item":[
      {"name":"r","request":{"url":{"raw":"/u/:id","variable":[{"key":"id","value":"1"}]},
       "auth":{"type":"ntlm"}}}]}]})");
  ASSERT_EQ(parsed.collections.size(), 1u);
  // The name 7 is not text, so the fixed default is used, and not the "fallback" passed to the
  // dispatcher. The root folder gets the same name.
  EXPECT_EQ(parsed.collections[0].name, "Postman collection");
  EXPECT_EQ(parsed.collections[0].root.name, "Postman collection");
  // Without an auth member the root has no auth set, in contrast to an explicit inherit.
  EXPECT_FALSE(parsed.collections[0].root.auth);
  // The order is part of the check: warnings about single requests come first, then the script
  // total, then the path variable total.
  const std::vector<std::string> warnings{
      "r: ntlm auth is not supported; it was imported without auth.",
      "1 collection / folder script was skipped: Corvanite runs scripts per request. Copy them into the requests "
      "that need them.",
      "1 path variable (`:id`) became `{{id}}` or its value."};
  EXPECT_EQ(parsed.warnings, warnings);
  // Both outcomes in one URL: ":a" has no value and becomes a template, ":b" becomes 2. They are
  // counted together, which gives the plural wording.
  const ParsedImport two = collection(R"({"info":{},"item":[{"request":{"url":{"raw":"/:a/:b",
      "variable":[{"key":"a"},{"key":"b","value":"2"}]}}}]})");
  EXPECT_EQ(two.collections.at(0).root.requests.at(0).url, "/{{a}}/2");
  EXPECT_EQ(two.warnings, std::vector<std::string>{"2 path variables (`:id`) became `{{id}}` or their value."});
}

TEST(PostmanImport, Environments) {
  const ParsedImport parsed = collection(R"({"name":"Local","_postman_variable_scope":"environment","values":[
      {"key":"base","value":"http://localhost","enabled":true},{"key":"token","value":"t","type":"secret"},
      {"key":"","value":"dropped"}]})");
  // An environment file gives no collection, and the format tells the caller which kind was read.
  EXPECT_EQ(parsed.format, ImportFormat::PostmanEnvironment);
  EXPECT_TRUE(parsed.collections.empty());
  EXPECT_TRUE(parsed.warnings.empty());
  ASSERT_EQ(parsed.environments.size(), 1u);
  // A row without an enabled member is switched on, as for token, and the row with an empty key is
  // dropped.
  const std::vector<Variable> variables{{"base", "http://localhost", false, true, ""}, {"token", "t", true, true, ""}};
  // The file has no colour, so that field stays unset instead of getting a default.
  EXPECT_EQ(parsed.environments[0], (Environment{"Local", std::nullopt, variables}));
  // The globals scope is read as an environment too. A missing name stays empty here, where a
  // collection would get its default name.
  EXPECT_EQ(collection(R"({"_postman_variable_scope":"globals","values":[]})").environments.at(0).name, "");
}

}  // namespace
}  // namespace corvanite::transfer
