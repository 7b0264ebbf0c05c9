// Writing and reading collection documents on disk: names, messages, manifest replacement,
// and what an interrupted write leaves behind.

#include <csignal>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "core/storage/collections_fs/sync_paths.h"
#include "document_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing_docs::minimal_request;

// The stream is a temporary that is destroyed, and so flushed and closed, at the end of the
// statement: the text can be read as soon as the call returns.
void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Gives the names directly inside `dir`, without descending. Directory order is unspecified, so
// they are sorted to compare equal to a fixed list.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RequestFiles, NewFileTakesTheGivenNameOrTheSlugOfTheRequestName) {
  struct Case {
    const char* request_name;
    std::optional<std::string> folder;
    std::optional<std::string> file_name;
    bool toml;
    const char* expected;  // relative to the collection directory
  };
  // The slug is lower case with a hyphen for the space and no punctuation: "My Request!" becomes
  // my-request. A blank request name falls back to "request", while a blank file name or folder
  // counts as not given. A given file name keeps its own ending, as kept.yml does.
  const Case cases[] = {
      {"My Request!", std::nullopt, std::nullopt, false, "my-request.yaml"},
      {"My Request!", std::nullopt, std::nullopt, true, "my-request.toml"},
      {"   ", std::nullopt, std::nullopt, false, "request.yaml"},
      {"x", std::nullopt, std::string("kept.yml"), false, "kept.yml"},
      {"Named", std::nullopt, std::string("  "), false, "named.yaml"},
      {"Top", std::string("   "), std::nullopt, false, "top.yaml"},
      {"Deep", std::string("users/admin"), std::nullopt, true, "users/admin/deep.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    testing::TempDir dir;
    auto doc = minimal_request();
    doc.name = c.request_name;
    auto path = write_new_request_file(dir.path(), c.toml, doc, c.folder, c.file_name);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, dir / c.expected);
    auto read = read_request_file("col", *path);
    ASSERT_TRUE(read) << read.error().message;
    // Only the file name is derived from the request name. The name inside the document comes back
    // unchanged, even when it is three spaces.
    EXPECT_TRUE(*read == doc);
  }
}

TEST(RequestFiles, ReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  testing::TempDir dir;
  const auto path = write_new_request_file(dir.path(), false, minimal_request(), std::nullopt, std::nullopt).value();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // umask() can report the mask only by setting another one, so the old value is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // With the common mask 022 this is 0666 & ~022 = 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  // 0640 differs from what a new file gets under common masks, so finding it after the second
  // write shows that the mode was carried over from the replaced file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The same request gives the same file name, so this call replaces the file instead of adding
  // another.
  ASSERT_TRUE(write_new_request_file(dir.path(), false, minimal_request(), std::nullopt, std::nullopt));
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(RequestFiles, FailuresNameTheActionThePathAndTheSystemError) {
  testing::TempDir dir;
  write_text(dir / "plain-file", "x");
  // A regular file stands where a parent folder is needed, so creating `sub` below it fails before
  // any request file is written.
  auto blocked = write_new_request_file(dir / "plain-file", false, minimal_request(), std::string("sub"), std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(blocked.error().message,
            "Failed to create collection directory '" + (dir / "plain-file/sub").string() + "': Not a directory");

  // A directory under the target's name lets everything succeed up to the point where the new file
  // should take its place.
  fs::create_directory(dir / "taken");
  auto onto_directory =
      write_new_request_file(dir.path(), false, minimal_request(), std::nullopt, std::string("taken"));
  ASSERT_FALSE(onto_directory);
  EXPECT_EQ(onto_directory.error().message,
            "Failed to write request file '" + (dir / "taken").string() + "': Is a directory");

  auto missing = read_request_file("col", dir / "missing.yaml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(missing.error().message,
            "Failed to read '" + (dir / "missing.yaml").string() + "': No such file or directory");

  // This file can be read but lacks a required field, so the error is a SerializationError and not
  // the StorageError of a file that is missing.
  write_text(dir / "bad.yaml", "name: x\n");
  auto bad = read_request_file("col", dir / "bad.yaml");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::SerializationError);
  EXPECT_NE(bad.error().message.find("missing field `url`"), std::string::npos) << bad.error().message;

  const CoreError removed =
      file_operation_error("remove", "/no/such", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(removed.kind, CoreErrorKind::StorageError);
  EXPECT_EQ(removed.message, "Failed to remove '/no/such': No such file or directory");
}

// The collection reader reads files of up to 16 MiB: every request writer refuses a larger
// file before anything is written, and one of exactly the bound is written and reads back.
TEST(RequestFiles, AFileOverTheReadersBoundIsRefusedAndNothingIsWritten) {
  testing::TempDir dir;
  const fs::path existing = dir / "get-user.yaml";
  ASSERT_TRUE(write_request_file_at(existing, minimal_request(), false));
  const std::string before = read_file_bytes(existing);
  // What the file holds besides a body of letters, which is written as it stands.
  auto lettered = minimal_request();
  lettered.body.assign(1000, 'x');
  // Taking the body's 1000 bytes from the whole size leaves the bytes for all other fields. Since
  // letters need no escaping, a file with a body of n letters then has overhead + n bytes.
  const std::uint64_t overhead = request_file_size(lettered, false).value() - lettered.body.size();

  // Drops the path from a successful result, so that all three calls fit into one table of Status
  // values.
  const auto status_of = [](const Result<fs::path>& written) -> Status {
    if (!written) return std::unexpected(written.error());
    return {};
  };
  auto big = minimal_request();
  // One byte over tests the edge of the bound: 16 MiB is 16777216 bytes, so the first size is
  // 16777217. The second is clearly above it.
  for (const std::uint64_t extra : {std::uint64_t{1}, std::uint64_t{1'000'000}}) {
    big.body.assign(16 * 1024 * 1024 - overhead + extra, 'x');
    const std::uint64_t size = request_file_size(big, false).value();
    // Confirms that the body was sized correctly; without this a wrong overhead could pass for a
    // refusal at the bound.
    ASSERT_EQ(size, 16 * 1024 * 1024 + extra);
    const std::string why = fmt::format("': it would be {} bytes; a collection file may be at most 16 MiB", size);
    const std::string new_file = "Failed to write request file '" + (dir / "big.yaml").string();
    // The three calls run while this table is being built, so the loop and the directory checks
    // below look at the state after all of them.
    const struct {
      Status status;
      std::string message;
    } writes[] = {
        {write_request_file_at(existing, big, false), "Failed to write '" + existing.string() + why},
        {status_of(write_new_request_file(dir.path(), false, big, std::nullopt, std::string("big.yaml"))),
         new_file + why},
        {check_new_request_file_size(dir / "big.yaml", big, false), new_file + why},
    };
    for (const auto& w : writes) {
      ASSERT_FALSE(w.status);
      EXPECT_EQ(w.status.error().kind, CoreErrorKind::StorageError);
      EXPECT_EQ(w.status.error().message, w.message);
    }
    EXPECT_EQ(read_file_bytes(existing), before);
    // The exact listing rules out a big.yaml and also a temporary file left behind by a refused
    // write.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"get-user.yaml"});
  }

  // Exactly 16777216 bytes must pass all three steps, check, write and read: the bound is
  // inclusive and is the same for writer and reader.
  big.body.assign(16 * 1024 * 1024 - overhead, 'x');
  ASSERT_TRUE(check_new_request_file_size(existing, big, false));
  ASSERT_TRUE(write_request_file_at(existing, big, false));
  EXPECT_EQ(fs::file_size(existing), 16 * 1024 * 1024);
  const auto read = read_request_file("col", existing);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->body, big.body);
}

// ---- an interrupted write ----

//! Replaces the request file in a child process limited to `limit` bytes per file. With
//! SIGXFSZ at its default the child is killed inside the write; ignored, the write fails.
int replace_under_file_size_limit(const fs::path& dir, bool killed) {
  // The limit and the signal setting belong to the process, so they are changed in a child and the
  // test program keeps its own.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    // The 64 KiB body is sixteen times the 4096 bytes allowed, so the limit is hit partway through
    // the file and not at its start.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto doc = minimal_request();
    doc.body.assign(64 * 1024, 'x');
    auto written = write_new_request_file(dir, false, doc, std::nullopt, std::nullopt);
    // The child cannot report through gtest, so it checks the message itself and passes the
    // verdict on as exit code: 0 for the expected refusal, 1 for anything else, including a write
    // that succeeds.
    const bool refused = !written && written.error().message == "Failed to write request file '" +
                                                                    (dir / "get-user.yaml").string() +
                                                                    "': File too large";
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // This is the raw wait status; the caller has to take it apart with WIFSIGNALED, WIFEXITED and
  // their companions.
  return status;
}

TEST(RequestFiles, InterruptedWriteLeavesTheOldFileWhole) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed inside the write" : "write refused by the size limit");
    testing::TempDir dir;
    const auto path = write_new_request_file(dir.path(), false, minimal_request(), std::nullopt, std::nullopt).value();
    const std::string before = read_file_bytes(path);

    const int status = replace_under_file_size_limit(dir.path(), killed);
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Holds for both endings because the new text goes to a temporary file first: the old file is
    // not opened for writing, so a partial write cannot reach it.
    EXPECT_EQ(read_file_bytes(path), before);
    auto read = read_request_file("col", path);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(*read == minimal_request());

    // A killed writer leaves its temporary behind, under a name that the watcher does not
    // report and the collection scan skips (a leading "." and a ".tmp" ending).
    const auto names = entries(dir.path());
    // A refused write still has control and removes its temporary, leaving one entry; a killed one
    // cannot clean up and leaves two.
    ASSERT_EQ(names.size(), killed ? 2u : 1u);
    for (const auto& name : names) {
      if (name == "get-user.yaml") continue;
      EXPECT_TRUE(name.starts_with(".get-user.yaml.")) << name;
      EXPECT_TRUE(name.ends_with(".tmp")) << name;
      EXPECT_FALSE(qualifies_for_reload(dir / name));
    }
  }
}

// ---- folder manifests ----

TEST(FolderManifests, WritingReplacesAManifestOfAnotherNameOnlyAfterTheNewOneIsWritten) {
  struct Case {
    std::vector<std::string> existing;
    bool toml;
    std::vector<std::string> after;
  };
  // Whatever was there before, exactly one manifest remains, in the format asked for. The third
  // row has two old names, and both must go; in the second, old and new name are the same, so the
  // file just written must not be removed as a leftover.
  const Case cases[] = {
      {{"folder.yml"}, true, {"folder.toml"}},
      {{"folder.yaml"}, false, {"folder.yaml"}},
      {{"folder.yaml", "folder.yml"}, true, {"folder.toml"}},
      {{"folder.toml"}, false, {"folder.yaml"}},
      {{}, false, {"folder.yaml"}},
  };
  const DiskFolderManifest manifest{"Users", std::nullopt, AuthConfig{}};
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto folder = dir / "users";
    fs::create_directory(folder);
    // The same text goes into folder.toml, where it is not valid TOML. Old manifests are replaced
    // without having to parse.
    for (const auto& name : c.existing) write_text(folder / name, "name: old\n");
    auto path = write_folder_manifest(folder, c.toml, manifest);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, folder / (c.toml ? "folder.toml" : "folder.yaml"));
    // An exact comparison, so a temporary file left in the folder would fail it as well.
    EXPECT_EQ(entries(folder), c.after);
    auto read = read_folder_manifest(folder, "col");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(*read == manifest);
  }
}

TEST(FolderManifests, FailedWriteKeepsTheOldManifest) {
  testing::TempDir dir;
  write_text(dir / "folder.yml", "name: old\n");
  // The directory occupies the name of the new manifest, so the write fails at a moment when the
  // old folder.yml still exists.
  fs::create_directory(dir / "folder.toml");
  auto written = write_folder_manifest(dir.path(), true, DiskFolderManifest{"New", std::nullopt, std::nullopt});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(written.error().message, "Failed to write '" + (dir / "folder.toml").string() + "': Is a directory");
  // The old manifest is removed only after a successful write; in the other order this failure
  // would leave the folder without any manifest.
  EXPECT_EQ(read_file_bytes(dir / "folder.yml"), "name: old\n");

  write_text(dir / "file", "");
  // Here the folder itself cannot be created, and the message says so instead of naming a manifest
  // file.
  auto no_dir = write_folder_manifest(dir / "file", false, DiskFolderManifest{});
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message, "Failed to create folder '" + (dir / "file").string() + "': Not a directory");
}

// ---- collection manifests ----

DiskCollectionManifest demo_manifest(CollectionFormat format) {
  DiskCollectionManifest manifest;
  manifest.id = "col-demo";
  manifest.name = "Demo \"quoted\"";
  manifest.format = format;
  manifest.folders = {{"folder-a", "A", "a", NetworkSettings{}, std::nullopt}};
  // `network` is optional and has to be given a value before the next line reaches into it.
  manifest.network = NetworkSettings{};
  manifest.network->dns_servers = {"1.1.1.1", "9.9.9.9"};
  return manifest;
}

TEST(CollectionManifests, WrittenManifestReadsBackInItsFormatAndLeavesTheOtherFile) {
  for (const auto format : {CollectionFormat::Yaml, CollectionFormat::Toml}) {
    testing::TempDir dir;
    const bool toml = format == CollectionFormat::Toml;
    // The manifest of the other format holds text that parses as neither, so the final check would
    // notice if it were rewritten or removed.
    write_text(dir / (toml ? "collection.yaml" : "collection.toml"), "left alone");
    const auto manifest = demo_manifest(format);
    // The folder `new` does not exist yet; writing the manifest creates it.
    auto path = write_collection_manifest(dir / "new", manifest);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, dir / "new" / (toml ? "collection.toml" : "collection.yaml"));
    // The id, name and format passed here serve only when no manifest exists. The values in the
    // file win, also for the TOML case, where the format passed in is YAML.
    auto read = read_collection_manifest(dir / "new", "ignored", "ignored", CollectionFormat::Yaml);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(*read == manifest);
    // Now the other format's file is in the same folder. Unlike folder manifests, collection
    // manifests do not replace one another across formats.
    EXPECT_TRUE(write_collection_manifest(dir.path(), manifest));
    EXPECT_EQ(read_file_bytes(dir / (toml ? "collection.yaml" : "collection.toml")), "left alone");
  }
}

TEST(CollectionManifests, ReadingPrefersYamlAndFallsBackToAFreshManifest) {
  testing::TempDir dir;
  // With no manifest in the folder the arguments become the result, and the rest stays empty.
  auto fresh = read_collection_manifest(dir.path(), "col-x", "X", CollectionFormat::Toml);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(*fresh == (DiskCollectionManifest{"col-x", "X", CollectionFormat::Toml, {}, std::nullopt, std::nullopt}));

  ASSERT_TRUE(write_collection_manifest(dir.path(), demo_manifest(CollectionFormat::Toml)));
  auto yaml = demo_manifest(CollectionFormat::Yaml);
  yaml.name = "From YAML";
  ASSERT_TRUE(write_collection_manifest(dir.path(), yaml));
  // Both files exist and TOML is the format passed in, yet the YAML file is the one read.
  auto both = read_collection_manifest(dir.path(), "col-x", "X", CollectionFormat::Toml);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->name, "From YAML");

  // The valid collection.toml is still in place at this point. The error shows that a broken YAML
  // manifest is reported and not passed over in favour of the TOML one.
  write_text(dir / "collection.yaml", "name: no id\n");
  auto bad = read_collection_manifest(dir.path(), "col-x", "X", CollectionFormat::Yaml);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::SerializationError);
  EXPECT_TRUE(bad.error().message.starts_with("collection.yaml: missing field `id`")) << bad.error().message;

  // With the YAML file gone the TOML one is read, and the error starts with that file's name.
  fs::remove(dir / "collection.yaml");
  write_text(dir / "collection.toml", "id = 1\n");
  auto bad_toml = read_collection_manifest(dir.path(), "col-x", "X", CollectionFormat::Yaml);
  ASSERT_FALSE(bad_toml);
  EXPECT_TRUE(bad_toml.error().message.starts_with("collection.toml: ")) << bad_toml.error().message;

  fs::remove(dir / "collection.toml");
  // A directory under the manifest's name does not count as a missing manifest: reading fails with
  // a StorageError instead of giving a fresh one.
  fs::create_directory(dir / "collection.yaml");
  auto unreadable = read_collection_manifest(dir.path(), "col-x", "X", CollectionFormat::Yaml);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(unreadable.error().message, "it is a directory, not a regular file");
}

TEST(CollectionManifests, CreatingTheFolderOrWritingTheFileFails) {
  testing::TempDir dir;
  write_text(dir / "file", "");
  // Two different steps can fail, and each has its own message. Here a regular file stands where
  // the folder should be, so the first step fails; below, the folder exists and the manifest's own
  // name is taken by a directory.
  auto no_dir = write_collection_manifest(dir / "file", demo_manifest(CollectionFormat::Yaml));
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message,
            "Failed to create collection folder '" + (dir / "file").string() + "': Not a directory");
  fs::create_directory(dir / "collection.yaml");
  auto onto_directory = write_collection_manifest(dir.path(), demo_manifest(CollectionFormat::Yaml));
  ASSERT_FALSE(onto_directory);
  EXPECT_EQ(onto_directory.error().message,
            "Failed to write collection manifest '" + (dir / "collection.yaml").string() + "': Is a directory");
}

}  // namespace
}  // namespace corvanite
