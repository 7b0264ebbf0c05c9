#pragma once
// graphql-js (tests/oracles, installed by scripts/install-deps) and the shared corpus, for
// the tests that check the GraphQL parser and schemas against the reference implementation.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace corvanite::testing_graphql {

std::filesystem::path corpus_dir();  //!< ../shared/corpus beside the source tree
bool corpus_present();
bool oracle_present();  //!< node and tests/oracles/node_modules/graphql

//! Runs `node graphql_oracle.mjs <command> <file>` with `input` written to the file (when
//! not empty); the parsed JSON it prints.
nlohmann::json run_oracle(const std::string& command, const std::string& input = {});
//! The stdout of a shell command; the test fails when it exits non-zero.
std::string run_command(const std::string& command);
std::string read_file(const std::filesystem::path& path);

}  // namespace corvanite::testing_graphql
