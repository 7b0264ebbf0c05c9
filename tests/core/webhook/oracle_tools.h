#pragma once
// What the capture tests share to ask their reference tools: where the tools and the
// oracle scripts are, and a command's output read as JSON.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/shell_output.h"

namespace corvanite::testing {

//! Whether /usr/bin holds the program (the Debian packages of scripts/install-deps).
inline bool has_debian_program(const std::string& name) {
  return ::access(("/usr/bin/" + name).c_str(), X_OK) == 0;
}

//! A file of tests/oracles.
inline std::filesystem::path oracle_script(const std::string& name) {
  return std::filesystem::path(CORVANITE_SOURCE_DIR) / "tests/oracles" / name;
}

//! Whether the oracles' npm packages are installed (scripts/install-deps runs npm ci).
inline bool has_oracle_package(const std::string& name) {
  return std::filesystem::exists(oracle_script("node_modules") / name / "package.json");
}

//! The shared corpus of real requests, beside the checkout; empty when it is absent.
inline std::filesystem::path corpus_folder(const std::string& name) {
  const auto folder = std::filesystem::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus" / name;
  return std::filesystem::is_directory(folder) ? folder : std::filesystem::path();
}

//! What the shell command prints, read as one JSON document.
inline nlohmann::json json_output(const std::string& command) { return nlohmann::json::parse(shell_output(command)); }

}  // namespace corvanite::testing
