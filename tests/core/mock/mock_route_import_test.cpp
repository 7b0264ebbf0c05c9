// Routes imported into running mock servers: every OpenAPI file of the corpus counted and
// answered as a PyYAML oracle reads it, the merge that replaces only an earlier import of
// the same source, the route limit that leaves a server unchanged, a merge racing a route
// save, and specification files that cannot be read (a FIFO, an oversized file) failing
// at once.

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/mock/import/route_merge.h"
#include "core/mock/import/spec_file_routes.h"
#include "core/mock/server/route_edits.h"
#include "core/mock/server/route_normalise.h"
#include "core/mock/server/server_setup.h"
#include "core/reader/json_parser.h"
#include "tests/core/mock/mock_server_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::mock_test_route;
using testing::poll_until;
using testing::run_sync;
using testing::shell_output;
using testing::shell_quote;

// Climbs from the source directory and takes the nearest match; the root itself is not tried. With
// no corpus the path is empty, and the directory iterator in the test throws on it, which fails
// the test.
fs::path corpus_dir() {
  // The shared corpus sits beside the worktrees.
  for (fs::path dir = fs::path(CORVANITE_SOURCE_DIR); dir != dir.root_path(); dir = dir.parent_path()) {
    if (fs::is_directory(dir / "shared/corpus/openapi")) return dir / "shared/corpus/openapi";
  }
  return {};
}

// One line of the oracle's output. The path is the key as written in the specification, without
// the base path that the import puts in front.
struct OracleOperation {
  std::string method;
  std::string path_key;
  int status = 0;
};

//! The operations, or none with `no_paths` set.
std::vector<OracleOperation> oracle_operations(const fs::path& file, bool& no_paths) {
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/core/mock/openapi_routes_oracle.py";
  std::istringstream lines(shell_output("python3 " + shell_quote(script) + " " + shell_quote(file.string())));
  std::vector<OracleOperation> out;
  // Reset on entry, so the caller's flag cannot carry over from an earlier file.
  no_paths = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "no-paths") no_paths = true;
    std::istringstream fields(line);
    OracleOperation op;
    // A line counts only when all three fields parse. "no-paths" fills the method and then fails
    // on the path, so it sets the flag without adding an operation.
    if (fields >> op.method >> op.path_key >> op.status) out.push_back(op);
  }
  return out;
}

// Turns a route path into one that can be requested: "/users/{id}/posts/{post}" becomes
// "/users/42/posts/42". Each pass removes one opening brace, so the loop ends. An unclosed brace
// is left as it is.
std::string filled_path(std::string path) {
  for (std::size_t open; (open = path.find('{')) != std::string::npos;) {
    const auto close = path.find('}', open);
    if (close == std::string::npos) break;
    path.replace(open, close - open + 1, "42");
  }
  return path;
}

// Gives the names between braces in path order: "/orders/{orderId}/items/{itemId}" yields orderId
// and itemId. The search resumes after each closing brace, and an unclosed one ends it.
std::vector<std::string> path_params(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t at = 0, open; (open = path.find('{', at)) != std::string::npos;) {
    const auto close = path.find('}', open);
    if (close == std::string::npos) break;
    names.push_back(path.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return names;
}

class MockRouteImport : public testing::MockServerFixture {
 protected:
  // Runs the import on the engine's runtime and waits for its result. The path text passed here is
  // also the identity of the source, which decides what a later import replaces.
  Result<MockImportResult> import_spec(const std::string& server_id, const fs::path& file) {
    return run_sync(*engine.runtime, mock_import_openapi(*engine.mocks, server_id, file.string()));
  }
};

TEST_F(MockRouteImport, EveryCorpusSpecIsServedAsTheOracleReadsIt) {
  // One running server takes all the files in turn, so routes are swapped under a live listener
  // instead of starting a server for each file.
  auto server = serve({});
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus_dir())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // The iterator above does not enter subdirectories, so this nested file is added by hand. It
  // makes the list at least one long, which is why the check below asks for more than 1.
  files.push_back(corpus_dir() / "oai-spec__examples_v2.0_yaml_petstore-separate/spec/swagger.yaml");
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 1u);
  bool path_value_seen = false;  // a body property named after a path parameter was met
  const struct {
    std::string file_part;
    std::string base;
  } bases[] = {{"petstore-expanded", "/api"}, {"uber", "/v1"}, {"uspto", "/ds-api"}};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    // Emptied before each file, because the result lists all the routes of the server. Routes left
    // from the previous file would upset the comparison by count and index.
    ASSERT_TRUE(replace_mock_routes(*server, {}));
    bool no_paths = false;
    const std::vector<OracleOperation> oracle = oracle_operations(file, no_paths);
    auto result = import_spec(mock_server_config(*server).id, file);
    if (no_paths) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, "This file has no `paths`: it is not an OpenAPI / Swagger spec");
      continue;
    }
    ASSERT_TRUE(result) << result.error().display();
    // The two counts differ in meaning: added covers this import, routes the whole server. They
    // agree here because the server was empty.
    EXPECT_EQ(result->added, oracle.size());
    ASSERT_EQ(result->routes.size(), oracle.size());
    if (oracle.empty()) {
      EXPECT_NE(std::find(result->notes.begin(), result->notes.end(), "The spec has no operations."),
                result->notes.end());
    }
    for (const auto& b : bases) {
      if (file.string().find(b.file_part) == std::string::npos) continue;
      EXPECT_NE(std::find(result->notes.begin(), result->notes.end(),
                          fmt::format("Routes are served under the spec's base path {}.", b.base)),
                result->notes.end());
    }
    for (std::size_t i = 0; i < oracle.size(); ++i) {
      // Matched by index, so the import must keep the oracle's order as well as its set of
      // operations.
      const MockRoute& route = result->routes[i];
      ASSERT_EQ(route.method, oracle[i].method);
      // Only the end is compared, since a base path may come first: "/pets" in the specification
      // is served as "/api/pets" when the base is "/api".
      ASSERT_TRUE(route.path.ends_with(oracle[i].path_key)) << route.path;
      const std::string url = base(*server) + filled_path(route.path);
      // With "-X HEAD" curl would still wait for the body that the headers announce, and "--head"
      // tells it none will come.
      const std::string how = route.method == "HEAD" ? "--head" : "-X " + route.method;
      const std::string status =
          shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' {} {}", how, shell_quote(url)));
      EXPECT_EQ(status, std::to_string(oracle[i].status)) << route.method << " " << url;
      const MockResponse& first = route.responses.at(0);
      // Reads the first header's value alone and takes it for the content type.
      const bool json = !first.headers.empty() && first.headers[0].value.find("json") != std::string::npos;
      if (route.method == "HEAD" || !json || first.body.empty()) continue;
      const std::string body = shell_output(fmt::format("curl -s -X {} {}", route.method, shell_quote(url)));
      // printf with '%s' hands the body over unchanged, even with percent signs or backslashes in
      // it. The shell then prints the exit status of jq, the last command of the pipe, so "0\n"
      // means valid JSON.
      const std::string parsed = shell_output("printf '%s' " + shell_quote(body) + " | jq -c . >/dev/null; echo $?");
      EXPECT_EQ(parsed, "0\n") << url << "\n" << body;
      // Bodies that are arrays or plain values are skipped, as they have no members to compare
      // with the path.
      auto value = reader::parse_json_value(body);
      if (!value || !value->is_object()) continue;
      for (const std::string& param : path_params(oracle[i].path_key)) {
        for (const auto& m : value->members) {
          if (m.key != param) continue;
          // The requests put 42 into each path parameter, and a body property of the same name
          // must repeat it. The schema decides the form, so both the number 42 and the text "42"
          // are accepted.
          const bool carried = (m.value.kind == reader::ValueKind::UInt && m.value.uint == 42) ||
                               (m.value.is_string() && m.value.text == "42");
          EXPECT_TRUE(carried) << url << " " << param << "\n" << body;
          path_value_seen = true;
        }
      }
    }
  }
  // The check on path values sits behind several skips. Without this line the test would still
  // pass if no body ever reached it.
  EXPECT_TRUE(path_value_seen);
}

TEST_F(MockRouteImport, AServerIsCreatedFromASpecFile) {
  const fs::path spec = dir / "orders.json";
  {
    std::ofstream(spec) << R"({"openapi":"3.0.0","info":{"title":"Orders"},"paths":{"/orders/{orderId}":{"get":{
        "responses":{"200":{"content":{"application/json":{"schema":{"type":"object","properties":{
        "orderId":{"type":"integer"},"status":{"type":"string"}}}}}}}}}}})";
  }
  MockServerDraft draft;
  // Port 0 leaves the choice to the system, so the test reads the bound port later instead of
  // assuming one.
  draft.port = 0;
  draft.source = MockOpenapiSource{spec.string()};
  draft.start = true;
  auto created = run_sync(*engine.runtime, mock_create_server(*engine.mocks, draft));
  ASSERT_TRUE(created) << created.error().display();
  // The draft sets no name, so the server takes the title from the specification.
  EXPECT_EQ(created->server.config.name, "Orders");
  EXPECT_EQ(created->routes, 1u);
  auto server = find_mock_server(*engine.mocks, created->server.config.id);
  ASSERT_TRUE(server);
  // The port is polled for, since the URL used below cannot be built until the listener is bound.
  ASSERT_TRUE(poll_until([&] { return mock_bound_port(**server).has_value(); }));
  const std::string body = shell_output(fmt::format("curl -s {}/orders/42", base(**server)));
  // The 42 from the URL comes back as a number because orderId is declared an integer. No
  // parameter is named status, so it gets a sample value.
  EXPECT_EQ(body, "{\n  \"orderId\": 42,\n  \"status\": \"active\"\n}");
  // The path text is kept on the route, and a later import of the same file finds its own routes
  // by it.
  EXPECT_EQ(mock_routes(**server).at(0).origin_id, spec.string());

  // Reuses the draft with only the source changed, so the missing file is the one reason to fail.
  draft.source = MockOpenapiSource{(dir / "missing.json").string()};
  auto missing = run_sync(*engine.runtime, mock_create_server(*engine.mocks, draft));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Could not read ")) << missing.error().message;
}

TEST_F(MockRouteImport, AReimportReplacesOnlyItsOwnSource) {
  auto server = serve({});
  // Builds an import with a chosen source id. Origin and id are set on each route because the
  // merge recognises earlier routes by them.
  auto routes_of = [](std::string origin_id, std::vector<std::string> paths) {
    ImportedRoutes imported;
    imported.source_label = origin_id;
    for (const auto& path : paths) {
      MockRoute route = mock_test_route("GET", path);
      route.origin = MockRouteOrigin::Collection;
      route.origin_id = origin_id;
      imported.routes.push_back(route);
    }
    return imported;
  };
  auto merge = [&](std::string origin_id, std::vector<std::string> paths) {
    return run_sync(*engine.runtime, merge_imported_routes(*engine.mocks, mock_server_config(*server).id, MockRouteOrigin::Collection,
                                                           origin_id, routes_of(origin_id, paths)));
  };
  auto paths_of = [](const std::vector<MockRoute>& routes) {
    std::vector<std::string> out;
    for (const auto& r : routes) out.push_back(r.path);
    return out;
  };
  // This route belongs to no import, so it must survive each merge below and stay first.
  ASSERT_TRUE(replace_mock_routes(*server, {mock_test_route("GET", "/a")}));
  std::atomic<int> servers_events{0};  // one for each merge that stores its routes, none for a refusal
  const auto subscription = subscribe_mock_events(*engine.chaos, [&servers_events](MockEvent event) {
    if (std::holds_alternative<MockServersEvent>(event)) ++servers_events;
    return true;
  });
  auto first = merge("K", {"/b", "/c"});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(paths_of(first->routes), (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_EQ(first->added, 2u);
  EXPECT_EQ(first->replaced, 0u);

  // The same source with other paths: /b and /c go, /d and /e come, so 2 are added and 2 replaced.
  auto again = merge("K", {"/d", "/e"});
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(paths_of(again->routes), (std::vector<std::string>{"/a", "/d", "/e"}));
  EXPECT_EQ(again->added, 2u);
  EXPECT_EQ(again->replaced, 2u);
  for (const auto& r : again->routes) {
    // Replaced routes get new ids even though the source is the same. Only /a, which was not
    // imported, may keep its id.
    for (const auto& old : first->routes) EXPECT_TRUE(r.path == "/a" || r.id != old.id) << r.path;
  }
  EXPECT_EQ(mock_server_config(*server).collection_id, "K");

  // Another source id removes nothing, so the routes of K stay and /f goes to the end. The
  // server's collection id follows the latest merge.
  auto beside = merge("L", {"/f"});
  ASSERT_TRUE(beside) << beside.error().display();
  EXPECT_EQ(beside->replaced, 0u);
  EXPECT_EQ(paths_of(beside->routes), (std::vector<std::string>{"/a", "/d", "/e", "/f"}));
  EXPECT_EQ(mock_server_config(*server).collection_id, "L");
  EXPECT_EQ(servers_events.load(), 3);
  EXPECT_EQ(shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' {}/f", base(*server))), "200");

  // Past the route limit nothing changes.
  std::vector<std::string> too_many;
  // 5000 new routes alone would just fit. With the 4 already on the server the total is 5004, so
  // the limit must apply to the merged list and not to the import.
  for (std::size_t i = 0; i < kMaxMockRoutes; ++i) too_many.push_back(fmt::format("/many/{}", i));
  auto refused = merge("M", too_many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "A mock server can have at most 5000 routes");
  // Routes, collection id and event count are each checked, because a merge that fails late could
  // leave one of them changed.
  EXPECT_EQ(paths_of(mock_routes(*server)), paths_of(beside->routes));
  EXPECT_EQ(mock_server_config(*server).collection_id, "L");
  EXPECT_EQ(servers_events.load(), 3);

  auto missing = run_sync(*engine.runtime, merge_imported_routes(*engine.mocks, "ms-none", MockRouteOrigin::Openapi,
                                                                 "x", ImportedRoutes{}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Mock server 'ms-none' does not exist (it may have been deleted)");
  EXPECT_EQ(servers_events.load(), 3);
  // The callback holds a reference to the local counter, so it is removed before the counter goes
  // out of scope.
  unsubscribe_mock_events(*engine.chaos, subscription);
}

// A merge and a route save started together, round after round: the server ends as one
// of the two orders would leave it (the save before the merge's routes or after them),
// with no route lost, no id twice, the stored routes those in force, and one `servers`
// event for each edit.
TEST_F(MockRouteImport, ConcurrentMergeAndRouteSaveEndInOneOfTheTwoOrders) {
  auto server = serve({mock_test_route("GET", "/manual")});
  const std::string id = mock_server_config(*server).id;
  std::atomic<int> servers_events{0};
  const auto subscription = subscribe_mock_events(*engine.chaos, [&servers_events](MockEvent event) {
    if (std::holds_alternative<MockServersEvent>(event)) ++servers_events;
    return true;
  });
  ImportedRoutes imported;
  std::vector<std::string> spec_paths;
  // A long import gives the merge real work, and so more time for the save to fall in the middle
  // of it.
  for (int i = 0; i < 300; ++i) {
    spec_paths.push_back(fmt::format("/spec/{}", i));
    MockRoute route = mock_test_route("GET", spec_paths.back());
    route.origin = MockRouteOrigin::Openapi;
    route.origin_id = "api.yaml";
    imported.routes.push_back(std::move(route));
  }
  auto paths_of = [](const std::vector<MockRoute>& routes) {
    std::vector<std::string> out;
    for (const auto& r : routes) out.push_back(r.path);
    return out;
  };
  auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<std::string> kept{"/manual"};  // the routes of no import, in order
  std::set<std::string> earlier_spec_ids;
  int saves_first = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string saved_path = fmt::format("/saved/{}", round);
    const int events_before = servers_events.load();
    // Both tasks are started before either is waited for. Finishing the first before starting the
    // second would leave nothing to race.
    auto merged = testing::start(*engine.runtime,
                                 merge_imported_routes(*engine.mocks, id, MockRouteOrigin::Openapi, "api.yaml", imported));
    auto saved = testing::start(*engine.runtime, mock_save_route(*engine.mocks, id, mock_test_route("GET", saved_path)));
    auto merge_result = testing::finish(merged);
    auto save_result = testing::finish(saved);
    ASSERT_TRUE(merge_result) << merge_result.error().display();
    ASSERT_TRUE(save_result) << save_result.error().display();
    EXPECT_EQ(merge_result->added, spec_paths.size());
    // The first round finds no earlier import. Later rounds replace exactly the 300 routes of the
    // round before, whichever task won it.
    EXPECT_EQ(merge_result->replaced, round == 0 ? 0u : spec_paths.size());

    const std::vector<MockRoute> routes = mock_routes(*server);
    const std::vector<std::string> paths = paths_of(routes);
    // A merge drops the old imported routes and appends the new ones, so the order left by the
    // last round does not matter. In round 1 the list is /manual, /saved/0, then either /saved/1
    // and the 300 imported routes, or those routes and /saved/1.
    const auto save_then_merge = joined(joined(kept, {saved_path}), spec_paths);
    const auto merge_then_save = joined(joined(kept, spec_paths), {saved_path});
    ASSERT_TRUE(paths == save_then_merge || paths == merge_then_save) << fmt::format("{}", fmt::join(paths, " "));
    if (paths == save_then_merge) ++saves_first;
    // Added after the comparison, since both expected lists place this round's path themselves.
    kept.push_back(saved_path);

    std::set<std::string> ids;
    std::set<std::string> spec_ids;
    for (const auto& r : routes) {
      // insert reports false for an id already in the set, which is how a duplicate shows up.
      EXPECT_TRUE(ids.insert(r.id).second) << "twice: " << r.id;
      if (r.origin == MockRouteOrigin::Openapi) spec_ids.insert(r.id);
    }
    EXPECT_TRUE(ids.contains(save_result->id));
    // Each merge must issue fresh ids. An old one here would mean a route of the last import
    // outlived its replacement.
    for (const auto& old : earlier_spec_ids) EXPECT_FALSE(spec_ids.contains(old)) << old;
    earlier_spec_ids = spec_ids;

    const auto stored = nlohmann::json::parse(query_text("SELECT value_json FROM app_settings WHERE key = 'mock.servers'"));
    std::vector<std::string> stored_ids;
    for (const auto& r : stored.at(0).at("routes")) stored_ids.push_back(r.at("id").get<std::string>());
    std::vector<std::string> ids_in_force;
    for (const auto& r : routes) ids_in_force.push_back(r.id);
    // Compared as lists, so order counts too. If the later edit were stored before the earlier
    // one, the database would hold a state that is no longer in force.
    EXPECT_EQ(stored_ids, ids_in_force);
    EXPECT_EQ(servers_events.load() - events_before, 2);
  }
  unsubscribe_mock_events(*engine.chaos, subscription);
  // Recorded and not asserted, because timing decides which task goes first and either order is
  // right.
  RecordProperty("rounds_with_the_save_first", saves_first);
  // The rounds run from 0 to 19, so this is the last route saved, and it must be served as well as
  // listed.
  EXPECT_EQ(shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' {}/saved/19", base(*server))), "200");
}

TEST_F(MockRouteImport, UnreadableSpecFilesFailAtOnceAndTheNextImportWorks) {
  auto server = serve({});
  // Opening a FIFO for reading blocks until a writer appears, and none does here. The import has
  // to look at the kind of file first, or this test would hang.
  const fs::path fifo = dir / "spec.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir / "big.json";
  { std::ofstream(big) << "{}"; }
  // 64 MiB plus one byte. The file begins with a valid "{}", so its size and not its first bytes
  // must cause the refusal.
  fs::resize_file(big, 64ull * 1024 * 1024 + 1);
  const fs::path neither = dir / "neither.txt";
  { std::ofstream(neither) << "{\"a\": 1} trailing: [unclosed"; }  // JSON with trailing text, then no YAML
  // The byte 0xff never occurs in UTF-8. It sits inside a quoted string, where a parser that
  // ignores encoding could let it pass.
  const fs::path binary = dir / "binary.json";
  { std::ofstream(binary) << "{\"openapi\": \"\xff\"}"; }
  const fs::path unclosed = dir / "unclosed.yaml";
  { std::ofstream(unclosed) << "a: ["; }
  const fs::path unknown_anchor = dir / "unknown-anchor.yaml";
  { std::ofstream(unknown_anchor) << "a: *nowhere\n"; }
  // Well-formed YAML with no JSON form: a sequence as a key.
  const fs::path sequence_key = dir / "sequence-key.yaml";
  { std::ofstream(sequence_key) << "? [a, b]\n: c\n"; }
  // Files that cannot be read as text give StorageError; text that cannot be used as a
  // specification gives InvalidConfig. Only the start of the message is compared, leaving room for
  // details from the system or the parser.
  const struct {
    fs::path file;
    CoreErrorKind kind;
    std::string message_start;
  } cases[] = {
      {fifo, CoreErrorKind::StorageError, fmt::format("Could not read {}: it is a FIFO", fifo.string())},
      {big, CoreErrorKind::StorageError, fmt::format("Could not read {}: ", big.string())},
      {dir / "absent.yaml", CoreErrorKind::StorageError, fmt::format("Could not read {}: ", (dir / "absent.yaml").string())},
      {binary, CoreErrorKind::StorageError, fmt::format("Could not read {}: it is not UTF-8 text", binary.string())},
      {neither, CoreErrorKind::InvalidConfig, "Not a JSON or YAML document: "},
      {unclosed, CoreErrorKind::InvalidConfig, "Not a JSON or YAML document: "},
      {unknown_anchor, CoreErrorKind::InvalidConfig, "Not a JSON or YAML document: unknown anchor at line 1 column 4"},
      {sequence_key, CoreErrorKind::InvalidConfig,
       "Unsupported YAML in the spec: mapping key is not a text at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto result = import_spec(mock_server_config(*server).id, c.file);
    ASSERT_FALSE(result) << c.file;
    EXPECT_EQ(result.error().kind, c.kind) << c.file;
    EXPECT_TRUE(result.error().message.starts_with(c.message_start)) << result.error().message;
  }
  const fs::path good = dir / "good.yaml";
  { std::ofstream(good) << "swagger: '2.0'\nbasePath: /v9\npaths:\n  /ping:\n    get:\n      responses:\n        204: {}\n"; }
  auto result = import_spec(mock_server_config(*server).id, good);
  ASSERT_TRUE(result) << result.error().display();
  // Exactly one route also shows that the refused files before it left none behind on the same
  // server.
  ASSERT_EQ(result->routes.size(), 1u);
  // The base path goes in front of the key: "/v9" and "/ping" give "/v9/ping". The status is an
  // unquoted number in the YAML and must still be read as 204.
  EXPECT_EQ(result->routes[0].path, "/v9/ping");
  EXPECT_EQ(shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' {}/v9/ping", base(*server))), "204");
  // The same file again replaces its routes; reached through another path text it adds a second set.
  auto again = import_spec(mock_server_config(*server).id, good);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->replaced, 1u);
  EXPECT_EQ(again->routes.size(), 1u);
  // The same file, but the text has "/./" in it. Sources are compared as text and not resolved, so
  // nothing is replaced and the server ends with 1 + 1 = 2 routes.
  auto other_text = import_spec(mock_server_config(*server).id, dir / "." / "good.yaml");
  ASSERT_TRUE(other_text);
  EXPECT_EQ(other_text->replaced, 0u);
  EXPECT_EQ(other_text->routes.size(), 2u);
}

}  // namespace
}  // namespace corvanite
