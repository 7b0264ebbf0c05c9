// Routes built from a saved collection read from its folder: which requests become
// routes and which notes the others leave, and which recordings are reused (up to 1 MiB
// of UTF-8 text) or fall back to the placeholder.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/mock/import/collection_routes.h"
#include "core/storage/collections_fs/collection_store.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

// Writes a collection folder, registers it with the engine's store and turns it into routes,
// checking the routes, their first responses and the notes. A test calls `collection` first, then
// `record` for requests that should have a stored response, and `build` last, since `build` reads
// both the registered collection and the recordings in the database. The request id in the YAML is
// what ties a recording to its route.
class CollectionRoutes : public testing::EngineFixture {
 protected:
  //! A collection "C" of the given request files (name -> YAML text).
  void collection(const std::vector<std::pair<std::string, std::string>>& files) {
    const auto root = dir.path() / "collections" / "c";
    testing::write_file(root / "collection.yaml", "id: col-c\nname: C\n");
    for (const auto& [name, text] : files) testing::write_file(root / name, text);
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(register_collection(*engine.collections, "col-c", "ws-default", "C", root, CollectionFormat::Yaml));
  }
  // `body_sql` is pasted in as an SQL expression, so a caller brings its own quotes or a blob
  // literal, and can let SQLite compute a large body. `headers_json` goes between single quotes
  // and must contain none. The fixed status 404 is what later tells a reused recording from a
  // placeholder.
  void record(const std::string& request_id, const std::string& body_sql, int dropped = 0,
              const std::string& headers_json = "[]") {
    exec_sql(fmt::format("INSERT INTO chain_responses (request_id, recorded_at, status_code, headers_json, "
                         "cookies_json, body, body_dropped) VALUES ('{}', 'x', 404, '{}', '[]', {}, {})",
                         request_id, headers_json, body_sql, dropped));
  }
  // A failure is reported with its error text and yields empty routes, so the test goes on to its
  // own checks.
  ImportedRoutes build() {
    auto routes = routes_from_collection(*engine.collections, storage(), "col-c");
    EXPECT_TRUE(routes) << (routes ? "" : routes.error().display());
    return routes ? std::move(*routes) : ImportedRoutes{};
  }
};

TEST_F(CollectionRoutes, RequestsThatCannotBeRoutesLeaveNotes) {
  // The first two URLs both become `/users/:id`, so the second is a duplicate. The third differs
  // from them only in its parameter name, which is enough to keep it. A blank URL and one with
  // unclosed braces end in the same note.
  collection({{"a.yaml", "id: r1\nname: First\nurl: '{{base}}/users/{{id}}'\n"},
              {"b.yaml", "id: r2\nname: Second\nurl: '/users/{{id}}'\n"},
              {"c.yaml", "id: r3\nname: Third\nurl: '/users/{{userId}}'\n"},
              {"d.yaml", "id: r4\nname: Blank\nurl: '   '\n"},
              {"e.yaml", "id: r5\nname: Open\nurl: '{{baseUrl/users'\n"},
              {"f.yaml", "id: r6\nname: Query\nmethod: POST\nurl: '/q'\nprotocol: graphql\n"}});
  const ImportedRoutes out = build();
  std::vector<std::string> paths;
  for (const auto& r : out.routes) paths.push_back(r.method + " " + r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /users/:id", "GET /users/:userId", "POST /q"}));
  // The count of 3 covers the requests that became routes without a recording (First, Third and
  // Query); the skipped ones are not in it.
  EXPECT_EQ(out.notes,
            (std::vector<std::string>{
                "'Second' (GET /users/:id) duplicates an earlier request and was skipped.",
                "'Blank' has no URL and was skipped.", "'Open' has no URL and was skipped.",
                "3 request(s) were never sent, so they answer a placeholder JSON. Send them once against the real API "
                "and sync again to mock their real responses."}));
  // Index 2 is `POST /q`; its placeholder answers 201, so the method decides the status.
  const MockResponse& post = out.routes[2].responses.at(0);
  EXPECT_EQ(post.status, 201);
  EXPECT_EQ(post.name, "201 Created");
  // The request's name is written in as text, while method, path and the `id` parameter stay as
  // templates to be filled in when the route answers.
  EXPECT_EQ(out.routes[0].responses.at(0).body,
            "{\n  \"mock\": true,\n  \"request\": \"First\",\n  \"method\": \"{{request.method}}\",\n  \"path\": "
            "\"{{request.path}}\",\n  \"id\": \"{{request.path.id}}\"\n}");
}

TEST_F(CollectionRoutes, EmptyAndNonHttpCollections) {
  // A loaded collection without requests succeeds with a note; an id that was not loaded is an
  // error.
  collection({});
  EXPECT_EQ(build().notes, std::vector<std::string>{"The collection has no HTTP requests."});
  auto missing = routes_from_collection(*engine.collections, storage(), "col-none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Collection 'col-none' is not loaded");
}

TEST_F(CollectionRoutes, OnlyTextRecordingsUpToOneMebibyteAreReused) {
  // `hex(zeroblob(524288))` is 524288 pairs of `00`; replacing each pair with `ab` gives 1048576
  // characters, exactly 1 MiB. `r-over` appends one more. The bytes FF FE are not valid UTF-8, and
  // `r-dropped` has its body marked as dropped.
  const struct {
    std::string id;
    std::string body_sql;
    int dropped;
    bool reused;
  } cases[] = {
      {"r-max", "replace(hex(zeroblob(524288)), '00', 'ab')", 0, true},
      {"r-text", "'{\"ok\":true}'", 0, true},
      {"r-over", "replace(hex(zeroblob(524288)), '00', 'ab') || 'x'", 0, false},
      {"r-binary", "X'FFFE'", 0, false},
      {"r-dropped", "''", 1, false},
  };
  std::vector<std::pair<std::string, std::string>> files;
  // Id, name and URL share one value, so the route and its note can be found by the case's id
  // below.
  for (const auto& c : cases) files.emplace_back(c.id + ".yaml", fmt::format("id: {0}\nname: {0}\nurl: /{0}\n", c.id));
  collection(files);
  for (const auto& c : cases) record(c.id, c.body_sql, c.dropped);
  const ImportedRoutes out = build();
  // A recording that can't be reused costs the request only its response, not its route.
  ASSERT_EQ(out.routes.size(), std::size(cases));
  std::size_t placeholders = 0;
  for (const auto& c : cases) {
    const auto route = std::find_if(out.routes.begin(), out.routes.end(), [&](const auto& r) { return r.name == c.id; });
    ASSERT_NE(route, out.routes.end());
    const MockResponse& response = route->responses.at(0);
    // Proves the SQL expression really reaches the limit; a shorter body would pass as reused
    // without testing the bound.
    if (c.id == "r-max") { EXPECT_EQ(response.body.size(), 1048576u); }
    // Both directions are checked: a reused recording must answer 404, and a placeholder must not.
    EXPECT_EQ(response.status == 404, c.reused) << c.id;
    if (c.reused) { EXPECT_EQ(response.name, "Recorded 404 Not Found"); }
    if (!c.reused) {
      ++placeholders;
      EXPECT_NE(std::find(out.notes.begin(), out.notes.end(),
                          fmt::format("'{}': the recorded response is binary or larger than 1 MB; a placeholder is used.",
                                      c.id)),
                out.notes.end())
          << c.id;
    }
  }
  // Requests with an unusable recording count as never sent too, so the closing note says 3 here,
  // after the notes for each request.
  EXPECT_EQ(out.notes.back(), fmt::format("{} request(s) were never sent, so they answer a placeholder JSON. Send them "
                                          "once against the real API and sync again to mock their real responses.",
                                          placeholders));
}

TEST_F(CollectionRoutes, RecordedHeadersLeaveOutTheConnectionsAndTheOriginsOwn) {
  collection({{"a.yaml", "id: r1\nname: Sent\nurl: /sent\n"}});
  std::string headers = "[";
  // `date` and the two spellings of `Set-Cookie` show that names are matched without regard to
  // case.
  const char* names[] = {"Content-Type", "date",          "Server",           "Set-Cookie",       "set-cookie",
                         "Connection",   "Keep-Alive",    "Content-Length",   "Content-Encoding", "Transfer-Encoding",
                         "Alt-Svc",      "Strict-Transport-Security",         "X-Corvanite-Chaos",
                         "X-Corvanite-Mock-Route",        "X-Request-Id",     "Cache-Control"};
  for (const char* name : names) {
    // A size above 1 means a row already follows the opening bracket, so the first row gets no
    // comma.
    if (headers.size() > 1) headers += ',';
    // Doubled braces are fmt's escape for the single braces of the JSON object.
    headers += fmt::format(R"({{"id":"","key":"{}","value":"v","description":"","enabled":true}})", name);
  }
  record("r1", "'{}'", 0, headers + "]");
  const ImportedRoutes out = build();
  ASSERT_EQ(out.routes.size(), 1u);
  std::vector<std::string> kept;
  for (const auto& h : out.routes[0].responses.at(0).headers) kept.push_back(h.key);
  // Of 16 recorded headers 3 remain, in their recorded order; `X-Request-Id` shows that an `X-`
  // prefix alone does not drop a header.
  EXPECT_EQ(kept, (std::vector<std::string>{"Content-Type", "X-Request-Id", "Cache-Control"}));
}

}  // namespace
}  // namespace corvanite
