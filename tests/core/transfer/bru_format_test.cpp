// The `.bru` text format both ways: the files the writers produce, byte for byte, for the
// format's awkward cases; the parser's reading of blocks, rows, lists, auth and requests;
// and every request the writer can produce read back with the parser.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transfer/bruno/bru_parser.h"
#include "core/transfer/bruno/bru_writer.h"

namespace corvanite::transfer {
namespace {

// All rows share one id. That does no harm here, since the read-back compares only key, value and
// enabled.
KeyValueRow row(std::string key, std::string value, bool enabled = true) {
  return KeyValueRow{"kv", std::move(key), std::move(value), "", enabled};
}

// The method stays at the new tab's default, which the first golden case shows written as `get`.
RequestTabState http(std::string name, std::string url) {
  RequestTabState r = new_request_tab("t", std::move(name));
  r.url = std::move(url);
  return r;
}

TEST(BruWriter, RequestFilesMatchTheirGoldenText) {
  struct Case {
    std::string what;
    RequestTabState request;
    std::string expected;
  };
  std::vector<Case> cases;
  {
    RequestTabState r = http("List", "https://api.test/items");
    // A row must stay on one line, so each line break character becomes one space: "\r\n" gives
    // two ("a  b") and "\n" gives one ("c d"). The disabled header is kept, marked with `~`.
    r.headers = {row("X-Trace", "1", false), row("X-Split", "a\r\nb"), row("X-Lf", "c\nd")};
    // A query row with an empty key is dropped, yet its block is still written, empty.
    r.params = {row("", "lost")};
    r.body_mode = BodyMode::Raw;
    // Each body line is indented by two spaces, the blank one stays blank, and the final newline
    // adds no extra line before the closing brace.
    r.body = "{\n  \"a\": 1,\n\n  \"b\": 2\n}\n";
    cases.push_back({"rows, line breaks, JSON body", r, R"(meta {
  name: List
  type: http
  seq: 3
}

get {
  url: https://api.test/items
  body: json
  auth: inherit
}

params:query {
}

headers {
  ~X-Trace: 1
  X-Split: a  b
  X-Lf: c d
}

body:json {
  {
    "a": 1,

    "b": 2
  }
}
)"});
  }
  {
    RequestTabState r = http("Empty", "u");
    r.method = HttpMethod::Put;
    // The body mode decides that the block is written, even though the body is empty.
    r.body_mode = BodyMode::Raw;
    // The format's output has no JWT scheme here: it becomes a bearer with an empty token, and the
    // secret "s" appears nowhere in the file.
    r.auth.type = AuthType::Jwt;
    r.auth.jwt.secret = "s";
    cases.push_back({"empty JSON body, JWT as an empty bearer", r, R"(meta {
  name: Empty
  type: http
  seq: 3
}

put {
  url: u
  body: json
  auth: bearer
}

auth:bearer {
  token: 
}

body:json {
}
)"});
  }
  {
    RequestTabState r = http("Q", "https://g.test/graphql");
    // Neither method nor body mode is set. The protocol alone gives the `post` block, the graphql
    // type and the graphql body.
    r.protocol = RequestProtocol::Graphql;
    r.body = "{ me }";
    r.graphql_variables = "{\"a\":1}";
    r.test_script = "test('ok');\n";
    cases.push_back({"GraphQL protocol written as post", r, R"(meta {
  name: Q
  type: graphql
  seq: 3
}

post {
  url: https://g.test/graphql
  body: graphql
  auth: inherit
}

body:graphql {
  { me }
}

body:graphql:vars {
  {"a":1}
}

tests {
  test('ok');
}
)"});
  }
  {
    RequestTabState r = http("Upload", "u");
    r.method = HttpMethod::Post;
    r.body_mode = BodyMode::FormData;
    // Unlike query and url-encoded rows, a multipart row with an empty key is kept, as `: x`. The
    // file row is wrapped in `@file(...)` with its backslashes unescaped, and being disabled it
    // gets the `~`.
    r.form_data = {{"f1", "", "x", false, "", true}, {"f2", "pic", "C:\\data\\a.png", true, "", false}};
    r.auth.type = AuthType::ApiKey;
    // A cookie placement is written as `header`, so the file no longer tells the two apart.
    r.auth.api_key = {"sid", "v", ApiKeyLocation::Cookie};
    cases.push_back({"multipart with an empty key and a file, cookie key as header", r, R"(meta {
  name: Upload
  type: http
  seq: 3
}

post {
  url: u
  body: multipart-form
  auth: apikey
}

auth:apikey {
  key: sid
  value: v
  placement: header
}

body:multipart-form {
  : x
  ~pic: @file(C:\data\a.png)
}
)"});
  }
  {
    RequestTabState r = http("Form", "u");
    r.method = HttpMethod::Patch;
    r.body_mode = BodyMode::UrlEncoded;
    r.url_encoded = {row("", "gone"), row("a", "1")};
    r.auth.type = AuthType::OAuth2;
    // The OAuth2 fields left empty are written all the same, as a key with nothing after the
    // colon.
    r.auth.oauth2.grant_type = OAuth2GrantType::ClientCredentials;
    r.auth.oauth2.token_url = "https://t.test/token";
    r.auth.oauth2.pkce_method = PkceMethod::Plain;
    // A script of whitespace alone counts as no script, so no block is written for it.
    r.pre_request_script = "  \n";
    cases.push_back({"url-encoded without empty keys, plain PKCE off, blank script left out", r, R"(meta {
  name: Form
  type: http
  seq: 3
}

patch {
  url: u
  body: form-urlencoded
  auth: oauth2
}

auth:oauth2 {
  grant_type: client_credentials
  callback_url: 
  authorization_url: 
  access_token_url: https://t.test/token
  client_id: 
  client_secret: 
  scope: 
  username: 
  password: 
  pkce: false
}

body:form-urlencoded {
  a: 1
}
)"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_bru_request(c.request, 3), c.expected);
  }
}

TEST(BruWriter, FolderTreeNamesSeqAndSkips) {
  Folder root;
  RequestTabState socket = http("Live", "ws://x");
  socket.protocol = RequestProtocol::Websocket;
  // The names are chosen to clash: "login" differs from "Login" only in case and becomes "login
  // 2", while "Folder" would collide with the folder's own folder.bru and becomes "Folder 2". The
  // WebSocket request has no file and is counted as skipped.
  root.requests = {http("Login", "a"), socket, http("login", "b"), http("Folder", "c")};
  // The name "bruno" is treated as taken at the root, so the directory becomes "bruno 2"; the meta
  // block keeps the real name.
  Folder plain{"bruno", std::nullopt, std::nullopt, {}, {http("Inside", "d")}};
  // A default auth writes the same as no auth at all, a meta block only. An explicit None must be
  // written, as `mode: none`.
  Folder open{"Open", AuthConfig{}, std::nullopt, {}, {}};
  AuthConfig none;
  none.type = AuthType::None;
  Folder closed{"Closed", none, std::nullopt, {}, {}};
  root.folders = {plain, open, closed};

  std::vector<ExportFile> files;
  BruTreeNotes notes;
  write_bru_folder_tree(root, "C/", files, notes);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"C/Login.bru", "C/login 2.bru", "C/Folder 2.bru", "C/bruno 2/folder.bru",
                                             "C/bruno 2/Inside.bru", "C/Open/folder.bru", "C/Closed/folder.bru"}));
  EXPECT_EQ(notes.skipped, 1u);
  // The skipped socket uses up no number: Login is 1 and login is 2. Folders count separately from
  // requests, starting at 1 again.
  EXPECT_NE(files[1].content.find("  seq: 2\n"), std::string::npos);
  EXPECT_EQ(files[3].content, "meta {\n  name: bruno\n  seq: 1\n}\n");
  EXPECT_EQ(files[5].content, "meta {\n  name: Open\n  seq: 2\n}\n");
  EXPECT_EQ(files[6].content, "meta {\n  name: Closed\n  seq: 3\n}\n\nauth {\n  mode: none\n}\n");
  for (const auto& f : files) {
    // Exactly one newline follows the last closing brace, whichever blocks came before it.
    EXPECT_TRUE(f.content.ends_with("}\n") && !f.content.ends_with("\n\n")) << f.name;
  }
}

TEST(BruParser, BlocksAndRows) {
  // A header may lack the space before its brace but must start in the first column, so ` ignored
  // {` opens nothing. Only a brace in the first column closes a block, trailing spaces allowed.
  const auto blocks = split_bru_blocks(
      "meta{\n  name: a\n}\n"
      " ignored {\n  x: 1\n}\n"
      "body:json {\n  }\n}   \n"
      "body:text {\n }\n}\n"
      "headers {\n  ~Accept: a\n  ~ Spaced: b\n  no colon\n  url: http://h:8080/p\n}\n"
      "vars:secret [\n  token,\n  ~old\n]\n"
      "tail {\n  open");
  // Seven headers are in the text and six blocks come out, since the indented one is passed over.
  ASSERT_EQ(blocks.size(), 6u);
  // Lines come back without their block indentation.
  EXPECT_EQ(blocks[0], (BruBlock{"meta", {"name: a"}}));
  // The indented brace is content, which is what lets a JSON body contain closing braces of its
  // own.
  EXPECT_EQ(blocks[1], (BruBlock{"body:json", {"}"}}));
  EXPECT_EQ(blocks[2], (BruBlock{"body:text", {"}"}}));
  // A row splits at its first colon, so the URL keeps its later ones. A line without a colon is
  // dropped, and the space after a `~` stays part of the key.
  EXPECT_EQ(bru_dict_rows(blocks[3].lines),
            (std::vector<BruRow>{{"Accept", "a", false}, {" Spaced", "b", false}, {"url", "http://h:8080/p", true}}));
  // List items lose their trailing comma but keep the `~`; telling disabled items apart is left to
  // the caller.
  EXPECT_EQ(bru_list_items(blocks[4].lines), (std::vector<std::string>{"token", "~old"}));
  // A block still open at the end of the text is returned with the lines it has.
  EXPECT_EQ(blocks[5], (BruBlock{"tail", {"open"}}));
}

TEST(BruParser, SeqForms) {
  struct Case {
    std::string text;
    double seq;
  };
  // Only finite decimal numbers count. NaN, infinity, hexadecimal and 1e999, which overflows a
  // double, all give the missing value. That value is compared with ==, so it cannot itself be
  // NaN.
  const Case cases[] = {{"3", 3}, {"3.5", 3.5}, {"-2", -2}, {"+1e2", 100}, {".5", 0.5}, {"x", kMissingBruSeq},
                        {"NaN", kMissingBruSeq}, {"inf", kMissingBruSeq}, {"1e999", kMissingBruSeq}, {"", kMissingBruSeq},
                        {"0x10", kMissingBruSeq}};
  for (const auto& c : cases) EXPECT_EQ(parse_bru_seq(c.text), c.seq) << c.text;
}

TEST(BruParser, RequestEdgeCases) {
  struct Case {
    std::string what;
    std::string text;
    std::function<void(const RequestTabState&, const ImportNotes&)> check;
  };
  // A null check means that the text must be refused as a request. In the path cases, `:id` must
  // not replace the start of `:idx`, and a variable with an empty value turns into a `{{idx}}`
  // placeholder rather than an empty segment.
  const Case cases[] = {
      {"upper-case method block is no method", "GET {\n  url: x\n}\n", nullptr},
      {"capitalised auth word", "get {\n  url: x\n  auth: Bearer\n}\n",
       [](const RequestTabState& r, const ImportNotes& n) {
         // Auth words are case-sensitive. The text has no meta block, so the warning carries the
         // fallback name given to the parser.
         EXPECT_EQ(r.auth.type, AuthType::None);
         EXPECT_EQ(n.warnings, std::vector<std::string>{
                                   "fallback: Bearer auth is not supported; it was imported without auth."});
       }},
      {"pkce in capitals, bare query placement",
       "get {\n  auth: oauth2\n}\nauth:oauth2 {\n  pkce: TRUE\n}\n",
       [](const RequestTabState& r, const ImportNotes&) { EXPECT_FALSE(r.auth.oauth2.use_pkce); }},
      {"apikey placement query is a header", "get {\n  auth: apikey\n}\nauth:apikey {\n  placement: query\n}\n",
       [](const RequestTabState& r, const ImportNotes&) { EXPECT_EQ(r.auth.api_key.location, ApiKeyLocation::Header); }},
      {"empty json block leaves the body alone", "post {\n  body: json\n}\nbody:json {\n}\n",
       [](const RequestTabState& r, const ImportNotes&) {
         // The method comes from the block's name. The empty JSON block does not switch the body
         // to Raw, even though `body: json` announces one.
         EXPECT_EQ(r.method, HttpMethod::Post);
         EXPECT_EQ(r.body_mode, BodyMode::None);
       }},
      {"file fields", "post {\n  body: multipart-form\n}\nbody:multipart-form {\n  a: @file()\n  b: @file(x\n}\n",
       [](const RequestTabState& r, const ImportNotes&) {
         // `@file()` is a file row with no path chosen yet, while `@file(x` lacks its closing
         // parenthesis and stays plain text.
         ASSERT_EQ(r.form_data.size(), 2u);
         EXPECT_TRUE(r.form_data[0].is_file);
         EXPECT_EQ(r.form_data[0].value, "");
         EXPECT_FALSE(r.form_data[1].is_file);
         EXPECT_EQ(r.form_data[1].value, "@file(x");
       }},
      {"path variables", "get {\n  url: /users/:id/posts/:idx\n}\nparams:path {\n  id: 7\n  idx: \n}\n",
       [](const RequestTabState& r, const ImportNotes&) { EXPECT_EQ(r.url, "/users/7/posts/{{idx}}"); }},
      {"path variable that is not a whole segment", "get {\n  url: /users/:idx\n}\nparams:path {\n  id: 7\n}\n",
       [](const RequestTabState& r, const ImportNotes&) { EXPECT_EQ(r.url, "/users/:idx"); }},
      {"query from the URL without a params block", "get {\n  url: http://h/p?a=1&b\n}\n",
       [](const RequestTabState& r, const ImportNotes&) {
         // `a=1&b` gives two rows: a query part without `=` still counts, as a key.
         ASSERT_EQ(r.params.size(), 2u);
         EXPECT_EQ(r.params[1].key, "b");
       }},
      {"post-response and tests joined",
       "meta {\n  name:  Named \n}\nget {\n}\nscript:post-response {\n  a()\n}\ntests {\n  b()\n}\n",
       [](const RequestTabState& r, const ImportNotes& n) {
         EXPECT_EQ(r.name, "Named");
         // Both blocks go into the one test script, post-response first, with a blank line between
         // them.
         EXPECT_EQ(r.test_script, "a()\n\nb()");
         // The count is of requests with scripts, not of blocks: two blocks here add 1.
         EXPECT_EQ(n.script_count, 1u);
       }},
      {"meta type graphql", "meta {\n  type: graphql\n}\nget {\n  body: none\n}\nbody:graphql {\n  { {{ q }} }\n}\n",
       [](const RequestTabState& r, const ImportNotes&) {
         // The meta type overrides `body: none` but leaves the method at GET.
         EXPECT_EQ(r.method, HttpMethod::Get);
         EXPECT_EQ(r.body_mode, BodyMode::Graphql);
         // Spaces inside a placeholder are removed, `{{ q }}` to `{{q}}`, while the query's own
         // braces and spaces stay.
         EXPECT_EQ(r.body, "{ {{q}} }");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportNotes notes;
    const auto parsed = parse_bru_request(c.text, "fallback", notes);
    ASSERT_EQ(parsed.has_value(), c.check != nullptr);
    if (parsed) c.check(parsed->second, notes);
  }
}

//! The auth with only its active scheme's section: what a `.bru` file carries.
AuthConfig active_section(const AuthConfig& auth) {
  // Starts from defaults, because the parser leaves the sections of inactive schemes at theirs and
  // the whole AuthConfig is compared.
  AuthConfig out;
  out.type = auth.type;
  switch (auth.type) {
    case AuthType::Basic: out.basic = auth.basic; break;
    case AuthType::Bearer: out.bearer = auth.bearer; break;
    case AuthType::ApiKey: out.api_key = auth.api_key; break;
    case AuthType::Digest: out.digest = auth.digest; break;
    case AuthType::AwsSigV4: out.aws = auth.aws; break;
    case AuthType::OAuth2: out.oauth2 = auth.oauth2; break;
    default: break;
  }
  return out;
}

// Everything the writer produces comes back from the parser as the same request, except
// what the format cannot hold.
TEST(BruFormat, WrittenRequestsReadBack) {
  const auto same_rows = [](const std::vector<KeyValueRow>& a, const std::vector<KeyValueRow>& b) {
    // An ASSERT in a lambda leaves only the lambda, so after a count mismatch the test goes on to
    // its other comparisons.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].key, b[i].key);
      EXPECT_EQ(a[i].value, b[i].value);
      EXPECT_EQ(a[i].enabled, b[i].enabled);
    }
  };
  std::vector<RequestTabState> requests;
  {
    RequestTabState r = http("Rows", "https://h.test/a?x=1");
    r.method = HttpMethod::Delete;
    // `x` is both in the URL and in the rows. It must come back once, so the URL's query must not
    // be added to a params block that is present.
    r.params = {row("x", "1"), row("y", "{{v}}", false)};
    r.headers = {row("A", "b:c"), row("D", "e", false)};
    r.body_mode = BodyMode::Raw;
    r.raw_language = RawBodyLanguage::Xml;
    // The body has a line with an indented brace and the script below ends with one in the first
    // column. The writer's indentation keeps either from closing its block early.
    r.body = "<a>\n  }\n</a>";
    r.auth.type = AuthType::Basic;
    r.auth.basic = {"u", "{{p}}"};
    r.pre_request_script = "bru.setVar('a', 1);\n\nif (x) {\n}";
    requests.push_back(r);
  }
  for (AuthType type : {AuthType::Bearer, AuthType::Digest, AuthType::AwsSigV4, AuthType::OAuth2, AuthType::ApiKey,
                        AuthType::None}) {
    RequestTabState r = http("Auth", "u");
    r.method = HttpMethod::Options;
    r.auth.type = type;
    // Every scheme's section is filled whatever the type, so a writer that took values from the
    // wrong section, or wrote more than the active one, would show.
    r.auth.bearer.token = "t";
    r.auth.digest = {"du", "dp"};
    r.auth.aws = {"ak", "sk", "st", "eu-west-1", "s3"};
    r.auth.oauth2.grant_type = OAuth2GrantType::Password;
    r.auth.oauth2.auth_url = "https://a";
    r.auth.oauth2.client_id = "cid";
    r.auth.oauth2.scope = "read write";
    // The query placement must survive, though the parser reads the bare word `query` as a header:
    // the writer has to use the format's own word for it.
    r.auth.api_key = {"k", "v", ApiKeyLocation::Query};
    requests.push_back(r);
  }
  {
    RequestTabState r = http("Graph", "g");
    r.method = HttpMethod::Post;
    r.body_mode = BodyMode::Graphql;
    r.body = "query { a }";
    requests.push_back(r);
    // The same request is reused with another mode, so its old body text stays in it; that is why
    // the body is compared only for Raw and GraphQL.
    r.body_mode = BodyMode::UrlEncoded;
    r.url_encoded = {row("a", "1"), row("b", "2", false)};
    requests.push_back(r);
    r.body_mode = BodyMode::FormData;
    // A multipart file carries no url-encoded rows, so any left here would fail the comparison
    // below.
    r.url_encoded.clear();
    r.form_data = {{"f", "k", "v", false, "", true}, {"g", "file", "/tmp/x y", true, "", false}};
    requests.push_back(r);
  }
  for (const auto& written : requests) {
    SCOPED_TRACE(written.name + " " + std::string(kAuthTypeNames[static_cast<int>(written.auth.type)]));
    ImportNotes notes;
    // The sequence number travels in the text and comes back as the pair's first member. The
    // fallback name "x" must not replace the written one.
    const auto read = parse_bru_request(write_bru_request(written, 4), "x", notes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, 4);
    const RequestTabState& r = read->second;
    EXPECT_EQ(r.name, written.name);
    EXPECT_EQ(r.method, written.method);
    EXPECT_EQ(r.url, written.url);
    same_rows(r.params, written.params);
    same_rows(r.headers, written.headers);
    EXPECT_EQ(r.body_mode, written.body_mode);
    if (written.body_mode == BodyMode::Raw || written.body_mode == BodyMode::Graphql) {
      EXPECT_EQ(r.body, written.body);
      EXPECT_EQ(r.raw_language, written.raw_language);
    }
    same_rows(r.url_encoded, written.url_encoded);
    ASSERT_EQ(r.form_data.size(), written.form_data.size());
    for (std::size_t i = 0; i < r.form_data.size(); ++i) {
      EXPECT_EQ(r.form_data[i].key, written.form_data[i].key);
      EXPECT_EQ(r.form_data[i].value, written.form_data[i].value);
      EXPECT_EQ(r.form_data[i].is_file, written.form_data[i].is_file);
      EXPECT_EQ(r.form_data[i].enabled, written.form_data[i].enabled);
    }
    EXPECT_EQ(r.auth, active_section(written.auth));
    EXPECT_EQ(r.pre_request_script, written.pre_request_script);
    // A request the format can hold must be read back without a single warning.
    EXPECT_EQ(notes.warnings, std::vector<std::string>{});
  }
}

TEST(BruFormat, LossyFieldsReadBackAsDocumented) {
  RequestTabState g = http("G", "g");
  g.protocol = RequestProtocol::Graphql;
  g.body = "{ a }";
  g.auth.type = AuthType::Jwt;
  ImportNotes notes;
  const RequestTabState back = parse_bru_request(write_bru_request(g, 1), "x", notes)->second;
  // The protocol is not restored: GraphQL comes back as an HTTP request with a GraphQL body, and
  // JWT as a bearer without a token.
  EXPECT_EQ(back.protocol, RequestProtocol::Http);
  EXPECT_EQ(back.method, HttpMethod::Post);
  EXPECT_EQ(back.body_mode, BodyMode::Graphql);
  EXPECT_EQ(back.auth.type, AuthType::Bearer);
  EXPECT_EQ(back.auth.bearer.token, "");

  RequestTabState b = http("B", "b");
  // A binary body's path is not carried over, so the request returns with no body at all.
  b.body_mode = BodyMode::Binary;
  b.body = "/tmp/file.bin";
  EXPECT_EQ(parse_bru_request(write_bru_request(b, 1), "x", notes)->second.body_mode, BodyMode::None);
  b.body_mode = BodyMode::Raw;
  // YAML comes back as plain text, and the body loses its final line break, here "\r\n".
  b.raw_language = RawBodyLanguage::Yaml;
  b.body = "a: 1\r\n";
  const RequestTabState yaml = parse_bru_request(write_bru_request(b, 1), "x", notes)->second;
  EXPECT_EQ(yaml.raw_language, RawBodyLanguage::Text);
  EXPECT_EQ(yaml.body, "a: 1");
}

}  // namespace
}  // namespace corvanite::transfer
