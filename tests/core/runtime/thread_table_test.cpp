// Every thread is a row of the runtime's table: each source of core/ and desktop/ that
// makes a thread (a std::thread or std::jthread of its own, a WorkerThread, std::async or
// pthread_create) is named by a row, every row names a source that is there, and says
// what runs, who owns it and how it stops. A thread that waits for work its owner hands
// it is a WorkerThread, and so is a pool of them: no source beside the worker type holds a
// thread of its own, or a container of threads, and a condition variable.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/runtime.h"
#include "tests/support/temp_dir.h"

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

//! The next character after `at` that is not white space (0 at the end).
char next_char(const std::string& text, std::size_t& at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at < text.size() ? text[at] : '\0';
}

//! Whether `text` makes or holds a thread: `std::thread(`, `std::thread name`,
//! `std::vector<std::thread>`, the same with jthread, a WorkerThread (`WorkerThread name{`,
//! `(` or `;`, or one held through a template: `<WorkerThread>`), `std::async(` or
//! `pthread_create(`. Not `std::thread::hardware_concurrency`, nor `std::this_thread`.
bool makes_thread(const std::string& text) {
  for (const std::string_view token : {"std::thread", "std::jthread", "WorkerThread", "std::async", "pthread_create"}) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
      if (at > 0 && word_char(text[at - 1])) continue;
      std::size_t next = at + token.size();
      if (next < text.size() && word_char(text[next])) continue;  // a longer name
      std::size_t after = next;
      const char c = next_char(text, after);
      if (token == "std::async" || token == "pthread_create") {
        if (c == '(') return true;
        continue;
      }
      const bool worker = token == "WorkerThread";
      if (worker && at > 0 && text[at - 1] == '<' && c == '>') return true;
      if (!worker && (c == '(' || c == '{' || c == '>')) return true;
      if (after > next && word_char(c)) {
        // `Type name`: a member or a variable, unless the word opens a declaration of the type.
        if (!worker) return true;
        std::size_t end = after;
        while (end < text.size() && word_char(text[end])) ++end;
        const char then = next_char(text, end);
        if (then == '{' || then == ';' || then == '(') return true;
      }
    }
  }
  return false;
}

TEST(ThreadTable, TheScanKnowsEachWayOfMakingAThread) {
  const std::pair<const char*, bool> cases[] = {
      {"std::thread([] {}).detach();", true},
      {"std::thread t{[] {}};", true},
      {"std::thread thread_;", true},
      {"std::vector<std::thread> workers_;", true},
      {"std::jthread worker([] {});", true},
      {"WorkerThread worker_{[this] { run(); }};", true},
      {"static WorkerThread reaper([] {});", true},
      {"std::unique_ptr<WorkerThread> worker_;", true},
      {"auto worker = std::make_unique<WorkerThread>([] {});", true},
      {"auto done = std::async(std::launch::async, [] {});", true},
      {"pthread_create(&id, nullptr, &run, nullptr);", true},
      {"std::thread::hardware_concurrency()", false},
      {"std::this_thread::get_id()", false},
      {"class WorkerThread {", false},
      {"class WorkerThread;", false},
      {"// the body of a WorkerThread, like the reload coalescer's", false},
      {"MyWorkerThread other_;", false},
      {"std::threads_seen", false},
  };
  for (const auto& [text, makes] : cases) EXPECT_EQ(makes_thread(text), makes) << text;
}

//! Whether `text` holds a thread of its own (`std::thread name`, `std::jthread name`) or a
//! container of them (`std::vector<std::thread>`, `std::array<std::jthread, 4>`) and a
//! condition variable to wake them: a hand-written worker, or a pool of them.
bool writes_its_own_worker(const std::string& text) {
  if (text.find("std::condition_variable") == std::string::npos) return false;
  for (const std::string_view token : {"std::thread", "std::jthread"}) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
      if (at > 0 && word_char(text[at - 1])) continue;
      std::size_t after = at + token.size();
      if (after < text.size() && (word_char(text[after]) || text[after] == ':')) continue;
      const char c = next_char(text, after);
      std::size_t before = at;
      while (before > 0 && std::isspace(static_cast<unsigned char>(text[before - 1]))) --before;
      // The first argument of a template: what the container holds.
      if (before > 0 && text[before - 1] == '<') {
        if (c == '>' || c == ',') return true;
        continue;
      }
      if (word_char(c)) return true;
    }
  }
  return false;
}

TEST(ThreadTable, TheScanKnowsAHandWrittenWorker) {
  const std::pair<const char*, bool> cases[] = {
      {"std::mutex m; std::condition_variable wake; std::thread thread_;", true},
      {"std::condition_variable_any cv; std::jthread worker;", true},
      {"std::condition_variable wake; std::vector<std::thread> workers_;", true},
      {"std::condition_variable_any cv; std::deque< std::jthread > pool;", true},
      {"std::condition_variable wake; std::array<std::thread, 4> threads_;", true},
      {"std::condition_variable wake; std::unique_ptr<std::thread> thread_;", true},
      {"std::vector<std::thread> workers_;", false},
      {"std::condition_variable wake; std::vector<std::thread::id> owners;", false},
      {"std::condition_variable wake; std::function<void(std::thread&)> adopt;", false},
      {"std::condition_variable wake; std::thread::id owner;", false},
      {"std::thread thread_;", false},
      {"std::condition_variable wake; std::shared_ptr<WorkerThread> worker_;", false},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(writes_its_own_worker(text), written) << text;
}

//! The sources under `root`/core and `root`/desktop that make a thread, without their
//! .cpp/.h.
std::set<std::string> thread_makers(const fs::path& root) {
  std::set<std::string> makers;
  for (const char* top : {"core", "desktop"}) {
    std::error_code ec;
    if (!fs::is_directory(root / top, ec)) continue;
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
  return makers;
}

std::set<std::string> named_sources() {
  std::set<std::string> named;
  for (const ThreadRow& row : kThreads) named.emplace(row.made_in);
  return named;
}

TEST(ThreadTable, EverySourceThatMakesAThreadHasARow) {
  const std::set<std::string> named = named_sources();
  const std::set<std::string> makers = thread_makers(CORVANITE_SOURCE_DIR);
  for (const std::string& maker : makers) {
    EXPECT_TRUE(named.contains(maker)) << maker << " makes a thread that no row of kThreads names";
  }
  for (const std::string& stem : named) {
    EXPECT_TRUE(makers.contains(stem)) << "the row for " << stem << " names a source that makes no thread";
  }
}

TEST(ThreadTable, EveryWorkerThatWaitsForItsOwnersWorkIsAWorkerThread) {
  for (const char* top : {"core", "desktop"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(CORVANITE_SOURCE_DIR) / top)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
      const std::string stem = fs::relative(path, CORVANITE_SOURCE_DIR).replace_extension().generic_string();
      if (stem == "core/util/worker_thread") continue;
      EXPECT_FALSE(writes_its_own_worker(read_all(path)))
          << path.generic_string() << " holds a thread (or a pool of them) and a condition variable of its own";
    }
  }
}

TEST(ThreadTable, ASourceThatMakesAThreadOutsideTheTableIsFound) {
  testing::TempDir tree;
  fs::create_directories(tree.path() / "core/storage");
  fs::create_directories(tree.path() / "desktop/shell");
  std::ofstream(tree.path() / "core/storage/sweeper.cpp") << "void go() { std::thread([] {}).detach(); }\n";
  std::ofstream(tree.path() / "desktop/shell/quiet.h") << "unsigned n = std::thread::hardware_concurrency();\n";
  const std::set<std::string> makers = thread_makers(tree.path());
  EXPECT_EQ(makers, std::set<std::string>{"core/storage/sweeper"});
  EXPECT_FALSE(named_sources().contains("core/storage/sweeper"));
}

TEST(ThreadTable, EveryRowSaysWhatRunsWhoOwnsItAndHowItStops) {
  std::set<std::string_view> names;
  for (const ThreadRow& row : kThreads) {
    EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
    for (const std::string_view field : {row.name, row.made_in, row.runs, row.owner, row.stops}) {
      EXPECT_FALSE(field.empty()) << "the row " << row.name << " leaves a field empty";
    }
  }
}

}  // namespace
}  // namespace corvanite
