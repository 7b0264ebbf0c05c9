// The bodies of writes that wait for the database live in body files of the responses
// folder, named by their digest. An entry kept aside names a digest and a length, never a
// path: a start reads only a regular file of that folder whose bytes have that digest. A
// sweep leaves a body file that a waiting write (or a kept entry) names, though no row
// does, and takes it once none does.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/storage/history.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_body_files.h"
#include "core/util/sha256.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KeptBodyFiles : public EngineFixture {
 protected:
  fs::path file_of(const std::string& sha) const { return storage().responses_dir / (sha + ".bin"); }
  static void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

TEST_F(KeptBodyFiles, AnEntryNamesOnlyAFileOfTheResponsesFolderWhoseBytesHaveItsDigest) {
  const std::string body = "a body kept for a waiting write";
  auto kept = keep_body_in_file(storage(), body);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->sha256, sha256_hex(body));
  EXPECT_EQ(kept->size, body.size());
  ASSERT_TRUE(fs::is_regular_file(file_of(kept->sha256)));
  const nlohmann::json form = kept_body_form(*kept);
  auto read = read_kept_body_file(storage(), form);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(**read, body);

  // What stands at other names, for the refusals below.
  const std::string altered_sha = sha256_hex("what the altered file should hold");
  write_bytes(file_of(altered_sha), "what the altered file holds instead");
  const std::string linked_sha = sha256_hex("a link");
  fs::create_symlink(file_of(kept->sha256), file_of(linked_sha));
  const std::string fifo_sha = sha256_hex("a fifo");
  ASSERT_EQ(::mkfifo(file_of(fifo_sha).c_str(), 0600), 0);
  write_bytes(storage().responses_dir.parent_path() / "outside.bin", body);

  struct Case {
    const char* label;
    nlohmann::json form;
    const char* says;
  };
  const std::uint64_t size = body.size();
  const Case cases[] = {
      {"a path in place of a digest", {{"sha256", "../outside"}, {"size", size}}, "64 lower-case"},
      {"a digest that climbs out", {{"sha256", std::string(61, 'a') + "/.."}, {"size", size}}, "64 lower-case"},
      {"an upper-case digest", {{"sha256", std::string(64, 'A')}, {"size", size}}, "64 lower-case"},
      {"a digest one digit short", {{"sha256", kept->sha256.substr(1)}, {"size", size}}, "64 lower-case"},
      {"no digest", {{"size", size}}, "64 lower-case"},
      {"no length", {{"sha256", kept->sha256}}, "no number `size`"},
      {"a negative length", {{"sha256", kept->sha256}, {"size", -1}}, "no number `size`"},
      {"a length past the bound", {{"sha256", kept->sha256}, {"size", kKeptBodyFile.max_bytes + 1}}, "past the bound"},
      {"a length other than the file's", {{"sha256", kept->sha256}, {"size", size - 1}}, "bytes;"},
      {"a file that is not there", {{"sha256", sha256_hex("nothing")}, {"size", size}}, "No such file"},
      {"bytes of another digest", {{"sha256", altered_sha}, {"size", std::uint64_t{35}}}, "SHA-256"},
      {"a link", {{"sha256", linked_sha}, {"size", size}}, "symbolic link"},
      {"a FIFO", {{"sha256", fifo_sha}, {"size", size}}, "FIFO"},
      {"not an object", nlohmann::json::array(), "not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto refused = read_kept_body_file(storage(), c.form);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::SerializationError);
    EXPECT_NE(refused.error().message.find(c.says), std::string::npos) << refused.error().message;
    EXPECT_EQ(refused.error().message.find("A kept body file is not one: "), 0u) << refused.error().message;
  }
}

// A body file that a waiting write holds stays through a sweep of a row that named it (the
// row pruned or deleted while the write waits); once the write lets go, the next sweep
// takes it, unless a row names it.
TEST_F(KeptBodyFiles, ASweepLeavesABodyFileAWaitingWriteNamesAndTakesItOnceNoneDoes) {
  const std::string body = std::string(300'000, 'b');
  auto kept = keep_body_in_file(storage(), body);
  ASSERT_TRUE(kept) << kept.error().message;
  const fs::path file = file_of(kept->sha256);
  ASSERT_TRUE(fs::exists(file));
  const auto swept = [&](const std::string& path) {
    sweep_offloaded_files(storage(), {path});
    // The sweep runs on the history's lane: once a later job there ran, it has.
    std::promise<void> ran;
    auto done = ran.get_future();
    storage().history_upkeep->lane.post([&ran] { ran.set_value(); });
    return done.wait_for(10s) == std::future_status::ready;
  };
  ASSERT_TRUE(swept(kept->path));
  EXPECT_TRUE(fs::exists(file)) << "a body file a waiting write holds was swept";
  // A second hold on the same file (another write of the same body) keeps it too.
  auto again = keep_body_in_file(storage(), body, kept->sha256);
  ASSERT_TRUE(again);
  kept->hold = {};
  ASSERT_TRUE(swept(kept->path));
  EXPECT_TRUE(fs::exists(file));
  again->hold = {};
  // A row that names it keeps it.
  HistoryInsert row;
  row.url = "http://kept.test/row";
  row.status_code = 200;
  row.response_body = body;
  auto inserted = insert_history_entry(storage(), row);
  ASSERT_TRUE(inserted) << inserted.error().message;
  ASSERT_EQ(inserted->offloaded_body_path, kept->path);
  ASSERT_TRUE(swept(kept->path));
  EXPECT_TRUE(fs::exists(file));
  // Once nothing names it, it goes.
  ASSERT_TRUE(delete_history_entry(storage(), inserted->id).value_or(false));
  EXPECT_TRUE(poll_until([&] { return !fs::exists(file); }, 10s));
}

}  // namespace
}  // namespace corvanite::testing
