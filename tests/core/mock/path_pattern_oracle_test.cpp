// Path patterns against Python's `re`: for every template of the compile table and a list
// of request paths, whether RE2 finds a match, what each group captures, and the decoded
// path variables that match_mock_route returns must be what Python finds
// (tests/core/mock/path_pattern_oracle.py).

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/route_match.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using OracleJson = nlohmann::json;

const std::vector<std::string> kOracleTemplates{
    "/",         "/users/:id",  "orders/?limit=5",     "/files/**",       "/**",          "/a/*/c",
    "/shop/{cat}-{id}.html",    "/a.b//c/",            "/:id/:id",        "/x/{}",        "/files/{name}.json",
    "/a*/***/a:b", "/q/a&b~c",  "/r/a+b(c)|[d]^$",     "/caf\xC3\xA9/:n", "/v{a}{b}/:c/**",
    "/r/4996",   "/r/4996/",
};

const std::vector<std::string> kOraclePaths{
    "/",         "//",           "",                  "/users",          "/users/",          "/users/7",
    "/users/7/", "/users/7//",   "/users/7/x",        "/Users/7",        "/users/a%20b",     "/users/%FF",
    "/users/a+b", "/users/%C3%A9", "/users/%E2%82",   "/users/%zz%2",    "/users/7\n",       "/users\n",
    "/orders",   "/orders/",     "/orders?limit=5",   "/files",          "/files/",          "/files/a/b/c",
    "/filesx",   "/a/b/c",       "/a//c",             "/a/b/c/",         "/a/b/x",           "/shop/books-42.html",
    "/shop/a-b-c.html",          "/shop/-1.html",     "/shop/x-.html",   "/a.b/c",           "/aXb/c",
    "/1/2",      "/1/2/3",       "/x/anything",       "/files/report.json", "/files/.json",  "/files/a.json.json",
    "/a*/***/a:b", "/ab/***/a:b", "/q/a&b~c",         "/r/a+b(c)|[d]^$", "/caf\xC3\xA9/\xE2\x82\xAC",
    "/vxy/z",    "/vxy/z/more/parts", "/v/z",         "/vx/z/",
    "/r/4996",   "/r/4996/",     "/r/4996//",         "/r/49960",        "/r/499",           "/r/4996x",
    "/R/4996",   "/r//4996",
};

TEST(MockPathPatternOracle, Re2AndPythonFindTheSameMatchesAndCaptures) {
  std::vector<std::shared_ptr<const CompiledMockRoute>> routes;
  OracleJson cases{{"patterns", OracleJson::array()}, {"paths", kOraclePaths}};
  for (const auto& path : kOracleTemplates) {
    MockRoute route = new_default_mock_route();
    route.method = "ANY";
    route.path = path;
    auto compiled = compile_mock_route(route);
    ASSERT_TRUE(compiled) << path << ": " << compiled.error().message;
    cases["patterns"].push_back((*compiled)->path_pattern->pattern());
    routes.push_back(*compiled);
  }
  testing::TempDir dir;
  const auto input = dir / "cases.json";
  std::ofstream(input) << cases.dump();
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/core/mock/path_pattern_oracle.py";
  const OracleJson expected =
      OracleJson::parse(testing::shell_output("/usr/bin/python3 " + testing::shell_quote(script) + " " +
                                              testing::shell_quote(input.string())));
  ASSERT_EQ(expected.size(), routes.size());

  std::size_t matches = 0;
  for (std::size_t r = 0; r < routes.size(); ++r) {
    const CompiledMockRoute& route = *routes[r];
    for (std::size_t p = 0; p < kOraclePaths.size(); ++p) {
      const std::string& path = kOraclePaths[p];
      SCOPED_TRACE(route.route.path + " on " + OracleJson(path).dump());
      const OracleJson& oracle = expected[r][p];
      // The raw captures, straight from the compiled pattern.
      const int groups = route.path_pattern->NumberOfCapturingGroups();
      std::vector<re2::StringPiece> captures(groups + 1);
      const bool found = route.path_pattern->Match(path, 0, path.size(), re2::RE2::UNANCHORED, captures.data(),
                                                   groups + 1);
      ASSERT_EQ(found, !oracle.is_null());
      // And the route's own answer, with decoded variables (an empty path counts as "/").
      const auto parameters = match_mock_route(route, "GET", path);
      if (!path.empty()) {
        ASSERT_EQ(parameters.has_value(), found);
      }
      if (!found) continue;
      ++matches;
      std::vector<std::string> raw;
      for (int g = 1; g <= groups; ++g) raw.emplace_back(captures[g].data(), captures[g].size());
      EXPECT_EQ(OracleJson(raw), oracle["raw"]);
      std::vector<std::string> decoded;
      for (const auto& [name, value] : *parameters) decoded.push_back(value);
      EXPECT_EQ(OracleJson(decoded), oracle["decoded"]);
    }
  }
  EXPECT_GT(matches, 40u) << "the paths should exercise matches, not only misses";
}

}  // namespace
}  // namespace corvanite
