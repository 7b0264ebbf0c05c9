// The index a mock server finds its routes by picks the same route as trying every
// route in the server's order, for random route tables and requests, and tries only the
// routes that can take the path.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/route_match.h"
#include "core/mock/routes/served_routes.h"

namespace corvanite {
namespace {

//! Every enabled route tried in order: what the index must agree with.
MockRouteWinner select_by_walking(const MockServedRoutes& routes, std::string_view method, std::string_view path) {
  // A default winner holds a null route, and the loop relies on that to take the first match
  // without a comparison. If nothing takes the request, the null route is the answer.
  MockRouteWinner best;
  for (const auto& candidate : routes) {
    if (!candidate->route.enabled) continue;
    auto parameters = match_mock_route(*candidate, method, path);
    if (!parameters) continue;
    // A later route replaces the held one only when it strictly beats it, so on a tie the earlier
    // route stays. That makes the order of the table part of the result the index has to
    // reproduce.
    if (best.route == nullptr || mock_route_beats(*candidate, *best.route)) {
      best.route = candidate.get();
      // The parameters move together with the route, so the winner never carries variables decoded
      // for a route it displaced.
      best.parameters = std::move(*parameters);
    }
  }
  return best;
}

template <std::size_t N>
const char* pick(std::mt19937& random, const char* const (&choices)[N]) {
  // The distribution includes both ends, hence N - 1: with N as the range's end the index could
  // run one past the array.
  return choices[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

std::string random_template(std::mt19937& random) {
  // The pool mixes plain literals, an escaped one, whole-segment and partial variables, wildcards
  // and an empty segment. A catch-all can land anywhere in the template; the caller drops whatever
  // does not compile.
  static const char* const kSegments[] = {"a",   "b",        "users",   "a%20b", "x.json", ":id", ":n",
                                          "*",   "{id}.json", "pre{x}", "{x}",   "A",      "",    "**"};
  std::string path;
  const int segments = std::uniform_int_distribution<int>(0, 4)(random);
  for (int i = 0; i < segments; ++i) {
    path += '/';
    path += pick(random, kSegments);
  }
  return path.empty() ? "/" : path;
}

std::string random_path(std::mt19937& random) {
  // Most of these repeat literals of the template pool so that matches are common. "pre1" fits
  // "pre{x}", "zzz" fits no literal, and "a b" is the decoded twin of "a%20b".
  static const char* const kSegments[] = {"a", "b", "users", "a%20b", "a b", "x.json", "pre1", "zzz", "A", ""};
  static const char* const kOdd[] = {"", "*", "a/b", "users", "//users"};
  // One request in ten is a whole odd path instead: empty, without its leading slash, or starting
  // with two.
  if (std::uniform_int_distribution<int>(0, 9)(random) == 0) return pick(random, kOdd);
  std::string path;
  const int segments = std::uniform_int_distribution<int>(0, 4)(random);
  for (int i = 0; i < segments; ++i) {
    path += '/';
    path += pick(random, kSegments);
  }
  // Zero segments become "/", and about one path in five gets an extra trailing slash, so "/a" may
  // also be asked as "/a/".
  if (path.empty() || std::uniform_int_distribution<int>(0, 4)(random) == 0) path += '/';
  return path;
}

TEST(MockRouteIndex, PicksTheRouteEveryRouteTriedInOrderPicks) {
  // " get " and "*" make the index deal with methods that need trimming, case folding or a
  // wildcard, not just exact names.
  static const char* const kRouteMethods[] = {"GET", "POST", "ANY", "*", "OPTIONS", " get "};
  static const char* const kRequestMethods[] = {"GET", "HEAD", "POST", "OPTIONS", "DELETE"};
  // The fixed seed repeats the same tables and requests on each run with the same standard
  // library, so the table number in a failure message can be found again.
  std::mt19937 random(20261229);
  int matched = 0;
  for (int table = 0; table < 300; ++table) {
    MockServedRoutes::Routes routes;
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
      MockRoute route = new_default_mock_route();
      route.method = pick(random, kRouteMethods);
      route.path = random_template(random);
      // About one route in six is disabled; neither way of choosing may return it.
      route.enabled = std::uniform_int_distribution<int>(0, 5)(random) != 0;
      if (auto compiled = compile_mock_route(route)) routes.push_back(std::move(*compiled));
    }
    const MockServedRoutes served(std::move(routes));
    for (int request = 0; request < 60; ++request) {
      const std::string method = pick(random, kRequestMethods);
      const std::string path = random_path(random);
      const MockRouteWinner indexed = select_mock_route(served, method, path);
      const MockRouteWinner walked = select_by_walking(served, method, path);
      // Both sides point into the same served table, so comparing pointers demands the very same
      // route. Two routes with equal templates would still be told apart.
      ASSERT_EQ(indexed.route, walked.route) << method << " " << path << " in table " << table;
      EXPECT_EQ(indexed.parameters, walked.parameters) << method << " " << path;
      if (indexed.route != nullptr) ++matched;
    }
  }
  // The tables are not so sparse that nothing ever matches.
  EXPECT_GT(matched, 2000);
}

// The expected lists show how routes are keyed: by at most their first two segments, as far as
// these are literal. "/users/7" skips "/users/me", while "/users/me/x/y" still tries it although
// it cannot match. Candidates are thus a superset of the matches, and routes starting with a
// variable are tried for any path.
TEST(MockRouteIndex, TriesOnlyTheRoutesOfThePathsLeadingSegmentsAndTheUnkeyedOnes) {
  MockServedRoutes::Routes routes;
  for (const char* path :
       {"/users/:id", "/orders/:id", "/:any/x", "/users/me", "/{x}.json", "/orders", "/users/me/**", "/users/you"}) {
    MockRoute route = new_default_mock_route();
    route.path = path;
    routes.push_back(*compile_mock_route(route));
  }
  const MockServedRoutes served(std::move(routes));
  struct Case {
    std::string path;
    std::vector<std::string> tried;  //!< templates, in the server's order
  };
  const Case cases[] = {
      {"/users/7", {"/users/:id", "/:any/x", "/{x}.json"}},
      {"/users/me", {"/users/:id", "/:any/x", "/users/me", "/{x}.json", "/users/me/**"}},
      {"/users/me/x/y", {"/users/:id", "/:any/x", "/users/me", "/{x}.json", "/users/me/**"}},
      {"/users/", {"/users/:id", "/:any/x", "/{x}.json"}},
      {"/orders", {"/orders/:id", "/:any/x", "/{x}.json", "/orders"}},
      {"/nothing", {"/:any/x", "/{x}.json"}},
      {"users", {"/:any/x", "/{x}.json"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    // The callback only records templates and matches nothing. Comparing the vectors checks both
    // which routes are visited and that they come in table order, which ties depend on.
    served.for_each_candidate(c.path, [&](const CompiledMockRoute& route) { tried.push_back(route.route.path); });
    EXPECT_EQ(tried, c.tried) << c.path;
  }
}

}  // namespace
}  // namespace corvanite
