// Every thread is a row of the runtime's table: each source of core/ and desktop/ that
// makes a thread (a std::thread or std::jthread of its own, or a WorkerThread) is named by
// a row, and every row names a source that is there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

//! A thread made or held: `std::thread(`, `std::thread name`, `std::vector<std::thread>`,
//! the same with jthread, or a WorkerThread member. Not `std::thread::hardware_concurrency`.
const std::regex kMakesThread(R"(std::j?thread\s*[({]|std::j?thread\s+\w+|<std::j?thread>|\bWorkerThread\s+\w+\s*[{;(])");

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
      const std::string text = read_all(path);
      // The regular expression only where it may match: it is slow over the whole tree.
      const bool may_make = text.find("thread") != std::string::npos || text.find("WorkerThread") != std::string::npos;
      if (may_make && std::regex_search(text, kMakesThread)) makers.insert(stem);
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
