// The data folder's own id: made once from the system's random source in a private file
// of the data folder, the same at every later start, and a file that holds no id is
// named in the failure and left as it is.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/platform/data_folder_id.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderId, IsMadeOncePrivateAndKeptAcrossStarts) {
  testing::TempDir dir;
  const std::string first = load_or_create_data_folder_id(dir.path()).value();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  const fs::path file = dir / std::string(kDataFolderIdFileName);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_or_create_data_folder_id(dir.path()).value(), first);
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
  // Another data folder is another id.
  testing::TempDir other;
  EXPECT_NE(load_or_create_data_folder_id(other.path()).value(), first);
}

TEST(DataFolderId, AFileThatHoldsNoIdIsNamedAndLeftAsItIs) {
  for (const std::string& text : {std::string("not an id\n"), std::string(""), std::string(32, 'G')}) {
    SCOPED_TRACE(text);
    testing::TempDir dir;
    const fs::path file = dir / std::string(kDataFolderIdFileName);
    testing::write_file(file, text);
    auto loaded = load_or_create_data_folder_id(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, CoreErrorKind::StorageError);
    EXPECT_NE(loaded.error().message.find(file.string()), std::string::npos) << loaded.error().message;
    EXPECT_EQ(testing::read_file_bytes(file), text);
  }
}

}  // namespace
}  // namespace corvanite
