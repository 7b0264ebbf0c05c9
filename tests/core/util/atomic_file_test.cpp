// Replacing a file atomically: the mode a file ends with, the temporary's name, and what a
// failure leaves.

#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/util/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a regular
// file's 0100644 becomes 0644. The struct starts zeroed, so a failed stat reads as mode 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(AtomicFile, ModeOfTheWrittenFile) {
  testing::TempDir dir;
  const auto path = dir / "a.txt";
  std::ofstream(path) << "old";
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomically(path, "private"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(testing::read_file_bytes(path), "private");

  // The mode is moved away from 0600 first, so that keeping it can be told apart from setting the
  // private mode again.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file_atomically(path, "kept", AtomicFileMode::KeepExisting));
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(testing::read_file_bytes(path), "kept");

  // With no existing file to copy from, the expected mode follows the umask: 0666 without the bits
  // of 027 is 0640.
  const mode_t mask = ::umask(027);
  ASSERT_TRUE(replace_file_atomically(dir / "new.txt", "", AtomicFileMode::KeepExisting));
  ::umask(mask);
  EXPECT_EQ(mode_of(dir / "new.txt"), 0640u);
}

TEST(AtomicFile, FailureLeavesTheTargetAndNoTemporary) {
  testing::TempDir dir;
  auto missing = replace_file_atomically(dir / "no-dir" / "a.txt", "x", AtomicFileMode::KeepExisting);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, "create");
  EXPECT_EQ(missing.error().error, ENOENT);
  EXPECT_EQ(write_file_atomically(dir / "no-dir" / "a.txt", "x").error().message,
            "Could not create '" + (dir / "no-dir" / "a.txt").string() + "': No such file or directory");

  // A file cannot be renamed over a directory, so this failure comes at the last step. One
  // remaining entry, the directory itself, shows that the temporary is gone.
  std::filesystem::create_directory(dir / "target");
  auto onto_directory = replace_file_atomically(dir / "target", "x", AtomicFileMode::KeepExisting);
  ASSERT_FALSE(onto_directory);
  EXPECT_EQ(onto_directory.error().step, "replace");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "target"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace corvanite
