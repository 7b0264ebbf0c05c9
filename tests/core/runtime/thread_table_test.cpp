// Every thread is a row of the runtime's table: each source of core/ and desktop/ that
// makes a thread (a std::thread or std::jthread of its own, or a WorkerThread) is named by
// a row, and every row names a source that is there.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

//! Whether `text` makes or holds a thread: `std::thread(`, `std::thread name`,
//! `std::vector<std::thread>`, the same with jthread, or a WorkerThread member (`WorkerThread
//! name{` or `;`). Not `std::thread::hardware_concurrency`, nor `std::this_thread`.
bool makes_thread(const std::string& text) {
  for (const std::string_view token : {"std::thread", "std::jthread", "WorkerThread"}) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
      if (at > 0 && word_char(text[at - 1])) continue;
      std::size_t next = at + token.size();
      if (next < text.size() && word_char(text[next])) continue;  // a longer name
      const bool worker = token == "WorkerThread";
      std::size_t after = next;
      while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
      if (after >= text.size()) continue;
      const char c = text[after];
      if (!worker && (c == '(' || c == '{' || c == '>')) return true;
      if (after > next && word_char(c)) {
        // `Type name`: a member or a variable, unless the word opens a declaration of the type.
        std::size_t end = after;
        while (end < text.size() && word_char(text[end])) ++end;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (!worker) return true;
        if (end < text.size() && (text[end] == '{' || text[end] == ';' || text[end] == '(')) return true;
      }
    }
  }
  return false;
}

TEST(ThreadTable, EverySourceThatMakesAThreadHasARow) {
  const fs::path root = CORVANITE_SOURCE_DIR;
  std::set<std::string> named;
  for (const ThreadRow& row : kThreads) named.emplace(row.made_in);
  std::set<std::string> makers;
  for (const char* top : {"core", "desktop"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
      const std::string stem = fs::relative(path, root).replace_extension().generic_string();
      if (stem == "core/util/worker_thread" || stem == "core/runtime/runtime") {
        // The worker type itself; the runtime's own file, whose table names the threads.
        if (stem == "core/runtime/runtime") makers.insert(stem);
        continue;
      }
      if (makes_thread(read_all(path))) makers.insert(stem);
    }
  }
  for (const std::string& maker : makers) {
    EXPECT_TRUE(named.contains(maker)) << maker << " makes a thread that no row of kThreads names";
  }
  for (const std::string& stem : named) {
    EXPECT_TRUE(makers.contains(stem)) << "the row for " << stem << " names a source that makes no thread";
  }
}

}  // namespace
}  // namespace corvanite
