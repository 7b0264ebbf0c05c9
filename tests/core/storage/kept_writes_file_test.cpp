// The file of writes kept aside lies in the data folder, where anything may stand at its
// name: it is read as an outside file. What is not a regular file within the bound, or
// not a file of writes kept aside, is set aside under a name of its own (never over one
// set aside before) and the write-back goes on at once; a stop keeps what fits within the
// bound and counts the rest.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/storage/kept_writes.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

//! A reader of kind "k" that notes each entry's `n`.
KeptWriteReaders noting_reader(std::vector<int>& seen) {
  return {{"k", [&seen](const nlohmann::json& entry) -> Status {
             seen.push_back(entry.at("n").get<int>());
             return {};
           }}};
}

struct OddFile {
  const char* label;
  std::function<void(const fs::path&)> make;
};

TEST(KeptWritesFile, WhatIsNotAFileOfKeptWritesIsSetAsideUnderANameOfItsOwnAndTheWriteBackGoesOn) {
  TempDir dir;
  const fs::path file = dir.path() / kKeptWritesFileName;
  // Small enough that a test file passes it without filling the disk.
  constexpr std::uint64_t kBound = 4096;
  const std::vector<OddFile> odd{
      {"a directory", [](const fs::path& at) { fs::create_directories(at / "inside"); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to a good file",
       [&](const fs::path& at) {
         write_text(dir.path() / "elsewhere.json", R"({"writes":[{"kind":"k","entry":{"n":1}}]})");
         fs::create_symlink(dir.path() / "elsewhere.json", at);
       }},
      {"a file past the bound",
       [](const fs::path& at) { write_text(at, R"({"writes":[)" + std::string(kBound, ' ') + "]}"); }},
      {"text that does not parse", [](const fs::path& at) { write_text(at, "{not json"); }},
      {"JSON of another form", [](const fs::path& at) { write_text(at, R"({"writes":{"kind":"k"}})"); }},
      {"nesting far past the bound",
       [](const fs::path& at) { write_text(at, std::string(2000, '[') + std::string(2000, ']')); }},
  };
  // Something set aside before, which nothing replaces.
  write_text(file.string() + ".unreadable", "earlier");
  for (std::size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(odd[i].label);
    odd[i].make(file);
    const auto kept = KeptWritesFile::make(file, kBound);
    std::vector<int> seen;
    // On a thread of its own, so that a read that hangs shows as a time-out, not a hang.
    auto back = std::async(std::launch::async, [&] { return kept->write_back(noting_reader(seen)); });
    ASSERT_EQ(back.wait_for(10s), std::future_status::ready);
    const KeptWritesBack done = back.get();
    EXPECT_EQ(done.written + done.left + done.dropped, 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    const fs::path aside = file.string() + ".unreadable-" + std::to_string(i + 2);
    EXPECT_NE(fs::symlink_status(aside).type(), fs::file_type::not_found) << aside;
    // A stop after it keeps its writes in a new file at the name.
    ASSERT_TRUE(kept->keep({KeptWrite{"k", {{"n", 7}}}}));
    EXPECT_EQ(kept->write_back(noting_reader(seen)).written, 1u);
    EXPECT_EQ(seen, (std::vector<int>{7}));
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(read_text(file.string() + ".unreadable"), "earlier");
  EXPECT_EQ(read_text(dir.path() / "elsewhere.json"), R"({"writes":[{"kind":"k","entry":{"n":1}}]})");
}

TEST(KeptWritesFile, AStopKeepsWhatFitsWithinTheBoundAndCountsTheRest) {
  TempDir dir;
  const fs::path file = dir.path() / kKeptWritesFileName;
  const auto kept = KeptWritesFile::make(file, 300);
  std::vector<KeptWrite> writes;
  writes.push_back(KeptWrite{"k", {{"n", 1}}});
  writes.push_back(KeptWrite{"k", {{"n", 2}, {"big", std::string(400, 'x')}}});
  writes.push_back(KeptWrite{"k", {{"n", 3}}});
  writes.push_back(KeptWrite{});  // nothing to keep
  auto first = kept->keep(std::move(writes));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->kept, 2u);
  EXPECT_EQ(first->dropped, 1u);
  // A second stop adds behind them, within the same bound for the whole file.
  std::vector<KeptWrite> more;
  for (int n = 4; n < 40; ++n) more.push_back(KeptWrite{"k", {{"n", n}}});
  auto second = kept->keep(std::move(more));
  ASSERT_TRUE(second);
  EXPECT_GT(second->kept, 0u);
  EXPECT_GT(second->dropped, 0u);
  EXPECT_LE(fs::file_size(file), 300u);
  std::vector<int> seen;
  EXPECT_EQ(kept->write_back(noting_reader(seen)).written, 2 + second->kept);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 3);
  EXPECT_EQ(seen[2], 4);
}

// An entry the database cannot take yet stays in the file with every entry behind it, in
// their order, and so does what a stop keeps meanwhile; the next write-back writes them.
TEST(KeptWritesFile, EntriesMeetingAHeldDatabaseStayInTheFileInOrderBeforeWhatAStopAddsLater) {
  TempDir dir;
  const fs::path file = dir.path() / kKeptWritesFileName;
  const auto kept = KeptWritesFile::make(file);
  std::vector<KeptWrite> writes;
  for (int n = 0; n < 4; ++n) writes.push_back(KeptWrite{"k", {{"n", n}}});
  writes.push_back(KeptWrite{"unknown", {{"n", 99}}});
  ASSERT_TRUE(kept->keep(std::move(writes)));
  std::vector<int> seen;
  const auto held_at_two = [&](const nlohmann::json& entry) -> Status {
    const int n = entry.at("n").get<int>();
    seen.push_back(n);
    if (n == 2) return std::unexpected(CoreError{CoreErrorKind::StorageError, "database is locked", SQLITE_BUSY});
    return {};
  };
  const KeptWritesBack first = kept->write_back({{"k", held_at_two}});
  EXPECT_EQ(first.written, 2u);
  EXPECT_EQ(first.left, 3u);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(kept->keep({KeptWrite{"k", {{"n", 4}}}}));
  seen.clear();
  const KeptWritesBack second = kept->write_back(noting_reader(seen));
  EXPECT_EQ(second.written, 3u);
  EXPECT_EQ(second.dropped, 1u);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4}));
  EXPECT_FALSE(fs::exists(file));
}

// Each write takes room for its entry when it is acknowledged as waiting: the rooms, with
// what the file holds, stay within its bound, so that a stop keeps every write that took
// one, and a write that finds none is refused then. A room goes back with its write; what
// a file left by the last run holds takes its room until it is written back.
TEST(KeptWritesFile, EveryWriteThatTookRoomIsKeptAndOneThatFindsNoneIsRefusedWhenItComes) {
  TempDir dir;
  const fs::path file = dir.path() / kKeptWritesFileName;
  constexpr std::uint64_t kBound = 1024;
  const auto kept = KeptWritesFile::make(file, kBound);
  const auto entry = [](int n) { return KeptWrite{"k", {{"n", n}, {"pad", std::string(40, 'x')}}}; };
  std::vector<KeptWritesFile::Room> rooms;
  std::vector<KeptWriteMaker> makers;
  for (int n = 0; n < 100; ++n) {
    auto room = KeptWritesFile::make_room(kept, kept_entry_bytes(entry(n)));
    if (!room) break;
    rooms.push_back(std::move(room));
    makers.push_back([entry, n] { return entry(n); });
  }
  ASSERT_GT(rooms.size(), 5u);
  ASSERT_LT(rooms.size(), 100u);
  EXPECT_FALSE(KeptWritesFile::make_room(kept, kept->room_left() + 1));
  EXPECT_TRUE(KeptWritesFile::make_room(kept, kept->room_left()));
  // A write that goes gives its room back.
  const std::uint64_t left = kept->room_left();
  rooms.pop_back();
  makers.pop_back();
  EXPECT_GT(kept->room_left(), left);
  // The stop keeps every one, one entry built at a time.
  int built = 0;
  for (auto& make : makers) make = [make = std::move(make), &built]() mutable { ++built; return make(); };
  auto outcome = kept->keep(std::move(makers));
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->kept, rooms.size());
  EXPECT_EQ(outcome->dropped, 0u);
  EXPECT_EQ(built, static_cast<int>(rooms.size()));
  EXPECT_LE(fs::file_size(file), kBound);
  rooms.clear();
  EXPECT_EQ(kept->room_left(), kBound - fs::file_size(file));
  // The next run's file: what the file holds takes its room until it is written back.
  const auto next = KeptWritesFile::make(file, kBound);
  EXPECT_EQ(next->room_left(), kBound - fs::file_size(file));
  std::vector<int> seen;
  EXPECT_EQ(next->write_back(noting_reader(seen)).written, outcome->kept);
  EXPECT_EQ(next->room_left(), kBound - std::string_view(R"({"writes":[]})").size());
}

// What a store notes of an entry (KeptWriteNote) is made as the file is first read, held
// while the entry stays, and let go of once the entry is written, after its `when_written`
// ran, once; a note of an entry that stays is never told it was written.
TEST(KeptWritesFile, AnEntrysNoteLivesAsLongAsTheEntryStaysAndHearsOnceThatItWasWritten) {
  TempDir dir;
  const fs::path file = dir.path() / kKeptWritesFileName;
  std::vector<int> written;
  std::vector<std::weak_ptr<void>> held;
  {
    const auto kept = KeptWritesFile::make(file);
    std::vector<KeptWrite> writes;
    for (int n = 0; n < 3; ++n) writes.push_back(KeptWrite{"k", {{"n", n}}});
    ASSERT_TRUE(kept->keep(std::move(writes)));
    int noted = 0;
    kept->set_noters({{"k", [&](const nlohmann::json& entry) {
                         ++noted;
                         const int n = entry.at("n").get<int>();
                         auto note = std::make_shared<int>(n);
                         held.push_back(note);
                         return KeptWriteNote{note, [&written, n] { written.push_back(n); }};
                       }}});
    const auto held_at_one = [](const nlohmann::json& entry) -> Status {
      if (entry.at("n").get<int>() == 1) {
        return std::unexpected(CoreError{CoreErrorKind::StorageError, "database is locked", SQLITE_BUSY});
      }
      return {};
    };
    EXPECT_EQ(kept->write_back({{"k", held_at_one}}).left, 2u);
    EXPECT_EQ(noted, 3);
    EXPECT_EQ(written, (std::vector<int>{0}));
    ASSERT_EQ(held.size(), 3u);
    EXPECT_TRUE(held[0].expired());
    EXPECT_FALSE(held[1].expired());
    EXPECT_FALSE(held[2].expired());
    // Read again, the entries already noted are not noted twice.
    EXPECT_EQ(kept->write_back({{"k", held_at_one}}).left, 2u);
    EXPECT_EQ(noted, 3);
  }
  // The file goes (the engine stops) with two entries still in it: their notes go, unwritten.
  EXPECT_EQ(written, (std::vector<int>{0}));
  EXPECT_TRUE(held[1].expired());
  EXPECT_TRUE(held[2].expired());
}

TEST(KeptWritesFile, TheReaderRefusesWhatIsNotAFileOfKeptWrites) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {R"({"writes":[]})", true},
      {R"({"writes":[{"kind":"k","entry":{}}], "other": 1})", true},
      {R"( {"writes":[1, "two", null]} )", true},
      {"", false},
      {"[]", false},
      {R"({"writes":null})", false},
      {R"({"writes":[]} trailing)", false},
      {R"({"writes":[)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_kept_entries(c.text).has_value(), c.read);
  }
  const std::string deep = R"({"writes":[)" + std::string(100000, '[') + std::string(100000, ']') + "]}";
  EXPECT_FALSE(parse_kept_entries(deep).has_value());
}

}  // namespace
}  // namespace corvanite::testing
