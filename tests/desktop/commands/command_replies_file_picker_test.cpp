// The real commands through the dispatcher (command_replies_fixture.h): the served page's
// file picker (one folder's listing, the start folders) and dropped files.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

namespace fs = std::filesystem;

// Calls the file picker's commands on a real engine and checks the replies against files the tests
// themselves put in a temporary folder. Refusals are compared through a table of cases, while a
// successful listing is taken apart field by field. The dropped-file test follows the data one
// step further: the path that keep_dropped_file returns is handed to import_collections_preview,
// which has to find the same file there.
TEST_F(CommandRepliesTest, ListDirectory) {
  // Replies are compared with these paths as text, so the temporary folder is resolved first; a
  // symbolic link in its path could otherwise give the same folder two spellings.
  const fs::path folder = fs::canonical(dir.path()) / "picked";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "team.json") << "{}";
  std::ofstream(folder / ".hidden") << "x";
  const std::string f = folder.string();
  const ReplyCase cases[] = {
      {"list_directory", {{"path", f}, {"showHidden", false}}, "ok"},
      {"list_directory", {{"path", f + "/missing"}, {"showHidden", false}},
       json({{"error", {{"kind", "NotFound"}, {"message", "The folder '" + f + "/missing' does not exist"}}}})},
      {"list_directory", {{"path", f + "/team.json"}, {"showHidden", true}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "'" + f + "/team.json' is a file, not a folder"}}}})},
      {"list_directory", {{"path", "picked"}, {"showHidden", false}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "'picked' is not an absolute path"}}}})},
      {"list_directory", {{"path", f}}, "refused"},
  };
  expect_replies(cases);
  // The path goes through sub/.. and has to come back as plain f. With showHidden true, .hidden
  // counts towards the three entries.
  const json listed = call("list_directory", {{"path", f + "/sub/.."}, {"showHidden", true}}).at("ok");
  EXPECT_EQ(listed["path"], f);
  EXPECT_EQ(listed["parent"], folder.parent_path().string());
  EXPECT_EQ(listed["truncated"], false);
  ASSERT_EQ(listed["entries"].size(), 3u);
  // The positions are part of the check: the folder sub comes before .hidden, although a plain
  // sort by name would put the dot first.
  const json& sub = listed["entries"][0];
  EXPECT_EQ(sub["name"], "sub");
  EXPECT_EQ(sub["kind"], "folder");
  EXPECT_EQ(sub["size"], 0);
  EXPECT_EQ(listed["entries"][1]["name"], ".hidden");
  const json& file = listed["entries"][2];
  EXPECT_EQ(file["name"], "team.json");
  EXPECT_EQ(file["kind"], "file");
  EXPECT_EQ(file["size"], 2);
  EXPECT_TRUE(file["modified"].is_string());
  EXPECT_EQ(file["link"], false);
  EXPECT_EQ(file["broken_link"], false);
}

TEST_F(CommandRepliesTest, ListStartFolders) {
  const json folders = call("list_start_folders", json::object()).at("ok");
  // weakly_canonical also accepts a path whose last parts do not exist.
  EXPECT_EQ(folders["data_dir"], fs::weakly_canonical(engine.data_dir).string());
  EXPECT_TRUE(folders["home"].is_string());
}

TEST_F(CommandRepliesTest, KeepDroppedFile) {
  // The ../ in the name must not lead the copy out of its folder; just collection.json is left of
  // it.
  const json kept = call("keep_dropped_file", {{"name", "../collection.json"}, {"text", "{\"info\":{}}"}});
  ASSERT_TRUE(kept.contains("ok")) << kept.dump();
  const fs::path copy = kept["ok"].get<std::string>();
  EXPECT_EQ(copy.filename(), "collection.json");
  // Two parents up is temp/dropped, so the copy lies in a folder of its own below it.
  EXPECT_EQ(copy.parent_path().parent_path(), engine.data_dir / "temp" / "dropped");
  EXPECT_EQ(read_reply_test_file(copy), "{\"info\":{}}");
  // The import reads the copy by its path.
  const json preview = call("import_collections_preview", {{"paths", json::array({copy.string()})}}).at("ok");
  EXPECT_EQ(preview["sources"][0]["file_name"], "collection.json");
  const ReplyCase cases[] = {
      {"keep_dropped_file", {{"name", "a.json"}}, "refused"},
      {"keep_dropped_file", {{"name", "a.json"}, {"text", 3}}, "refused"},
  };
  expect_replies(cases);
}

}  // namespace
}  // namespace corvanite::desktop
