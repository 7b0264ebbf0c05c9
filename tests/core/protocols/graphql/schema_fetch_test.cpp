// Loading schemas: introspection through the real request pipeline against loopback peers
// (the built-in test server, a python3 stand-in answering from files, a graphql-js server),
// SDL files, and the schema cache that validation and completion read.

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/models/exec_scope.h"
#include "core/http/recent_executions.h"
#include "core/http/send_request.h"
#include "core/protocols/graphql/complete/graphql_complete.h"
#include "core/protocols/graphql/document/graphql_document.h"
#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/graphql/schema_fetch.h"
#include "core/protocols/graphql/validate/graphql_validate.h"
#include "core/protocols/live/graphql_schema_cache.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/secret_vault.h"
#include "core/storage/settings.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/protocols/graphql/graphql_oracle.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_server.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::PeerProcess;
using corvanite::testing::TempDir;
using namespace corvanite::testing_graphql;

// `hero` has to stay the first field of Query, since the cache test expects it as the first
// completion. Of the built-in scalars the text names just ID and String, which the graphql-js
// server test relies on.
constexpr std::string_view kStarWarsSdl = R"(type Query {
  hero(episode: Episode): Character
  human(id: ID!): Human
}
enum Episode { NEWHOPE EMPIRE JEDI }
interface Character { id: ID! name: String }
type Human implements Character { id: ID! name: String homePlanet: String }
type Droid implements Character { id: ID! name: String primaryFunction: String }
)";

//! Waits (at most 10 s) for a peer to write the port it listens on.
std::uint16_t wait_for_peer_port(const fs::path& file) {
  return corvanite::testing::wait_for_port_file(file, std::chrono::seconds(10));
}

// Trailing line feeds and spaces are cut so that the result can be compared with std::to_string:
// jq prints "37" and a line feed, this returns "37". Filter and path stand in single quotes and
// must not contain one.
std::string jq(const std::string& filter, const fs::path& file) {
  std::string out = run_command("jq '" + filter + "' '" + file.string() + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Gives a test an engine with the test server registered, builders for the two kinds of GraphQL
// tab, and a python3 peer that answers from files. A test writes its answers with answer() or
// write(), calls start_file_peer(), and then fetches from the port it got.
class SchemaFetch : public corvanite::testing::EngineFixture {
 protected:
  SchemaFetch() { engine.servers->add(new_debug_server_slot(engine.runtime, 0)); }
  // This body runs before the members and the base class are destroyed, so the engine is still
  // there to look the server up in. It runs for tests that never used the server as well.
  ~SchemaFetch() override { stop_debug_server(*local_server(engine, kTestServerId)); }

  Result<GraphqlSchemaInfo> fetch(RequestTabState tab) {
    return corvanite::testing::run_sync(*engine.runtime, fetch_graphql_schema(std::move(tab), engine));
  }
  static RequestTabState graphql_tab(std::string url) {
    RequestTabState tab = new_request_tab("tab-g", "GraphQL");
    tab.protocol = RequestProtocol::Graphql;
    tab.url = std::move(url);
    // kStarWarsSdl has no field `own`, so a graphql-js server would answer this body with an
    // error. A load that succeeds against it must have sent the introspection query instead.
    tab.body = "query Mine { own }";
    return tab;
  }
  // The path goes in exactly as given, with any surrounding spaces, so that tests can check how
  // the load trims it.
  static RequestTabState sdl_tab(const std::string& path) {
    RequestTabState tab = graphql_tab("");
    tab.graphql.schema_source = GraphqlSchemaSource::SdlFile;
    tab.graphql.schema_file = path;
    return tab;
  }
  // The file is closed when the statement ends, so a peer or a load that opens it next finds the
  // whole text.
  void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

  //! A python3 peer answering POST /NAME from the files NAME.status, NAME.type, NAME.body.
  std::uint16_t start_file_peer() {
    const fs::path script = fs::path(CORVANITE_SOURCE_DIR) / "tests/core/protocols/graphql/introspection_peer.py";
    peer_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/bin/python3", script.string(), (dir / "port").string(), peers_.path().string()},
        (dir / "peer.log").string());
    // Callers check the port against 0 before they build a URL from it.
    return wait_for_peer_port(dir / "port");
  }
  // The three files share the name that a request then uses as its path: answer("bad", ...) is
  // fetched from /bad.
  void answer(const std::string& name, const std::string& status, const std::string& type, std::string_view body) {
    write(peers_ / (name + ".status"), status);
    write(peers_ / (name + ".type"), type);
    write(peers_ / (name + ".body"), body);
  }

  TempDir peers_;
  // Declared after peers_ and therefore destroyed before it, so the process handle goes before the
  // directory the peer answers from.
  std::unique_ptr<PeerProcess> peer_;
};

TEST(IntrospectionQuery, IsTheFixedTextOf910Bytes) {
  EXPECT_EQ(kIntrospectionQuery.size(), 910u);
  EXPECT_TRUE(kIntrospectionQuery.starts_with("query IntrospectionQuery {\n  __schema {\n    queryType { name }\n"));
  EXPECT_NE(kIntrospectionQuery.find("\n\nfragment FullType on __Type {\n  kind\n  name\n  description\n"
                                     "  fields(includeDeprecated: true) {\n    name\n"),
            std::string_view::npos);
  EXPECT_NE(kIntrospectionQuery.find("\n  enumValues(includeDeprecated: true) { name description isDeprecated "
                                     "deprecationReason }\n  possibleTypes { ...TypeRef }\n}\n\n"),
            std::string_view::npos);
  EXPECT_NE(kIntrospectionQuery.find("fragment InputValue on __InputValue {\n  name\n  description\n"
                                     "  type { ...TypeRef }\n  defaultValue\n}\n\n"),
            std::string_view::npos);
  // Eight levels of type reference: ofType seven times on the last line, no line feed after.
  const std::string_view last = kIntrospectionQuery.substr(kIntrospectionQuery.rfind("\n  ofType") + 3);
  std::size_t levels = 0;
  // ++at moves one byte past the start of a match, so the next search finds the following ofType
  // and not the same one again.
  for (std::size_t at = 0; (at = last.find("ofType { kind name", at)) != std::string_view::npos; ++at) ++levels;
  EXPECT_EQ(levels, 7u);
  EXPECT_TRUE(kIntrospectionQuery.ends_with("ofType { kind name } } } } } } }\n}"));

  // One operation and three fragments to our parser; graphql-js finds it valid against a
  // real schema.
  auto document = parse_graphql_document(kIntrospectionQuery);
  ASSERT_TRUE(document) << document.error().message;
  ASSERT_EQ(list_graphql_operations(*document).size(), 1u);
  // The checks above need neither node nor the corpus and have already run; the skip covers just
  // the comparison with graphql-js.
  if (!oracle_present() || !corpus_present()) GTEST_SKIP() << "graphql-js or the corpus is missing";
  const fs::path swapi = corpus_dir() / "graphql/introspection/graphql-voyager__swapi_introspection.json";
  // The inner braces around the one string make a JSON array of one document. The answer holds a
  // list of errors per document, so [[]] means one document without errors.
  const auto errors = run_oracle(
      "validate", nlohmann::json{{"introspection", swapi.string()}, {"documents", {std::string(kIntrospectionQuery)}}}.dump());
  EXPECT_EQ(errors, nlohmann::json::parse("[[]]"));
}

TEST(BodySnippet, First300BytesTrimmedWithLineFeedsAsSpaces) {
  struct Case {
    std::string body, snippet;
  };
  // The cut comes before the trimming: the first 300 bytes are two spaces and 298 times "a", and
  // with the spaces gone 298 characters are left before the ellipsis. Trimming first would have
  // let "bc" in.
  const std::string long_body = "  " + std::string(298, 'a') + "bcd";
  // Line feeds become spaces while a carriage return inside the text stays, so "a\r\nb" gives "a\r
  // b". In the last case byte 300 is the first half of a two-byte character; the stray half turns
  // into U+FFFD, the bytes EF BF BD.
  for (const Case& c : {Case{"", ""}, Case{"  <h1>Bad\nGateway</h1>\r\n ", "<h1>Bad Gateway</h1>"},
                        Case{"a\r\nb", "a\r b"}, Case{long_body, std::string(298, 'a') + "…"},
                        Case{std::string(299, 'x') + "\xC3\xA9", std::string(299, 'x') + "\xEF\xBF\xBD…"}}) {
    EXPECT_EQ(body_snippet(c.body), c.snippet) << c.body;
  }
}

TEST_F(SchemaFetch, TheDemoThroughTheAliasStartsTheTestServer) {
  auto info = fetch(graphql_tab("corvanite://debug/graphql"));
  // Read after the load, because it is the load through the alias that has to bring the server up.
  const std::uint16_t port = debug_server_port(*local_server(engine, kTestServerId));
  ASSERT_TRUE(debug_server_status(*local_server(engine, kTestServerId)).running);
  if (!info && info.error().message.starts_with("Introspection failed: HTTP 501")) {
    GTEST_SKIP() << "the test server's demo GraphQL API answers 501 (not built in this tree): "
                 << info.error().message;
  }
  ASSERT_TRUE(info) << info.error().message;
  // Key and source carry the real loopback URL, not the alias that was typed into the tab.
  const std::string url = fmt::format("http://127.0.0.1:{}/__debug/graphql", port);
  EXPECT_EQ(info->key, "introspection|" + url);
  EXPECT_EQ(info->source, "Introspection of " + url);
  // The editor completes against it: the query type's fields, then the meta fields.
  ASSERT_TRUE(info->schema.query_type);
  // The cursor offset 2 is the end of "{ ", where a field of the query type is expected.
  auto completions = graphql_complete(info->key, "{ ", 2, *engine.graphql_schemas);
  ASSERT_TRUE(completions) << completions.error().message;
  std::vector<std::string> labels, expected;
  for (const auto& item : completions->items) labels.push_back(item.label);
  for (const auto& type : info->schema.types) {
    if (type.name != *info->schema.query_type) continue;
    for (const auto& field : type.fields) expected.push_back(field.name);
    break;
  }
  for (const char* meta : {"__typename", "__schema", "__type"}) expected.emplace_back(meta);
  // Compares vectors and not sets, so the order counts too: schema order first, then the three
  // meta fields.
  EXPECT_EQ(labels, expected);
  // The types graphql-js reads from the same answer, printed as SDL and read back.
  const std::string answer = run_command(fmt::format(
      "curl -s -X POST -H 'Content-Type: application/json' --data-binary @- '{}' <<'EOF'\n{}\nEOF",
      url, nlohmann::json{{"query", std::string(kIntrospectionQuery)}}.dump()));
  // Returns without a skip, since what was checked up to here is a full result without graphql-js.
  if (!oracle_present()) return;
  auto oracle = build_schema_from_sdl(run_oracle("client-sdl", answer).get<std::string>());
  ASSERT_TRUE(oracle) << oracle.error().message;
  std::set<std::string> ours, theirs;
  for (const auto& type : info->schema.types) ours.insert(type.name);
  for (const auto& type : oracle->types) theirs.insert(type.name);
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(info->schema.query_type, oracle->query_type);
}

TEST_F(SchemaFetch, CorpusAnswersCountTypesAndFieldsLikeJq) {
  if (!corpus_present()) GTEST_SKIP() << "the corpus is missing";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus_dir() / "graphql/introspection")) files.push_back(entry.path());
  // Directory order is unspecified; sorting gives a file the same number, and so the same URL
  // path, in each run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (std::size_t i = 0; i < files.size(); ++i) {
    write(peers_ / (std::to_string(i) + ".status"), "200 OK");
    write(peers_ / (std::to_string(i) + ".type"), "application/json");
    // A link spares copying the answers, which the peer then reads from the corpus itself.
    fs::create_symlink(files[i], peers_ / (std::to_string(i) + ".body"));
  }
  const std::uint16_t port = start_file_peer();
  ASSERT_NE(port, 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    auto info = fetch(graphql_tab(fmt::format("http://127.0.0.1:{}/{}", port, i)));
    ASSERT_TRUE(info) << info.error().message;
    // Both sides are compared as text, which works because jq() has cut the line feed. Types whose
    // names start with "__" are not counted.
    EXPECT_EQ(std::to_string(info->type_count),
              jq(R"([.data.__schema.types[] | select(.name | startswith("__") | not)] | length)", files[i]));
    // `fields` or `inputFields` may be null, and "// []" makes that an empty list: an object type
    // with three fields adds 3 + 0.
    EXPECT_EQ(std::to_string(info->field_count),
              jq("[.data.__schema.types[] | ((.fields // []) | length) + ((.inputFields // []) | length)] | add",
                 files[i]));
    EXPECT_EQ(info->key, fmt::format("introspection|http://127.0.0.1:{}/{}", port, i));
  }
}

TEST_F(SchemaFetch, ErrorAnswersGiveTheirTexts) {
  const std::string long_json = nlohmann::json{{"message", std::string(400, 'm')}}.dump();
  // Parsing and dumping again takes out the line break and indentation of the raw string.
  const std::string schema_json = nlohmann::json::parse(R"({"data":{"__schema":{"queryType":{"name":"Query"},
      "types":[{"kind":"OBJECT","name":"Query","fields":[{"name":"a","args":[],"type":{"kind":"SCALAR","name":"String"}}]}]}}})")
                                      .dump();
  answer("bad", "400 Bad Request", "application/json", R"({"errors":[{"message":"a"},{"message":"b"}]})");
  answer("missing", "404 Not Found", "application/json", long_json);
  answer("gateway", "502 Bad Gateway", "text/html", "<html>\n<body>Bad gateway</body>\n</html>\n");
  answer("failing", "500 Internal Server Error", "application/json", schema_json);
  answer("off", "200 OK", "application/json",
         R"({"data":{"__schema":null},"errors":[{"message":"a"},{"message":"b"}]})");
  answer("empty", "503 Service Unavailable", "text/plain", "");
  const std::uint16_t port = start_file_peer();
  ASSERT_NE(port, 0);
  const std::string base = fmt::format("http://127.0.0.1:{}/", port);
  struct Case {
    std::string name;
    CoreErrorKind kind;
    std::string message;
  };
  // The body decides the form of the message. GraphQL errors are joined with "; ", other JSON is
  // quoted up to 300 bytes, and a body that is not JSON is reported with the URL and a snippet.
  // With an empty body the colon and snippet fall away. A 200 answer with errors and no schema is
  // InvalidConfig, not NetworkError.
  const Case cases[] = {
      {"bad", CoreErrorKind::NetworkError, "Introspection failed: HTTP 400 Bad Request: a; b"},
      {"missing", CoreErrorKind::NetworkError,
       "Introspection failed: HTTP 404 Not Found: " + long_json.substr(0, 300) + "…"},
      {"gateway", CoreErrorKind::NetworkError,
       "Introspection failed: " + base + "gateway answered HTTP 502 Bad Gateway without a GraphQL JSON body: "
       "<html> <body>Bad gateway</body> </html>"},
      {"off", CoreErrorKind::InvalidConfig,
       "The server answered the introspection query with errors: a; b. If introspection is turned off, load an SDL "
       "file instead (Settings → Schema)."},
      {"empty", CoreErrorKind::NetworkError,
       "Introspection failed: " + base + "empty answered HTTP 503 Service Unavailable without a GraphQL JSON body"},
  };
  for (const Case& c : cases) {
    auto info = fetch(graphql_tab(base + c.name));
    ASSERT_FALSE(info) << c.name;
    EXPECT_EQ(info.error().kind, c.kind) << c.name;
    EXPECT_EQ(info.error().message, c.message) << c.name;
  }
  // Has to stand before the next load, which is the first in this test to put a schema into the
  // cache.
  EXPECT_TRUE(engine.graphql_schemas->keys().empty());
  // A 500 that carries a schema loads.
  auto loaded = fetch(graphql_tab(base + "failing"));
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The answer lists Query alone. String appears as the type of a field but not in the list, and
  // is not counted.
  EXPECT_EQ(loaded->type_count, 1u);
  EXPECT_EQ(engine.graphql_schemas->keys(), std::vector<std::string>{"introspection|" + base + "failing"});
}

// The answer is read from the execution result itself: sends that run meanwhile and push
// it out of the engine's sixteen recent executions cannot turn a good answer into "without
// a GraphQL JSON body".
TEST_F(SchemaFetch, ConcurrentSendsDoNotLoseTheAnswer) {
  if (!corpus_present()) GTEST_SKIP() << "the corpus is missing";
  fs::create_symlink(corpus_dir() / "graphql/introspection/graphql-voyager__yelp_introspection.json",
                     peers_ / "yelp.body");
  write(peers_ / "yelp.status", "200 OK");
  write(peers_ / "yelp.type", "application/json");
  const std::uint16_t port = start_file_peer();
  ASSERT_NE(port, 0);
  // Started by hand here, because the sends below use its plain URL and not the alias that would
  // bring it up.
  const std::uint16_t debug_port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  RequestTabState other = new_request_tab("tab-load", "Load");
  other.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", debug_port);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::future<Result<GraphqlSchemaInfo>>> fetches;
    std::vector<std::future<Result<HttpExecutionResult>>> sends;
    // Three loads of one tab at once: each finishes with its own result.
    for (int i = 0; i < 3; ++i) {
      // The three loads share the tab id "tab-g" and the URL, so they also show that loads of the
      // same tab do not cancel one another.
      fetches.push_back(corvanite::testing::start(
          *engine.runtime, fetch_graphql_schema(graphql_tab(fmt::format("http://127.0.0.1:{}/yelp", port)), engine)));
    }
    // Twice as many sends as executions are kept, so they can push out an entry left by a load.
    // The ids differ, which makes each send a tab of its own.
    for (int i = 0; i < 2 * static_cast<int>(kRecentExecutionsKept); ++i) {
      RequestTabState send = other;
      send.id = fmt::format("tab-load-{}", i);
      sends.push_back(corvanite::testing::start(
          *engine.runtime, engine_execute(*engine.runtime, engine.http, default_exec_scope(), std::move(send), "")));
    }
    // The sends are waited for first, so by the time the loads are looked at the whole burst has
    // gone through.
    for (auto& send : sends) ASSERT_TRUE(corvanite::testing::finish(send));
    for (auto& fetch : fetches) {
      auto info = corvanite::testing::finish(fetch);
      ASSERT_TRUE(info) << info.error().message;
      EXPECT_EQ(std::to_string(info->type_count),
                jq(R"([.data.__schema.types[] | select(.name | startswith("__") | not)] | length)",
                   corpus_dir() / "graphql/introspection/graphql-voyager__yelp_introspection.json"));
    }
  }
}

TEST_F(SchemaFetch, GraphqlJsServerSeesTheTabsAuthAndHeaders) {
  if (!oracle_present()) GTEST_SKIP() << "node or tests/oracles/node_modules/graphql is missing";
  // Written before the server starts, because the server gets this path on its command line.
  write(dir / "schema.graphql", kStarWarsSdl);
  const fs::path script = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/graphql_server.mjs";
  PeerProcess server({"/usr/bin/node", script.string(), (dir / "port").string(), (dir / "schema.graphql").string(),
                      (dir / "seen.json").string()},
                     (dir / "node.log").string());
  const std::uint16_t port = wait_for_peer_port(dir / "port");
  // If no port turned up, the failure shows what node wrote to its log.
  ASSERT_NE(port, 0) << corvanite::testing::read_file_bytes(dir / "node.log");
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  // `base` fills the {{base}} placeholder of the URL and `token` the one in the X-Token header, so
  // the test covers both places.
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals", {{"base", base}, {"token", "header-value"}}));
  // The name has to be the same text that follows "$keychain:" in the tab's bearer token, or the
  // reference would find nothing.
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:tab-g:bearer.token", "secret-bearer"));

  RequestTabState tab = graphql_tab("{{base}}/graphql");
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = "$keychain:auth:req:tab-g:bearer.token";
  tab.headers.push_back({"h1", "X-Token", "{{token}}", "", true});
  auto info = fetch(tab);
  ASSERT_TRUE(info) << info.error().message;
  // The key holds the URL after substitution, not "{{base}}/graphql".
  EXPECT_EQ(info->key, "introspection|" + base + "/graphql");
  EXPECT_TRUE(info->warnings.empty());
  EXPECT_EQ(engine.http.in_flight->size(), 0u);  // the load left nothing in flight
  const auto seen = nlohmann::json::parse(corvanite::testing::read_file_bytes(dir / "seen.json"));
  // Node gives header names in lower case, hence the spelling of the keys. A missing header would
  // give the empty default and fail the comparison.
  EXPECT_EQ(seen.value("authorization", ""), "Bearer secret-bearer");
  EXPECT_EQ(seen.value("x-token", ""), "header-value");
  // What graphql-js serves is what our SDL reader makes of the same text (graphql-js
  // leaves out the built-in scalars the schema does not use).
  auto expected = build_schema_from_sdl(kStarWarsSdl);
  ASSERT_TRUE(expected) << expected.error().message;
  std::set<std::string> ours, theirs;
  for (const auto& type : info->schema.types) ours.insert(type.name);
  for (const auto& type : expected->types) {
    // Int and Float are used nowhere in this schema. Boolean stays although the SDL does not name
    // it, since the introspection types and the built-in directives use it.
    if (type.name != "Int" && type.name != "Float") theirs.insert(type.name);
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(info->schema.query_type, "Query");
}

TEST_F(SchemaFetch, EmptyEndpointNamesAnExample) {
  // A URL of nothing but spaces counts as empty.
  auto info = fetch(graphql_tab("  "));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(info.error().message,
            "Enter the GraphQL endpoint, e.g. https://rickandmortyapi.com/graphql or "
            "http://localhost:45123/__debug/graphql");
}

TEST_F(SchemaFetch, SdlFileOfTheGithubSchemaAtATrimmedPath) {
  if (!oracle_present() || !corpus_present()) GTEST_SKIP() << "graphql-js or the corpus is missing";
  const fs::path github = corpus_dir() / "graphql/introspection/graphql-voyager__github_introspection.json";
  const std::string sdl = run_oracle("client-sdl", read_file(github)).get<std::string>();
  const fs::path path = dir / "git hub schema.graphql";
  write(path, sdl);
  // Spaces and a line feed around the path are trimmed, while the space inside "git hub" has to
  // survive.
  auto info = fetch(sdl_tab("  " + path.string() + " \n"));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->key, "sdl|" + path.string());
  EXPECT_EQ(info->source, "SDL file " + path.string());
  EXPECT_TRUE(info->warnings.empty());
  EXPECT_EQ(std::to_string(info->type_count),
            jq(R"([.data.__schema.types[] | select(.name | startswith("__") | not)] | length)", github));
  // Ends the test on a missing entry, because the next line dereferences the pointer.
  ASSERT_NE(engine.graphql_schemas->get(info->key), nullptr);
  EXPECT_EQ(*engine.graphql_schemas->get(info->key), info->schema);
}

TEST_F(SchemaFetch, SdlFilesThatCannotBeReadGiveTheirTexts) {
  const fs::path fifo = dir / "schema.fifo";
  // Opening a FIFO for reading normally blocks until a writer comes, so the load must look at the
  // file type before it opens the path; otherwise this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = dir / "huge.graphql";
  { std::ofstream(huge) << "type Query { a: String }\n"; }
  // 65 * 1024 * 1024 is 68157440, the number in the expected message and 1 MiB above the limit.
  // The block above has closed the stream, so no buffered text is written after the resize.
  fs::resize_file(huge, 65ull * 1024 * 1024);  // sparse: no 65 MiB written
  const fs::path missing = dir / "missing.graphql";
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {"   ", "Choose a schema file (.graphql / .graphqls / .gql) in Settings → Schema"},
      {missing.string(), "Cannot read the schema file '" + missing.string() + "': No such file or directory (os error 2)"},
      {fifo.string(), "Cannot read the schema file '" + fifo.string() + "': it is a FIFO, not a regular file"},
      {dir.path().string(),
       "Cannot read the schema file '" + dir.path().string() + "': it is a directory, not a regular file"},
      {huge.string(), "Cannot read the schema file '" + huge.string() +
                          "': it is 68157440 bytes; a schema file may be at most 64 MiB"},
  };
  for (const Case& c : cases) {
    auto info = fetch(sdl_tab(c.path));
    ASSERT_FALSE(info) << c.path;
    EXPECT_EQ(info.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(info.error().message, c.message);
  }
  // SDL that makes no schema passes the reader's error through.
  write(dir / "broken.graphql", "type Query {");
  auto broken = fetch(sdl_tab((dir / "broken.graphql").string()));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("Schema SDL syntax error")) << broken.error().message;
  // Holds after all the failures above: neither an unreadable file nor broken SDL leaves an entry
  // behind.
  EXPECT_TRUE(engine.graphql_schemas->keys().empty());
}

TEST_F(SchemaFetch, TheCacheKeepsSixteenNewestAndOldEntriesThroughFailedReloads) {
  const fs::path first = dir / "first.graphql";
  write(first, kStarWarsSdl);
  auto once = fetch(sdl_tab(first.string()));
  ASSERT_TRUE(once) << once.error().message;
  // A second load of the same path replaces the entry under its key, so the list still has one.
  auto twice = fetch(sdl_tab(first.string()));
  ASSERT_TRUE(twice) << twice.error().message;
  EXPECT_EQ(engine.graphql_schemas->keys(), std::vector<std::string>{"sdl|" + first.string()});

  // A failed reload keeps the entry.
  const auto kept = engine.graphql_schemas->get("sdl|" + first.string());
  write(first, "type Query {");
  ASSERT_FALSE(fetch(sdl_tab(first.string())));
  EXPECT_EQ(engine.graphql_schemas->get("sdl|" + first.string()), kept);
  auto before = graphql_complete("sdl|" + first.string(), "{ ", 2, *engine.graphql_schemas);
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_EQ(before->items.front().label, "hero");
  // schema_checked tells whether validation found a schema under the key; the same call gives
  // false once the entry is evicted.
  EXPECT_TRUE(graphql_validate(*engine.graphql_schemas, "sdl|" + first.string(), "{ hero { name } }", "", "")->schema_checked);

  // Sixteen newer schemas evict it.
  for (int i = 0; i < 16; ++i) {
    const fs::path other = dir / fmt::format("other-{}.graphql", i);
    write(other, kStarWarsSdl);
    ASSERT_TRUE(fetch(sdl_tab(other.string())));
  }
  EXPECT_EQ(engine.graphql_schemas->keys().size(), 16u);
  EXPECT_EQ(engine.graphql_schemas->get("sdl|" + first.string()), nullptr);
  // Validation still gives a result without a schema, whereas completion below fails with
  // NotFound.
  EXPECT_FALSE(graphql_validate(*engine.graphql_schemas, "sdl|" + first.string(), "{ hero { name } }", "", "")->schema_checked);
  auto after = graphql_complete("sdl|" + first.string(), "{ ", 2, *engine.graphql_schemas);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(after.error().message, "The schema is not loaded; click Fetch Schema");
}

//! The resident set of this process, in bytes.
std::size_t resident_set_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  // The first two numbers in statm are the total and the resident size, both in pages. Both
  // variables start at 0, so a file that cannot be read gives 0.
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

//! A loopback peer answering every request with a JSON answer of `size` bytes whose
//! Content-Length says so, written from one small buffer until the client stops reading.
class HugeAnswerPeer : public corvanite::testing::ThreadServer {
 public:
  // size_ is set in the initializer list, before start() can run serve().
  explicit HugeAnswerPeer(std::uint64_t size) : size_(size) { start([this] { serve(); }); }
  // size_ is destroyed before the base class, so the server has to be stopped here, while serve()
  // can still read it.
  ~HugeAnswerPeer() { stop(); }

 private:
  void serve() {
    using boost::asio::ip::tcp;
    // The doubled braces are fmt's escape for single ones, so the body opens with
    // {"data":{"__schema":{"types":[ and goes on in spaces, which JSON allows at that point.
    const std::string head = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n"
        "{{\"data\":{{\"__schema\":{{\"types\":[",
        size_);
    // One 64 KiB buffer is sent over and over. The peer lives in the test's own process, so
    // building the whole answer in memory would raise the resident set that the test measures.
    const std::string padding(64 * 1024, ' ');
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      // A false return ends the loop for good, while an error on a single connection just moves on
      // to the next one.
      if (!accept(socket, ec)) return;
      if (ec) continue;
      std::string request;
      // Waits for the end of the request headers and no further, since the answer does not depend
      // on the query.
      boost::asio::read_until(socket, boost::asio::dynamic_buffer(request), "\r\n\r\n", ec);
      if (ec) continue;
      boost::asio::write(socket, boost::asio::buffer(head), ec);
      // The first failed write ends the loop, which is what happens when the client closes the
      // connection at its limit. The last piece is cut down to what remains.
      for (std::uint64_t sent = head.size(); !ec && sent < size_; sent += padding.size()) {
        boost::asio::write(socket, boost::asio::buffer(padding.data(), std::min<std::uint64_t>(padding.size(), size_ - sent)),
                           ec);
      }
      socket.close(ec);
    }
  }

  std::uint64_t size_;
};

// An introspection answer over the limit is refused with its size and neither parsed nor
// kept as a schema: five answers of 79 MiB leave the process within the bodies' budget.
TEST_F(SchemaFetch, IntrospectionAnswersOverTheLimitAreRefusedWithTheirSize) {
  // 82837504 bytes, 15 MiB over the limit of 64 MiB; this is the number the error message must
  // name.
  constexpr std::uint64_t kAnswerBytes = 79ull * 1024 * 1024;
  HugeAnswerPeer peer(kAnswerBytes);
  // The check that reads this is compiled out in sanitizer builds, where the variable would
  // otherwise raise a warning.
  [[maybe_unused]] const std::size_t before = resident_set_bytes();
  for (int i = 0; i < 5; ++i) {
    // A different path per round gives a different cache key, so five wrongly kept schemas could
    // not hide behind one entry.
    const std::string url = fmt::format("http://127.0.0.1:{}/graphql/{}", peer.port(), i);
    auto info = fetch(graphql_tab(url));
    ASSERT_FALSE(info) << i;
    EXPECT_EQ(info.error().kind, CoreErrorKind::NetworkError);
    EXPECT_EQ(info.error().message, fmt::format("Introspection failed: the answer of {} is {} bytes; answers over 64 "
                                                "MiB are not read",
                                                url, kAnswerBytes));
  }
  EXPECT_TRUE(engine.graphql_schemas->keys().empty());
  EXPECT_EQ(engine.graphql_schemas->held_bytes(), 0u);
  // What stays is at most the recent executions' cut bodies (64 MiB each, under their own
  // 512 MiB budget); nothing was parsed or cached beside them. The sanitizers' shadow memory
  // grows with what passes through, so the resident set says something only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(resident_set_bytes(), before + kRecentExecutionsByteBudget);
#endif
}

// The schemas are counted by what they hold: the cache's bytes are the sum of its
// schemas', and a budget of a little more than two schemas keeps the two newest.
TEST(GraphqlSchemaCacheBudget, SchemasAreCountedByTheirBytesAndTheOldestGoFirst) {
  auto built = build_schema_from_sdl(kStarWarsSdl);
  ASSERT_TRUE(built) << built.error().message;
  // The three entries share this one object, but put() is told its size each time, so the cache
  // counts it once per key.
  const auto schema = std::make_shared<const GraphqlSchema>(std::move(*built));
  const std::uint64_t bytes = graphql_schema_bytes(*schema);
  EXPECT_GT(bytes, 2000u);  // dozens of fields, arguments and descriptions
  // The budget is two and a half schemas: "a" and "b" fit with half a schema to spare, and "c"
  // would make three, so "a", the oldest, is dropped.
  GraphqlSchemaCache cache(bytes * 2 + bytes / 2);
  for (const std::string key : {"a", "b", "c"}) cache.put(key, schema, bytes);
  // keys() lists the newest first.
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(cache.held_bytes(), 2 * bytes);
  EXPECT_EQ(GraphqlSchemaCache().byte_budget(), kGraphqlSchemaCacheByteBudget);
}

TEST_F(SchemaFetch, TheEnginesCacheCountsTheBytesOfWhatItKeeps) {
  const fs::path file = dir / "counted.graphql";
  write(file, kStarWarsSdl);
  ASSERT_TRUE(fetch(sdl_tab(file.string())));
  const auto kept = engine.graphql_schemas->get("sdl|" + file.string());
  ASSERT_NE(kept, nullptr);
  // Shows that the load hands the cache the schema's real size; the budget test above passes that
  // number in by hand.
  EXPECT_EQ(engine.graphql_schemas->held_bytes(), graphql_schema_bytes(*kept));
}

}  // namespace
}  // namespace corvanite
