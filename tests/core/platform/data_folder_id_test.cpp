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

// The file keeps the folder the id was made in beside it; a file of the last version holds
// the id alone and still reads.
TEST(DataFolderId, TheFileRecordsWhereTheIdWasMade) {
  testing::TempDir dir;
  const fs::path file = dir / std::string(kDataFolderIdFileName);
  const DataFolderIdRecord made = create_data_folder_id(dir.path(), "/home/u/.local/share/corvanite \"x\"\n").value();
  EXPECT_EQ(read_data_folder_id(dir.path()).value(), made);
  EXPECT_EQ(made.made_in, "/home/u/.local/share/corvanite \"x\"\n");
  // Written again, in place, for a move.
  const DataFolderIdRecord moved{made.id, "/elsewhere"};
  ASSERT_TRUE(write_data_folder_id(dir.path(), moved));
  EXPECT_EQ(read_data_folder_id(dir.path()).value(), moved);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The last version's file: the id and a line end.
  testing::write_file(file, made.id + "\n");
  EXPECT_EQ(read_data_folder_id(dir.path()).value(), (DataFolderIdRecord{made.id, std::nullopt}));
  EXPECT_EQ(load_or_create_data_folder_id(dir.path()).value(), made.id);
  // No file: none, and nothing is made by reading.
  fs::remove(file);
  EXPECT_EQ(read_data_folder_id(dir.path()).value(), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
}

// A folder whose name is not UTF-8 (a Linux name may be any bytes) cannot be written as
// the JSON text: the file then holds the id alone, which reads as a file of the last
// version does.
TEST(DataFolderId, AFolderNameThatIsNotUtf8LeavesTheIdAlone) {
  testing::TempDir parent;
  const fs::path dir = parent / "data-\xff\xfe";
  fs::create_directory(dir);
  const DataFolderIdRecord made = create_data_folder_id(dir, dir.string()).value();
  EXPECT_EQ(made.made_in, std::nullopt);
  EXPECT_EQ(read_data_folder_id(dir).value(), made);
  ASSERT_TRUE(write_data_folder_id(dir, DataFolderIdRecord{made.id, dir.string()}));
  EXPECT_EQ(read_data_folder_id(dir).value(), made);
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
