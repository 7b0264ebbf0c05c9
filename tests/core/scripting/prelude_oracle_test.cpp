// The prelude's assertions, deep equality, schema checks and `_` agree with npm chai, node's
// isDeepStrictEqual, ajv and lodash on the tables of tests/oracles/prelude_oracle.mjs, except
// the rows named there.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

namespace fs = std::filesystem;

TEST(PreludeOracle, AgreesWithTheLibrariesExceptTheNamedRows) {
  const fs::path oracles = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles";
  for (const char* package : {"chai", "lodash", "ajv"}) {
    if (!fs::exists(oracles / "node_modules" / package / "package.json") || std::system("node --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "node or the oracle packages are missing (scripts/install-deps installs them)";
    }
  }
  const std::string command = "node '" + (oracles / "prelude_oracle.mjs").string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
}

}  // namespace
}  // namespace corvanite
