#pragma once
// Small helpers for tests that lay out collection folders by hand.

#include <filesystem>
#include <fstream>
#include <string_view>

namespace corvanite::testing {

//! Writes the whole file, creating its parent folders.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace corvanite::testing
