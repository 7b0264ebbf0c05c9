// Attachment files on a real disk: missing folders made private, a file written twice
// keeps the second contents and stays private, the failure texts, and a body kept whole
// as body.bin for a request draft.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/runtime/runtime.h"
#include "core/capture/attachments.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

unsigned permission_bits(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

class AttachmentFiles : public ::testing::Test {
 protected:
  Status write(const fs::path& path, std::string_view bytes) {
    return testing::run_sync(runtime_, write_attachment(runtime_.blocking_pool(), path, bytes));
  }

  Runtime runtime_{1, 1};
  testing::TempDir dir_;
};

TEST_F(AttachmentFiles, MissingFoldersAreMadeAndASecondWriteReplacesTheFile) {
  const fs::path root = dir_ / "webhooks" / "attachments";
  const fs::path file = root / "wh-1" / "0-report.pdf";
  ASSERT_TRUE(write(file, "first contents"));
  EXPECT_EQ(testing::read_file_bytes(file), "first contents");
  ASSERT_TRUE(write(file, "second"));
  EXPECT_EQ(testing::read_file_bytes(file), "second");
  // Bytes of every value arrive unchanged, and an empty file is a file.
  const std::string binary("\0\xFF\r\n\x80", 5);
  ASSERT_TRUE(write(root / "wh-1" / "body.bin", binary));
  EXPECT_EQ(testing::read_file_bytes(root / "wh-1" / "body.bin"), binary);
  ASSERT_TRUE(write(root / "wh-1" / "1-empty.txt", ""));
  EXPECT_TRUE(fs::is_regular_file(root / "wh-1" / "1-empty.txt"));

  // What senders uploaded stays private, whatever the umask.
  for (const fs::path& folder : {dir_ / "webhooks", root, root / "wh-1"}) EXPECT_EQ(permission_bits(folder), 0700u) << folder;
  EXPECT_EQ(permission_bits(file), 0600u);
  EXPECT_EQ(permission_bits(root / "wh-1" / "1-empty.txt"), 0600u);
  // No temporary file is left beside the attachments.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "wh-1")) ++entries;
  EXPECT_EQ(entries, 3u);
}

TEST_F(AttachmentFiles, FailuresNameTheFolderOrTheFile) {
  const fs::path regular = dir_ / "plain-file";
  ASSERT_TRUE(write(regular, "x"));

  const auto under_file = write(regular / "sub" / "a.bin", "y");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(under_file.error().message, "Cannot create '" + (regular / "sub").string() + "': Not a directory");

  const auto beside_file = write(regular / "a.bin", "y");
  ASSERT_FALSE(beside_file);
  EXPECT_EQ(beside_file.error().message,
            "Cannot create '" + regular.string() + "': the path exists and is not a folder");

  const fs::path folder = dir_ / "a-folder";
  fs::create_directories(folder / "taken");
  const auto onto_folder = write(folder / "taken", "z");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(onto_folder.error().message, "Cannot write '" + (folder / "taken").string() + "': Is a directory");
}

TEST_F(AttachmentFiles, ABodyKeptWholeBecomesTheTabsBinaryBody) {
  RequestTabState tab;
  tab.body = "before";
  const fs::path folder = dir_ / "attachments" / "wh-2";
  const Status kept = testing::run_sync(runtime_, attach_body_file(runtime_.blocking_pool(), tab, folder, "\x01\x02raw"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(tab.body_mode, BodyMode::Binary);
  EXPECT_EQ(tab.body, (folder / "body.bin").string());
  EXPECT_EQ(testing::read_file_bytes(folder / "body.bin"), "\x01\x02raw");

  // A folder that cannot be made leaves the tab as it was.
  RequestTabState untouched;
  untouched.body = "before";
  const fs::path blocked = dir_ / "attachments" / "wh-2" / "body.bin" / "inner";
  const Status refused = testing::run_sync(runtime_, attach_body_file(runtime_.blocking_pool(), untouched, blocked, "x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Cannot create '" + blocked.string() + "': Not a directory");
  EXPECT_EQ(untouched.body, "before");
  EXPECT_EQ(untouched.body_mode, BodyMode::None);
}

}  // namespace
}  // namespace corvanite
