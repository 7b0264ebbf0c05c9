// Folder manifests: the record in YAML and TOML, and finding and reading the manifest of
// a real folder on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "tests/core/storage/collections_fs/file_cases.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using M = DiskFolderManifest;

// Folder manifests are tested at two levels. A table gives short YAML and TOML texts with the
// record or fault they must read to, and a fixture writes real files into a fresh directory for
// find_folder_manifest and read_folder_manifest. The fixture flattens a read to one string, so a
// single comparison covers name and sections, or path, message and position. Its tests may write
// several files in turn: the order in which names are tried decides which one the next read sees.
Outcome<M> reads_manifest(std::function<void(M&)> edit = {}) { return reads<M>(std::move(edit)); }
Outcome<M> fails_manifest(std::string expected) { return fails<M>(std::move(expected)); }
Outcome<M> no_manifest_case() { return no_case<M>(); }

TEST(FolderManifestFiles, Record) {
  // Shared by YAML, where a bare 42 is accepted as text, and by TOML's quoted "42"; TOML's bare 42
  // is an integer and is refused.
  const auto named_42 = [](M& m) { m.name = "42"; };
  // A row is a label, a YAML text with its outcome, then a TOML text with its outcome; an empty
  // text with no_manifest_case() stands where a format has no case. Places after @ count from the
  // row's own first line: in `network = { timeout_ms = "x" }` on the second line the opening quote
  // is the 26th character, hence 2:26.
  run_file_cases<M>(
      {
          {"comments only: the empty manifest", "# just a note\n", reads_manifest(), "# just a note\n", reads_manifest()},
          {"a bare document marker", "---\n", reads_manifest(), "", no_manifest_case()},
          {"name and both sections", "name: Auth\nnetwork: {timeout_ms: 5}\nauth: {type: none}\n", reads_manifest([](M& m) {
             m.name = "Auth";
             // emplace() makes the section present with its defaults and returns it, so just the
             // named field differs from a default section.
             m.network.emplace().timeout_ms = 5;
             m.auth.emplace().type = AuthType::None;
           }),
           "name = \"Auth\"\n[network]\ntimeout_ms = 5\n[auth]\ntype = \"none\"\n", reads_manifest([](M& m) {
             m.name = "Auth";
             m.network.emplace().timeout_ms = 5;
             m.auth.emplace().type = AuthType::None;
           })},
          {"empty sections are present", "network: {}\nauth: {}\n", reads_manifest([](M& m) {
             // An empty mapping must give a present section full of defaults. That is a different
             // record from the null sections further down, which leave both optionals empty.
             m.network.emplace();
             m.auth.emplace();
           }),
           "network = {}\nauth = {}\n", reads_manifest([](M& m) {
             m.network.emplace();
             m.auth.emplace();
           })},
          {"null and empty sections are none", "network: ~\nauth:\n", reads_manifest(), "", no_manifest_case()},
          {"auth as a written null is none", "auth: null\n", reads_manifest(), "", no_manifest_case()},
          {"a quoted null goes to the section reader", "auth: 'null'\n",
           fails_manifest("auth: invalid type: string \"null\", expected struct AuthConfig at line 1 column 7 @1:7"), "", no_manifest_case()},
          {"a number as name", "name: 42\n", reads_manifest(named_42), "name = 42\n",
           fails_manifest("invalid type: integer `42`, expected a string @1:8")},
          {"unknown keys ignored", "name: 42\nicon: star\nchildren: [a, b]\n", reads_manifest(named_42),
           "name = \"42\"\nicon = \"star\"\n[children]\na = 1\n", reads_manifest(named_42)},
          {"a sequence root", "- a\n", fails_manifest("invalid type: sequence, expected struct DiskFolderManifest @1:1"), "", no_manifest_case()},
          {"a number root", "42\n", fails_manifest("invalid type: integer `42`, expected struct DiskFolderManifest @1:1"), "", no_manifest_case()},
          {"a null root", "~\n", fails_manifest("invalid type: unit value, expected struct DiskFolderManifest @1:1"), "", no_manifest_case()},
          {"a quoted empty root", "''\n", fails_manifest("invalid type: string \"\", expected struct DiskFolderManifest @1:1"), "",
           no_manifest_case()},
          {"name twice", "name: a\nname: a\n", fails_manifest("duplicate field `name` at line 2 column 1 @2:1"), "", no_manifest_case()},
          {"a sequence key", "[a]: 1\n", fails_manifest("invalid type: sequence, expected field identifier @1:1"), "", no_manifest_case()},
          {"a failing section", "name: n\nnetwork: {timeout_ms: x}\n",
           fails_manifest("network.timeout_ms: invalid type: string \"x\", expected u32 at line 2 column 23 @2:23"),
           "name = \"n\"\nnetwork = { timeout_ms = \"x\" }\n", fails_manifest("invalid type: string \"x\", expected u32 @2:26")},
          {"CRLF line ends: the second line starts at column 1", "", no_manifest_case(), "name = \"n\"\r\nnetwork = 5\r\n",
           fails_manifest("invalid type: integer `5`, expected struct NetworkSettings @2:11")},
      },
      M{}, "", "");
}

//! A fresh directory under the test's temporary folder, removed afterwards.
class FolderOnDisk : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart, and the test name keeps tests within one
  // process apart.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corv-folder-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before TearDown may have left files under this
    // same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes all permissions from folder.yaml. In other tests the file may not exist, and
    // the error code keeps that from throwing.
    fs::permissions(dir_ / "folder.yaml", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next read. Opening truncates, so a second write under the same name replaces the first
  // text.
  void write(const std::string& name, std::string_view text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  // An empty string means that no manifest was found; otherwise the bare file name shows which
  // candidate won.
  std::string found() {
    auto path = find_folder_manifest(dir_);
    return path ? path->filename().string() : "";
  }
  // Success gives "name=" plus the name and a word for each section present. Failure gives "path |
  // message | line:column", with "-" in the last place when the error has no position.
  std::string read() {
    auto r = read_folder_manifest(dir_, "col-1");
    if (r) return "name=" + r->name + (r->network ? " network" : "") + (r->auth ? " auth" : "");
    const auto& e = r.error();
    EXPECT_EQ(e.collection_id, "col-1");
    // A position is whole or absent: the text built below reads the column whenever there is a
    // line.
    EXPECT_EQ(e.line.has_value(), e.column.has_value());
    // The temporary directory differs from run to run, so it is cut off and "/folder.yaml"
    // remains. A path outside it is kept whole and fails the comparison visibly.
    return (e.file_path.starts_with(dir_.string()) ? e.file_path.substr(dir_.string().size()) : e.file_path) + " | " +
           e.message + " | " + (e.line ? std::to_string(*e.line) + ":" + std::to_string(*e.column) : "-");
  }
  fs::path dir_;
};

TEST_F(FolderOnDisk, NoManifestIsTheEmptyManifest) {
  // The text would be a valid manifest, so only the file's name keeps it from being used.
  write("other.yaml", "name: x\n");
  EXPECT_EQ(found(), "");
  // A missing manifest is a successful read of an empty record, not an error.
  EXPECT_EQ(read(), "name=");
}

TEST_F(FolderOnDisk, NamesAreTriedYamlThenYmlThenToml) {
  // Files are added from the last name tried to the first and none is removed, so each new one
  // must win over those already there.
  write("folder.toml", "name = \"t\"\n");
  EXPECT_EQ(found(), "folder.toml");
  EXPECT_EQ(read(), "name=t");
  write("folder.yml", "name: yml\n");
  EXPECT_EQ(found(), "folder.yml");
  EXPECT_EQ(read(), "name=yml");
  write("folder.yaml", "name: yaml\n");
  EXPECT_EQ(found(), "folder.yaml");
  EXPECT_EQ(read(), "name=yaml");
}

TEST_F(FolderOnDisk, ADirectoryUnderAManifestNameIsFoundAndFailsToRead) {
  fs::create_directory(dir_ / "folder.yaml");
  // The search stops at the first name that exists, whatever its type. A directory there is an
  // error and does not fall through to this readable file.
  write("folder.yml", "name: never looked at\n");
  EXPECT_EQ(found(), "folder.yaml");
  EXPECT_EQ(read(), "/folder.yaml | Failed to read 'folder.yaml': it is a directory, not a regular file | -");
}

TEST_F(FolderOnDisk, AFifoUnderAManifestNameFailsInsteadOfWaiting) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "folder.yaml").c_str(), 0600), 0);
  EXPECT_EQ(found(), "folder.yaml");
  EXPECT_EQ(read(), "/folder.yaml | Failed to read 'folder.yaml': it is a FIFO, not a regular file | -");
}

TEST_F(FolderOnDisk, ADanglingLinkIsPassedOver) {
  // The target is never created. A link to nothing counts as an absent file, so the search goes on
  // to folder.toml.
  fs::create_symlink(dir_ / "missing", dir_ / "folder.yaml");
  write("folder.toml", "name = \"t\"\n");
  EXPECT_EQ(found(), "folder.toml");
}

TEST_F(FolderOnDisk, ReadFailuresHaveNoPosition) {
  // The bytes 0xFF and 0xFE never occur in UTF-8. The content is refused as a whole, so the error
  // has no line or column.
  write("folder.yml", "name: \xff\xfe\n");
  EXPECT_EQ(read(), "/folder.yml | Failed to read 'folder.yml': the file's content is not valid UTF-8 | -");
  if (::geteuid() != 0) {  // root reads whatever the permissions say
    // folder.yml from above is still there, but folder.yaml is tried first, so this read meets the
    // permission error and not the UTF-8 one.
    write("folder.yaml", "name: x\n");
    fs::permissions(dir_ / "folder.yaml", fs::perms::none);
    EXPECT_EQ(read(), "/folder.yaml | Failed to read 'folder.yaml': Permission denied | -");
  }
}

TEST_F(FolderOnDisk, BlankTextsAreTheEmptyManifest) {
  write("folder.yaml", " \n\t\xE2\x80\x83\n");  // an em space is Unicode white space
  EXPECT_EQ(read(), "name=");
  // Not blank, yet it holds no YAML node, and it ends in the same empty record.
  write("folder.yaml", "# a comment\n");
  EXPECT_EQ(read(), "name=");
}

TEST_F(FolderOnDisk, FaultsAreSyntaxErrorsWithTheirPlace) {
  write("folder.yaml", "- a\n");
  EXPECT_EQ(read(),
            "/folder.yaml | YAML syntax error in 'folder.yaml' at line 1, column 1: invalid type: sequence, expected "
            "struct DiskFolderManifest | 1:1");
  write("folder.yaml", "name: a\n---\nname: b\n");
  EXPECT_EQ(read(),
            "/folder.yaml | YAML syntax error in 'folder.yaml' at line 1, column 1: deserializing from YAML containing "
            "more than one document is not supported | 1:1");
  // While folder.yaml exists it is the one read, so the TOML cases need it gone.
  fs::remove(dir_ / "folder.yaml");
  // The fault lies on the second line, where the quote opening "aws" is the 17th character, hence
  // 2:17.
  write("folder.toml", "name = \"é\"\nauth = { type = \"aws\" }\n");
  EXPECT_EQ(read(),
            "/folder.toml | TOML syntax error in 'folder.toml' at line 2, column 17: unknown variant `aws`, expected "
            "one of `inherit`, `none`, `basic`, `bearer`, `api_key`, `digest`, `jwt`, `aws_sigv4`, `oauth2` | 2:17");
  // The opening quote is at column 8 and the twelve letters fill columns 9 to 20, so the line
  // break inside the string is the refused character at column 21.
  write("folder.toml", "name = \"unterminated\n");
  EXPECT_EQ(read(),
            "/folder.toml | TOML syntax error in 'folder.toml' at line 1, column 21: Error while parsing string: "
            "unescaped control characters other than TAB (U+0009) are explicitly prohibited | 1:21");
}

}  // namespace
}  // namespace corvanite::testing
