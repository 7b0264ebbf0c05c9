// Reading collection folders laid out by hand (and one made by git) into summaries.

#include "core/storage/collections_fs/collection_scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// This is the least content the tests use for a listed request: a name and a url, with no id. A
// file without the url is reported rather than listed.
constexpr std::string_view kRequest = "name: Req\nurl: https://example.test/\n";

// Each test lays out files under root, calls read() and checks the summary that comes back. The
// reading functions get the path as it stands on disk, so a test can change the files and read
// again within one body.
class CollectionScan : public ::testing::Test {
 protected:
  // The id, workspace, name and format passed here stand for what a registry knows about the
  // collection. "Demo" and the default Yaml are the values a manifest may override, so a result
  // that differs from them came from the disk.
  CollectionRead<CollectionSummary> read(CollectionFormat format = CollectionFormat::Yaml) {
    return read_collection_root("col-demo", "ws-default", "Demo", root, format);
  }
  // Cuts the root and the slash after it from the stored absolute paths, keeping the order of the
  // summary, so a comparison checks order as well as content.
  std::vector<std::string> file_paths(const CollectionSummary& s) {
    std::vector<std::string> out;
    for (const auto& r : s.requests) out.push_back(r.file_path.substr(root.string().size() + 1));
    return out;
  }
  testing::TempDir dir;
  // This is a path, not yet a directory, which is the state the missing-directory test relies on.
  // It is built from dir, so it must be declared after it.
  fs::path root = dir / "demo";
};

// A directory that is not there reads as success, not as an error. Toml is passed because it
// differs from the default of read(), which shows that the format is taken from the argument.
TEST_F(CollectionScan, MissingDirectoryIsAnEmptyCollectionWithTheRegistryFacts) {
  auto s = read(CollectionFormat::Toml);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->name, "Demo");
  EXPECT_EQ(s->format, CollectionFormat::Toml);
  EXPECT_TRUE(s->folders.empty());
  EXPECT_TRUE(s->requests.empty());
  EXPECT_FALSE(s->network);
  EXPECT_FALSE(s->auth);
}

// The file found decides the format, and a collection.yaml wins over a collection.toml. A format
// key inside the YAML manifest overrides that, while in the TOML manifest it does not: case one
// says "yaml" and still gives Toml. An empty name in the winning manifest is kept, replaced
// neither by "T" nor by "Demo".
TEST_F(CollectionScan, ManifestChoiceAndFormat) {
  struct Case {
    std::string yaml;  // empty: no collection.yaml
    std::string toml;  // empty: no collection.toml
    CollectionFormat expected;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"", "id = \"x\"\nname = \"T\"\nformat = \"yaml\"\n", CollectionFormat::Toml, "T"},
      {"id: x\nname: Y\nformat: toml\n", "", CollectionFormat::Toml, "Y"},
      {"id: x\nname: Y\n", "", CollectionFormat::Yaml, "Y"},
      {"id: x\nname: ''\n", "id = \"x\"\nname = \"T\"\n", CollectionFormat::Yaml, ""},
  };
  for (const auto& c : cases) {
    // Without this the collection.toml of the first case would still lie beside the YAML of the
    // next two, and they would no longer test a lone manifest.
    fs::remove_all(root);
    if (!c.yaml.empty()) write_file(root / "collection.yaml", c.yaml);
    if (!c.toml.empty()) write_file(root / "collection.toml", c.toml);
    auto s = read();
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->format, c.expected) << c.yaml << c.toml;
    EXPECT_EQ(s->name, c.name);
  }
}

// An existing collection.yaml is the one read even when it is empty, so its failure is returned
// and the valid collection.toml beside it is not tried instead. A broken root manifest fails the
// whole read, unlike a broken request or folder manifest.
TEST_F(CollectionScan, ManifestFailuresNameTheFileAndPosition) {
  write_file(root / "collection.yaml", "");
  write_file(root / "collection.toml", "id = \"x\"\nname = \"T\"\n");
  auto s = read();
  ASSERT_FALSE(s);
  // rfind with position 0 can match at the start alone, so this is a prefix check that leaves the
  // parser's own wording after the colon open.
  EXPECT_EQ(s.error().message.rfind("YAML syntax error in 'collection.yaml' at line 1, column 1: ", 0), 0u)
      << s.error().message;
  EXPECT_EQ(s.error().line, 1u);
  EXPECT_EQ(s.error().collection_id, "col-demo");
  EXPECT_EQ(s.error().file_path, (root / "collection.yaml").string());

  write_file(root / "collection.yaml", "name: Y\n");
  s = read();
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("missing field `id`"), std::string::npos) << s.error().message;
}

// Inherit is read as no auth on the collection and on a folder alike, while a concrete type is
// kept. Folder g also shows that a folder manifest may lack a name.
TEST_F(CollectionScan, InheritAuthMeansNoAuth) {
  write_file(root / "collection.yaml", "id: x\nname: Y\nauth:\n  type: inherit\n");
  write_file(root / "f" / "folder.yaml", "name: F\nauth:\n  type: inherit\n");
  write_file(root / "g" / "folder.yaml", "auth:\n  type: bearer\n");
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_FALSE(s->auth);
  ASSERT_EQ(s->folders.size(), 2u);
  EXPECT_FALSE(s->folders[0].auth);
  ASSERT_TRUE(s->folders[1].auth);
  EXPECT_EQ(s->folders[1].auth->type, AuthType::Bearer);
}

TEST_F(CollectionScan, SkippedNamesAndDocumentExtensions) {
  // Most of these hold a valid request, so it is the name that keeps them out. Temporary suffixes
  // and manifest names match in any letter case, and a manifest name is no request in a subfolder
  // either. The collection.yml in the root is not taken as the manifest: it has no id, so the read
  // would fail.
  for (auto name : {".git/x.yaml", "notes.yaml~", "login.yaml.tmp", "login.yaml.swp", "collection.yml",
                    "Login.YAML.TMP", "sub/FOLDER.YML", "sub/collection.yaml", "readme.md", "empty.yaml"}) {
    // Comparing with a string_view compares the text; two plain char pointers would be compared by
    // address. The file gets nothing but whitespace and is not listed as a request.
    write_file(root / name, name == std::string_view("empty.yaml") ? " \n\t\n" : kRequest);
  }
  // The .TMP suffix excludes files, not directories, so the request inside is still found.
  write_file(root / "build.TMP" / "in-tmp.yaml", kRequest);
  write_file(root / "Get User.YML", "name: Get User\nurl: u\n");
  write_file(root / "Get User.Toml", "name = \"Get User T\"\nurl = \"u\"\n");
  write_file(root / "folder.yaml", "name: top manifest is no request\n");
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  // Uppercase bytes sort before lowercase ones, so "Get User" comes before "in-tmp". The extension
  // counts in any case and also picks the parser, as the TOML text in .Toml shows.
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"Get User.Toml", "Get User.YML", "build.TMP/in-tmp.yaml"}));
  EXPECT_EQ(s->requests[0].name, "Get User T");
  std::vector<std::string> folders;
  for (const auto& f : s->folders) folders.push_back(f.relative_path);
  // A folder is listed even when it yields no request, as sub does; .git is not listed at all.
  EXPECT_EQ(folders, (std::vector<std::string>{"build.TMP", "sub"}));
}

TEST_F(CollectionScan, RequestIdsRowIdsAndNetworkDefaults) {
  // The blank id counts as missing, so one is built from the collection id and the file name. Of
  // the three params, the first and last have an empty id and the middle one brings its own.
  write_file(
      root / "get-user.yaml",
      "id: '   '\nname: Get user\nurl: u\nparams:\n  - {id: '', key: a, value: '1'}\n  - {id: x, key: b, value: "
      "'2'}\n  - {id: '', key: c, value: '3'}\nheaders:\n  - {id: '', key: H, value: v}\nform_data:\n  - {id: '', "
      "key: f, value: v}\n");
  write_file(root / "!!!.yaml", "name: Bangs\nurl: u\nnetwork:\n  timeout_ms: 5\n");
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->requests.size(), 2u);
  const auto& bangs = s->requests[0];
  // Nothing in "!!!" can be used in an id, so the word "request" takes its place.
  EXPECT_EQ(bangs.id, "req-col-demo-request");
  // Having a network block at all turns inheritance off; without one, as in the other file, it
  // stays on and the settings are the defaults.
  EXPECT_FALSE(bangs.network_inherit);
  EXPECT_EQ(bangs.network.timeout_ms, 5u);
  EXPECT_FALSE(bangs.folder_path);
  const auto& user = s->requests[1];
  EXPECT_EQ(user.id, "req-col-demo-get-user");
  EXPECT_EQ(user.params[0].id, "p-0");
  EXPECT_EQ(user.params[1].id, "x");
  // The number is the row's place in the list, not a count of the rows that lacked an id: the
  // third param becomes p-2 although the second kept x.
  EXPECT_EQ(user.params[2].id, "p-2");
  EXPECT_EQ(user.headers[0].id, "h-0");
  // Form rows are left without an id, unlike params and headers.
  EXPECT_EQ(user.form_data[0].id, "");
  EXPECT_TRUE(user.network_inherit);
  EXPECT_EQ(user.network, NetworkSettings{});
  EXPECT_EQ(user.network.timeout_ms, 30000u);
  EXPECT_EQ(user.collection_id, "col-demo");
  EXPECT_EQ(user.file_name, "get-user.yaml");
}

// A name of blanks falls back to the directory name, while "  Spaced" keeps its leading spaces.
// The folder auth has no manifest or request of its own and is still listed.
TEST_F(CollectionScan, FoldersTheirIdsNamesAndOrder) {
  write_file(root / "auth" / "oauth" / "folder.yaml", "name: '   '\n");
  write_file(root / "auth-oauth" / "folder.toml", "name = \"  Spaced\"\n");
  write_file(root / "b" / "a.yaml", kRequest);
  write_file(root / "a" / "z.yaml", kRequest);
  write_file(root / "a" / "x.yaml", kRequest);
  write_file(root / "b" / "x.yaml", kRequest);
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  std::vector<std::string> ids, names;
  for (const auto& f : s->folders) {
    ids.push_back(f.id);
    names.push_back(f.name);
  }
  // Ids are not unique: auth/oauth and auth-oauth both become folder-auth-oauth. Folders sort by
  // relative path, where '-' comes before '/', so auth-oauth precedes auth/oauth, as the names
  // below show.
  EXPECT_EQ(
      ids, (std::vector<std::string>{"folder-a", "folder-auth", "folder-auth-oauth", "folder-auth-oauth", "folder-b"}));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "auth", "  Spaced", "oauth", "b"}));
  // Requests sort by file name first and by folder on a tie: a.yaml in b leads, and x.yaml in a
  // comes before x.yaml in b.
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"b/a.yaml", "a/x.yaml", "b/x.yaml", "a/z.yaml"}));
  EXPECT_EQ(s->requests[0].folder_path, "b");
}

// One file that cannot be read or parsed no longer hides its collection: the read lists
// everything else and says which file it left out and why.
TEST_F(CollectionScan, ABrokenRequestIsReportedAndTheRestIsListed) {
  write_file(root / "ok.yaml", kRequest);
  write_file(root / "get-user.yaml", "name: Get user\n");
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"ok.yaml"}));
  ASSERT_EQ(s->unreadable_files.size(), 1u);
  const CollectionParseError& left_out = s->unreadable_files[0];
  EXPECT_EQ(left_out.message.rfind("YAML syntax error in 'get-user.yaml' at line ", 0), 0u) << left_out.message;
  EXPECT_NE(left_out.message.find("missing field `url`"), std::string::npos);
  EXPECT_EQ(left_out.file_path, (root / "get-user.yaml").string());
  EXPECT_TRUE(left_out.line);
}

TEST_F(CollectionScan, UnreadableFilesAndFoldersAreReportedAndTheRestIsListed) {
  write_file(root / "ok.yaml", kRequest);
  // The byte 0xff cannot occur in UTF-8.
  write_file(root / "bad.yaml", "name: \xff\nurl: u\n");
  // Opening a FIFO to read blocks until a writer appears, so the kind of file has to be checked
  // before it is opened, or this test would hang.
  ASSERT_EQ(::mkfifo((root / "pipe.yaml").c_str(), 0600), 0);
  write_file(root / "broken" / "folder.yaml", "name: [\n");
  write_file(root / "broken" / "inside.yaml", kRequest);
  struct Case {
    std::string file, message;
  };
  // The entries stand in the order the report is expected to have, since the loop below compares
  // by index.
  const Case expected[] = {
      {"bad.yaml", "Failed to read 'bad.yaml': the file's content is not valid UTF-8"},
      {"broken/folder.yaml", "YAML syntax error in 'folder.yaml' at line "},
      {"pipe.yaml", "Failed to read 'pipe.yaml': it is a FIFO, not a regular file"},
  };
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  // A folder whose manifest does not read is left out with everything below it.
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"ok.yaml"}));
  EXPECT_TRUE(s->folders.empty());
  ASSERT_EQ(s->unreadable_files.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].file);
    EXPECT_EQ(s->unreadable_files[i].file_path, (root / expected[i].file).string());
    EXPECT_EQ(s->unreadable_files[i].message.rfind(expected[i].message, 0), 0u) << s->unreadable_files[i].message;
  }
  fs::remove_all(root / "broken");
  fs::remove(root / "bad.yaml");
  fs::remove(root / "pipe.yaml");

  // Root can read a directory whatever its mode, so the rest cannot be tested as root. The checks
  // above have already run by then.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write_file(root / "locked" / "a.yaml", kRequest);
  fs::permissions(root / "locked", fs::perms::none);
  s = read();
  // Access is restored before any assertion, because a failing ASSERT leaves the test at once and
  // the directory would stay locked.
  fs::permissions(root / "locked", fs::perms::owner_all);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"ok.yaml"}));
  ASSERT_EQ(s->unreadable_files.size(), 1u);
  EXPECT_EQ(s->unreadable_files[0].message.rfind("Failed to read collection directory: ", 0), 0u)
      << s->unreadable_files[0].message;
  EXPECT_EQ(s->unreadable_files[0].file_path, (root / "locked").string());
}

// A key repeated in a file's top mapping is placed where it is repeated, in the listed
// report as in its message; one in a nested mapping at that mapping; a TOML file gives its
// line the same way.
TEST_F(CollectionScan, ARepeatedKeyIsReportedAtItsLine) {
  struct Case {
    std::string file, text, message;
    std::uint32_t line, column;
  };
  const std::vector<Case> cases = {
      {"top.yaml", "name: Req\nurl: https://example.test/\nid: r1\n# both sides kept\nurl: https://other.test/\n",
       "YAML syntax error in 'top.yaml' at line 5, column 1: duplicate field `url` at line 5 column 1", 5, 1},
      {"nested.yaml",
       "name: Req\nurl: https://example.test/\nnetwork:\n  timeout_ms: 5\n  follow_redirects: true\n"
       "  timeout_ms: 6\n",
       "YAML syntax error in 'nested.yaml' at line 4, column 3: network: duplicate field `timeout_ms` at line 4 "
       "column 3",
       4, 3},
      {"folder/folder.yaml", "name: F\nauth:\n  type: none\n  type: basic\n",
       "YAML syntax error in 'folder.yaml' at line 3, column 3: auth: duplicate field `type` at line 3 column 3", 3, 3},
      {"twice.toml", "name = \"Req\"\nurl = \"https://example.test/\"\nid = \"r1\"\n\nurl = \"https://other.test/\"\n",
       "TOML syntax error in 'twice.toml' at line 5, column 7: Error while parsing key-value pair: cannot redefine "
       "existing string 'url'",
       5, 7},
  };
  for (const auto& c : cases) write_file(root / c.file, c.text);
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->unreadable_files.size(), cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Looked up by path because the table is not in the order of the report.
    auto found = std::find_if(s->unreadable_files.begin(), s->unreadable_files.end(),
                              [&](const CollectionParseError& e) { return e.file_path == (root / c.file).string(); });
    ASSERT_NE(found, s->unreadable_files.end());
    EXPECT_EQ(found->message.rfind(c.message, 0), 0u) << found->message;
    EXPECT_EQ(found->line, c.line);
    EXPECT_EQ(found->column, c.column);
  }
}

// A request file that is a link is read only when it stays inside the collection: a cloned
// folder could otherwise make any file of the user's a request, or point at a device.
TEST_F(CollectionScan, FileLinksOutOfTheCollectionAreRefused) {
  write_file(root / "real.yaml", kRequest);
  write_file(dir / "outside" / "other.yaml", kRequest);
  // A link that stays inside is listed under its own path, next to its target, so the same content
  // appears twice.
  fs::create_symlink(root / "real.yaml", root / "alias.yaml");
  fs::create_symlink(dir / "outside" / "other.yaml", root / "out.yaml");
  // Reading /dev/zero would not end, so the target must be judged before any of it is read.
  fs::create_symlink("/dev/zero", root / "zero.yaml");
  fs::create_directories(root / "f");
  // A refused folder manifest acts like a broken one: the folder's in-f.yaml is left out with it.
  fs::create_symlink(dir / "outside" / "other.yaml", root / "f" / "folder.yaml");
  write_file(root / "f" / "in-f.yaml", kRequest);
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"alias.yaml", "real.yaml"}));
  std::vector<std::string> left_out;
  for (const auto& problem : s->unreadable_files) left_out.push_back(problem.message);
  EXPECT_EQ(left_out, (std::vector<std::string>{
                          "Failed to read 'folder.yaml': it is a link to a file outside the collection",
                          "Failed to read 'out.yaml': it is a link to a file outside the collection",
                          "Failed to read 'zero.yaml': it is a link to a file outside the collection",
                      }));
}

// Links to directories are not followed: a link to a parent cannot loop, and a link out
// of the collection exposes nothing of what it points to.
TEST_F(CollectionScan, DirectoryLinksAreNotFollowed) {
  write_file(root / "a" / "inside.yaml", kRequest);
  write_file(dir / "outside" / "secret.yaml", "name: Outside\nurl: u\n");
  // The target is relative to the folder a, so it leads back to the root, and following it would
  // give a/loop/a/loop without end.
  fs::create_directory_symlink("..", root / "a" / "loop");
  fs::create_directory_symlink(dir / "outside", root / "docs");
  write_file(root / "real.yaml", kRequest);
  fs::create_symlink(root / "real.yaml", root / "alias.yaml");  // file links inside are read
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"alias.yaml", "a/inside.yaml", "real.yaml"}));
  // The links loop and docs do not appear as folders either.
  ASSERT_EQ(s->folders.size(), 1u);
  EXPECT_EQ(s->folders[0].relative_path, "a");
}

// The same with a repository as git checks it out: its `docs -> ../..` link stays a link.
TEST_F(CollectionScan, AGitCloneWithADirectoryLinkReadsOnlyItsOwnFiles) {
  if (std::system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  const fs::path origin = dir / "origin";
  write_file(origin / "api" / "get-user.yaml", "name: Get user\nurl: https://example.test/users/1\n");
  write_file(origin / "collection.yaml", "id: col-origin\nname: Origin\n");
  // From the clone this leads to the parent of the temporary directory; a scan that followed it
  // would also meet the request in origin again.
  fs::create_directory_symlink("../..", origin / "docs");
  // The identity is given here so that the commit does not depend on the user's git configuration,
  // and core.symlinks makes the checkout create a real link.
  const std::string git = "git -c user.name=t -c user.email=t@t -c init.defaultBranch=main -c core.symlinks=true ";
  const std::string quiet = " >/dev/null 2>&1";
  ASSERT_EQ(std::system((git + "-C '" + origin.string() + "' init -q" + quiet).c_str()), 0);
  ASSERT_EQ(std::system((git + "-C '" + origin.string() + "' add -A" + quiet).c_str()), 0);
  ASSERT_EQ(std::system((git + "-C '" + origin.string() + "' commit -qm init" + quiet).c_str()), 0);
  ASSERT_EQ(std::system((git + "clone -q '" + origin.string() + "' '" + root.string() + "'" + quiet).c_str()), 0);
  // If the checkout had written a plain file instead, the checks below would pass without testing
  // a link.
  ASSERT_TRUE(fs::is_symlink(root / "docs"));
  auto s = read();
  ASSERT_TRUE(s) << s.error().message;
  // The name comes from the committed manifest and replaces "Demo".
  EXPECT_EQ(s->name, "Origin");
  EXPECT_EQ(file_paths(*s), (std::vector<std::string>{"api/get-user.yaml"}));
  ASSERT_EQ(s->folders.size(), 1u);
  EXPECT_EQ(s->folders[0].relative_path, "api");
}

}  // namespace
}  // namespace corvanite
