/*
 * Runs graphql-js in a node process, hands its answers back as JSON, and finds the corpus
 * directory the tests read from. run_oracle passes its input through a temporary file named after
 * the process id, calls run_command and parses what was printed. The presence checks let a test
 * skip or fail before it tries a command that needs them.
 */
#include "tests/core/protocols/graphql/graphql_oracle.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/shell_output.h"

namespace corvanite::testing_graphql {

namespace fs = std::filesystem;

fs::path corpus_dir() { return fs::path(CORVANITE_SOURCE_DIR) / ".." / "shared" / "corpus"; }

bool corpus_present() { return fs::exists(corpus_dir() / "graphql" / "introspection"); }

bool oracle_present() {
  return fs::exists(fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/node_modules/graphql/package.json") &&
         std::system("node --version >/dev/null 2>&1") == 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string run_command(const std::string& command) { return testing::shell_output(command); }

nlohmann::json run_oracle(const std::string& command, const std::string& input) {
  const fs::path file = fs::temp_directory_path() / ("corvanite-graphql-oracle-" + std::to_string(::getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before node opens it.
  if (!input.empty()) std::ofstream(file, std::ios::binary) << input;
  const std::string script = (fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/graphql_oracle.mjs").string();
  const std::string out = run_command("node '" + script + "' " + command + " '" + file.string() + "'");
  // With empty input no file was written; fs::remove then returns false and does not throw.
  fs::remove(file);
  return nlohmann::json::parse(out);
}

}  // namespace corvanite::testing_graphql
