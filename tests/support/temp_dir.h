#pragma once
// A fresh private folder per test, removed afterwards.

#include <filesystem>
#include <string>

namespace corvanite::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

//! Whole file as bytes; empty when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace corvanite::testing
