// One folder as the served page's file picker lists it, on a real temporary folder: the
// order, the kinds of links (a loop among them), hidden names, canonical paths, the
// errors that name their path, and the private copies of dropped files.

#include "core/files/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/dropped_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed before this returns and a listing
// made next sees its full size. Inside this namespace the name hides the system call, which is why
// the pipe code below spells out `::write`.
void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

//! Sets the modification (and access) time of `path` itself, a link not followed.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  // Both times get whole seconds with zero nanoseconds. A failed ASSERT leaves only this helper,
  // not the test that called it.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

//! A folder with files, folders, a hidden file, links to a folder and a file, a loop of
//! two links, a dangling link and a link to the folder itself.
class DirectoryListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listings report canonical paths, so the expected ones are built from a canonical root too; a
    // temporary folder reached through a link would otherwise never compare equal.
    root = fs::canonical(dir.path());
    write(root / "b.json", "{\"a\":1}");
    write(root / "A.yaml", "a: 1\n");
    write(root / ".secret", "x");
    fs::create_directory(root / "zeta");
    fs::create_directory(root / "Alpha");
    write(root / "Alpha" / "inside.txt", "inside");
    // The link targets are relative and so are resolved against the folder that holds the link. A
    // link may be made before its target exists, which lets `loop-a` and `loop-b` point at each
    // other and `gone` point at nothing.
    fs::create_directory_symlink("Alpha", root / "to-alpha");
    fs::create_symlink("b.json", root / "to-b");
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    fs::create_symlink("missing", root / "gone");
    fs::create_directory_symlink(".", root / "here");
    // Only the target gets the fixed time; `to-b` keeps its own, so a listing that shows this time
    // for both has followed the link.
    set_mtime(root / "b.json", 1700000000);
  }

  testing::TempDir dir;
  fs::path root;
};

// The parts of an entry that SetUp fixes. The modification time is left out because it is known
// only for `b.json`. The defaulted comparison lets whole vectors be compared, which checks order
// and count as well.
struct Shown {
  std::string name;
  DirectoryEntryKind kind;
  std::uint64_t size;
  bool link;
  bool broken_link;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const DirectoryListing& listing) {
  std::vector<Shown> out;
  for (const auto& e : listing.entries) out.push_back({e.name, e.kind, e.size, e.link, e.broken_link});
  return out;
}

constexpr auto kFile = DirectoryEntryKind::File;
constexpr auto kFolder = DirectoryEntryKind::Folder;

// Sizes are those of the target: `{"a":1}` is 7 bytes, and `to-b` shows 7 too, not the 6 bytes of
// its link text. Folders count as 0. A dangling or looping link has no target to take a kind from,
// so it is listed among the files with size 0 and both link flags set.
TEST_F(DirectoryListingTest, FoldersFirstThenFilesByNameWithLinksShownAsWhatTheyPointTo) {
  auto listing = list_directory(root.string(), false);
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_EQ(listing->path, root.string());
  EXPECT_EQ(listing->parent, root.parent_path().string());
  EXPECT_FALSE(listing->truncated);
  const std::vector<Shown> expected = {
      {"Alpha", kFolder, 0, false, false},   {"here", kFolder, 0, true, false},
      {"to-alpha", kFolder, 0, true, false}, {"zeta", kFolder, 0, false, false},
      {"A.yaml", kFile, 5, false, false},    {"b.json", kFile, 7, false, false},
      {"gone", kFile, 0, true, true},        {"loop-a", kFile, 0, true, true},
      {"loop-b", kFile, 0, true, true},      {"to-b", kFile, 7, true, false},
  };
  EXPECT_EQ(shown(*listing), expected);
  // 1700000000 seconds after the epoch is 2023-11-14T22:13:20 UTC. The other times depend on when
  // the test runs, so only their presence is checked, which includes the broken links that have no
  // target to ask.
  for (const auto& e : listing->entries) {
    if (e.name == "b.json" || e.name == "to-b") {
      EXPECT_EQ(e.modified, "2023-11-14T22:13:20+00:00") << e.name;
    }
    EXPECT_TRUE(e.modified.has_value()) << e.name;
  }
}

TEST_F(DirectoryListingTest, HiddenNamesOnlyWhenAsked) {
  auto hidden = list_directory(root.string(), true);
  ASSERT_TRUE(hidden);
  // The ten entries of the plain listing plus `.secret`. Four folders take indexes 0 to 3, so the
  // first file is at 4.
  ASSERT_EQ(hidden->entries.size(), 11u);
  EXPECT_EQ(hidden->entries[4].name, ".secret");  // the first file: "." sorts before letters
  auto plain = list_directory(root.string(), false);
  ASSERT_TRUE(plain);
  for (const auto& e : plain->entries) EXPECT_NE(e.name, ".secret");
}

TEST_F(DirectoryListingTest, ThePathListedIsAbsoluteWithLinksDotsAndHomeResolved) {
  struct Case {
    std::string given;
    fs::path listed;
  };
  // The environment belongs to the whole process, so the old value must be put back for later
  // tests. It is copied into a string because the pointer from getenv may not survive the setenv
  // that follows.
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", (root / "zeta").c_str(), 1);
  // The first path ends in a slash, since joining an empty name adds one, and the listed path has
  // none. With HOME set to `zeta`, `~/../Alpha` goes up from `zeta` to the root and down into
  // `Alpha`.
  const Case cases[] = {
      {(root / "Alpha" / ".." / "zeta" / "").string(), root / "zeta"},
      {(root / "to-alpha").string(), root / "Alpha"},
      // A link to its own folder lists that folder again: going in never grows the path.
      {(root / "here" / "here" / "here").string(), root},
      {"~", root / "zeta"},
      {"~/../Alpha", root / "Alpha"},
  };
  for (const auto& c : cases) {
    auto listing = list_directory(c.given, false);
    ASSERT_TRUE(listing) << c.given << ": " << listing.error().message;
    EXPECT_EQ(listing->path, c.listed.string()) << c.given;
    EXPECT_EQ(listing->parent, c.listed.parent_path().string()) << c.given;
  }
  // A HOME that was unset is unset again; setting it to an empty string would be a different
  // state.
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
  // `parent_path()` of "/" is "/" again, so the top folder reports no parent at all, which tells
  // the picker where going up ends.
  auto top = list_directory("/", false);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->path, "/");
  EXPECT_EQ(top->parent, std::nullopt);
}

// Messages quote the path as it was given, not as it resolves: `to-b` is named itself, not
// `b.json`. A dangling link counts as a missing folder, while a loop and a path that goes through
// a file count as bad input.
TEST_F(DirectoryListingTest, FailuresAreValuesThatNameThePath) {
  struct Case {
    std::string given;
    CoreErrorKind kind;
    std::string message;
  };
  const std::string r = root.string();
  const Case cases[] = {
      {"", CoreErrorKind::InvalidConfig, "'' is not an absolute path"},
      {"relative/folder", CoreErrorKind::InvalidConfig, "'relative/folder' is not an absolute path"},
      {r + "/nowhere", CoreErrorKind::NotFound, "The folder '" + r + "/nowhere' does not exist"},
      {r + "/gone", CoreErrorKind::NotFound, "The folder '" + r + "/gone' does not exist"},
      {r + "/b.json", CoreErrorKind::InvalidConfig, "'" + r + "/b.json' is a file, not a folder"},
      {r + "/to-b", CoreErrorKind::InvalidConfig, "'" + r + "/to-b' is a file, not a folder"},
      {r + "/b.json/deeper", CoreErrorKind::InvalidConfig, "'" + r + "/b.json/deeper' is not a folder"},
      {r + "/loop-a", CoreErrorKind::InvalidConfig, "'" + r + "/loop-a' leads into a loop of symbolic links"},
  };
  for (const auto& c : cases) {
    auto listing = list_directory(c.given, false);
    ASSERT_FALSE(listing) << c.given;
    EXPECT_EQ(listing.error().kind, c.kind) << c.given;
    EXPECT_EQ(listing.error().message, c.message);
  }
}

//! The message of listing `path` as an unprivileged user: in a child that gives up root
//! first when the test runs as root (root reads every folder), else here.
std::string listing_message_without_privileges(const std::string& path) {
  // Shared by both ways of running. Success becomes the word "listed", so one string can carry
  // either outcome through the pipe.
  auto message_of = [&] {
    auto listing = list_directory(path, false);
    return listing ? std::string("listed") : listing.error().message;
  };
  if (::geteuid() != 0) return message_of();
  std::array<int, 2> pipe_ends{};
  if (::pipe(pipe_ends.data()) != 0) return "no pipe";
  // Giving up root cannot be undone, so it happens in a child and the test process keeps its
  // rights. The child leaves through `_exit`, which runs no destructors or exit handlers, so it
  // never cleans up things the parent still uses.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user id is no longer root, the process may not change its
    // group any more.
    std::string message = (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) ? message_of() : "setuid failed";
    (void)!::write(pipe_ends[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string message;
  std::array<char, 512> buffer{};
  // The read returns 0 only when no write end is open, which is why the parent closed its own
  // before this loop. Longer messages arrive in pieces of up to 512 bytes and are joined.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) message.append(buffer.data(), n);
  ::close(pipe_ends[0]);
  // Waiting comes after the pipe is drained, so a child with much to write cannot block for ever.
  // It also reaps the child; the result is in the text, so the status is not looked at.
  int status = 0;
  ::waitpid(child, &status, 0);
  return message;
}

TEST_F(DirectoryListingTest, AnUnreadableFolderIsPermissionDenied) {
  const fs::path locked = root / "locked";
  fs::create_directory(locked);
  // Others may read the test's folder (for the child that is not root) but not the
  // locked one; its owner may write and pass through it, not read it.
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  // Mode 0300 gives the owner write and search but no read, so an ordinary user who owns the
  // folder is refused as well as the unprivileged child.
  ASSERT_EQ(::chmod(locked.c_str(), 0300), 0);
  EXPECT_EQ(listing_message_without_privileges(locked.string()),
            "Permission denied: the folder '" + locked.string() + "' cannot be read");
  // The same user can list the folder above, so the refusal comes from the mode of `locked`
  // itself. An unreadable folder inside does not make its parent's listing fail.
  EXPECT_EQ(listing_message_without_privileges(root.string()), "listed");
  ::chmod(locked.c_str(), 0700);
}

TEST(DirectoryListing, AFolderOfMoreThanTheBoundIsTruncated) {
  testing::TempDir dir;
  // The loop includes the bound, so it makes one file more than a listing may hold. Each
  // descriptor is closed at once, or the loop would run into the limit on open files.
  for (std::size_t i = 0; i <= kMaxDirectoryEntries; ++i) {
    const int fd = ::open((dir.path() / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto listing = list_directory(dir.path().string(), false);
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->truncated);
  EXPECT_EQ(listing->entries.size(), kMaxDirectoryEntries);
  // Removing one file leaves exactly the bound. That is a full listing, not a truncated one,
  // although the number of entries is the same as before.
  ASSERT_EQ(::unlink((dir.path() / "f0").c_str()), 0);
  listing = list_directory(dir.path().string(), false);
  ASSERT_TRUE(listing);
  EXPECT_FALSE(listing->truncated);
  EXPECT_EQ(listing->entries.size(), kMaxDirectoryEntries);
}

TEST(StartFolders, HomeAndTheDataFolderAbsolute) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "data");
  // The detour through `..` must be gone from the result. The home folder depends on the machine,
  // so only its being absolute is checked.
  const auto folders = start_folders(dir.path() / "data" / ".." / "data");
  EXPECT_EQ(folders.data_dir, (fs::canonical(dir.path()) / "data").string());
  ASSERT_TRUE(folders.home.has_value());
  EXPECT_EQ(folders.home->front(), '/');
}

TEST(DroppedFiles, TheNameKeptIsOneCleanSegment) {
  struct Case {
    std::string given;
    std::string kept;
  };
  // Both slashes and backslashes separate segments, and only the last segment counts. An empty
  // segment, `.` and `..` cannot name a file and get the fallback name. Control characters are
  // dropped, and an overlong name loses its stem but keeps its extension.
  const Case cases[] = {
      {"collection.postman.json", "collection.postman.json"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\me\\export.har", "export.har"},
      {"..", "dropped-file"},
      {".", "dropped-file"},
      {"", "dropped-file"},
      {"folder/", "dropped-file"},
      {"bad\nname\x01.json", "badname.json"},
      {std::string(300, 'x') + ".yaml", "dropped-file.yaml"},
      {std::string(300, 'x'), "dropped-file"},
  };
  for (const auto& c : cases) EXPECT_EQ(dropped_file_name(c.given), c.kept) << c.given;
}

TEST(DroppedFiles, EachCopyIsPrivateInAFolderOfItsOwnAndOldCopiesGo) {
  testing::TempDir data;
  auto first = keep_dropped_file(data.path(), "../team.json", "{\"x\":1}");
  ASSERT_TRUE(first) << first.error().message;
  const fs::path copy = *first;
  EXPECT_EQ(copy.filename(), "team.json");
  // The layout is the dropped files folder, then a folder with a 16-character name for this one
  // copy, then the cleaned name.
  EXPECT_EQ(copy.parent_path().parent_path(), dropped_files_dir(data.path()));
  EXPECT_EQ(copy.parent_path().filename().string().size(), 16u);
  EXPECT_EQ(testing::read_file_bytes(copy), "{\"x\":1}");
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions, which give the owner access
  // and nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(copy.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The same name again gets a folder of its own; a copy older than a day goes.
  auto second = keep_dropped_file(data.path(), "team.json", "{}");
  ASSERT_TRUE(second);
  EXPECT_NE(fs::path(*second).parent_path(), copy.parent_path());
  // Ageing the copy's folder is enough to make it old; the file's own time stays fresh. The next
  // call to keep a file does the removal, and the second copy survives because its folder is new.
  set_mtime(copy.parent_path(), 1700000000);
  auto third = keep_dropped_file(data.path(), "other.yaml", "a: 1");
  ASSERT_TRUE(third);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(*second));

  // One byte over the limit is refused, and the error names the dropped file.
  auto too_big = keep_dropped_file(data.path(), "huge.json", std::string(kMaxDroppedFileBytes + 1, ' '));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(too_big.error().message, "The dropped file 'huge.json' is larger than 32 MiB");
}

}  // namespace
}  // namespace corvanite
