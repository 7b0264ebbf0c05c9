// The folder edits on real collection folders in both formats: names and places of the
// directories, the manifests written, and the keychain entries that follow each folder.

#include "core/storage/collections_fs/folder_edits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <regex>

#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/request_edits.h"
#include "core/util/text.h"
#include "tests/core/storage/collections_fs/edit_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;
using Strings = std::vector<std::string>;

class FolderEdits : public testing::CollectionEditFixture, public ::testing::WithParamInterface<CollectionFormat> {
 protected:
  std::string ext() const { return testing::extension_of(GetParam()); }
  bool toml() const { return GetParam() == CollectionFormat::Toml; }
  //! The manifest text holding only this display name.
  std::string name_only_manifest(std::string_view name) const {
    return toml() ? "name = \"" + std::string(name) + "\"\n" : "name: " + std::string(name) + "\n";
  }
  CollectionSummary fresh(std::string_view name) { return make_collection(name, GetParam()); }
  void folder(const CollectionSummary& c, std::optional<std::string> parent, std::string_view name) {
    auto made = create_folder(*engine.collections, c.id, std::move(parent), name);
    ASSERT_TRUE(made) << made.error().message;
  }
  //! A bearer token as the folder's own auth.
  void folder_token(const CollectionSummary& c, std::string_view path, std::string_view token) {
    AuthConfig auth = default_auth_config();
    auth.type = AuthType::Bearer;
    auth.bearer.token = std::string(token);
    auto set = set_folder_auth(engine.storage, *engine.collections, c.id, path, auth);
    ASSERT_TRUE(set) << set.error().message;
  }
  const CollectionFolder* cached_folder(std::string_view collection_id, std::string_view path) {
    static thread_local CollectionSummary holder;
    holder = collection(collection_id);
    for (const auto& f : holder.folders) {
      if (f.relative_path == path) return &f;
    }
    return nullptr;
  }
  std::string folder_token_reference(std::string_view collection_id, std::string_view path) {
    auto* f = cached_folder(collection_id, path);
    if (f == nullptr || !f->auth) return "<no auth>";
    return f->auth->bearer.token;
  }
};

INSTANTIATE_TEST_SUITE_P(BothFormats, FolderEdits, ::testing::Values(CollectionFormat::Yaml, CollectionFormat::Toml),
                         [](const auto& info) { return testing::extension_of(info.param); });

TEST_P(FolderEdits, CreateFolderNamesItsDirectoryFromTheName) {
  struct Case {
    std::vector<std::string> existing;
    std::optional<std::string> parent;
    std::string name;
    std::string expected_dir;  // below the collection; empty when the call fails
    std::string error;
  };
  const Case cases[] = {
      {{"auth-tests", "auth-tests-2"}, std::nullopt, "  Auth Tests \t", "auth-tests-3", ""},
      {{}, std::nullopt, "é ü", "folder", ""},
      {{"folder"}, std::nullopt, "ß", "folder-2", ""},
      {{"api"}, "api", "Users", "api/users", ""},
      {{"api"}, "  /api/ ", "Users", "api/users", ""},
      {{}, "", "Users", "users", ""},
      {{}, "   ", "Users", "users", ""},
      {{}, "/", "Users", "", "InvalidConfig: Folder path cannot be empty"},
      {{}, "../up", "Users", "", "InvalidConfig: Invalid folder path '../up'"},
      {{}, "missing", "Users", "", "NotFound: Folder 'missing' does not exist in 'Create Case'"},
      {{}, std::nullopt, " \t ", "", "InvalidConfig: Folder name cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.parent.value_or("<root>"));
    const auto col = make_collection("Create Case", GetParam());
    const fs::path root(col.directory_path);
    for (const auto& d : c.existing) fs::create_directories(root / d);
    auto reply = create_folder(*engine.collections, col.id, c.parent, c.name);
    if (!c.error.empty()) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(fmt::format("{}: {}", kind_name(reply.error().kind), reply.error().message), c.error);
    } else {
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(read_file_bytes(root / c.expected_dir / ("folder." + ext())),
                name_only_manifest(std::string(trim_unicode_whitespace(c.name))));
      EXPECT_EQ(*reply, clone_collection_list(*engine.collections));
    }
    ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, col.id));
    fs::remove_all(root);
  }
  // A blank name is refused before the collection is looked up.
  auto blank = create_folder(*engine.collections, "col-nowhere", std::nullopt, "   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Folder name cannot be empty");
  auto unknown = create_folder(*engine.collections, "col-nowhere", std::nullopt, "X");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Collection 'col-nowhere' not found");
}

TEST_P(FolderEdits, RenameFolderWritesOnlyTheDisplayName) {
  const auto col = fresh("Rename Case");
  const fs::path root(col.directory_path);
  fs::create_directories(root / "bare");
  auto renamed = rename_folder(*engine.collections, col.id, "bare", "  Bare Folder ");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(read_file_bytes(root / "bare" / ("folder." + ext())), name_only_manifest("Bare Folder"));
  EXPECT_EQ(tree(root), (Strings{"bare/", "bare/folder." + ext(), "collection." + ext()}));
  EXPECT_EQ(cached_folder(col.id, "bare")->name, "Bare Folder");

  // The auth section stays as it was; a blank name is refused before any lookup.
  folder_token(col, "bare", "tok-rename");
  const std::string reference = folder_token_reference(col.id, "bare");
  ASSERT_TRUE(rename_folder(*engine.collections, col.id, "bare", "Again"));
  EXPECT_EQ(folder_token_reference(col.id, "bare"), reference);
  EXPECT_EQ(secret_behind(reference), "tok-rename");
  auto blank = rename_folder(*engine.collections, "col-nowhere", "bare", "\t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Folder name cannot be empty");
  auto missing = rename_folder(*engine.collections, col.id, "nope", "X");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Folder 'nope' does not exist in 'Rename Case'");
}

TEST_P(FolderEdits, MoveFolderCases) {
  struct Case {
    std::string folder;
    std::optional<std::string> target;
    std::vector<std::string> expected_dirs;  // the directories afterwards
    std::string error;
  };
  // Every case starts from the directories a, a/b, ab, x/b, y/b (each with a request).
  const std::vector<std::string> start = {"a/", "a/b/", "ab/", "x/", "x/b/", "y/", "y/b/"};
  const Case cases[] = {
      {"a/b", "a", start, ""},
      {"a/b", " a ", start, ""},
      {"a", std::nullopt, start, ""},
      {"a", "  ", start, ""},
      {"a", "a", start, "A folder cannot be moved into itself or one of its sub-folders"},
      {"a", "a/b", start, "A folder cannot be moved into itself or one of its sub-folders"},
      {"a", "/a/b/", start, "A folder cannot be moved into itself or one of its sub-folders"},
      {"a", "ab", {"ab/", "ab/a/", "ab/a/b/", "x/", "x/b/", "y/", "y/b/"}, ""},
      {"x/b", "y", {"a/", "a/b/", "ab/", "x/", "y/", "y/b-2/", "y/b/"}, ""},
      {"x/b", std::nullopt, {"a/", "a/b/", "ab/", "b/", "x/", "y/", "y/b/"}, ""},
      {"a", "/", start, "Folder path cannot be empty"},
      {"a", "nope", start, "Folder 'nope' does not exist in 'Move Case'"},
      {"nope", "a", start, "Folder 'nope' does not exist in 'Move Case'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " -> " + c.target.value_or("<root>"));
    const auto col = fresh("Move Case");
    const fs::path root(col.directory_path);
    for (auto path : {"a", "a/b", "ab", "x", "x/b", "y", "y/b"}) {
      fs::create_directories(root / path);
      save_request(col.id, std::string("Req ") + path, std::string(path));
    }
    const auto files_before = tree(root);
    const std::string moved_doc = read_file_bytes(root / "x" / "b" / ("req-x-b." + ext()));
    auto reply = move_folder(engine.storage, *engine.collections, col.id, c.folder, c.target);
    Strings dirs;
    for (const auto& entry : tree(root)) {
      if (entry.back() == '/') dirs.push_back(entry);
    }
    EXPECT_EQ(dirs, c.expected_dirs);
    if (!c.error.empty()) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().message, c.error);
      EXPECT_EQ(tree(root), files_before);
    } else {
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(*reply, clone_collection_list(*engine.collections));
      if (c.folder == "x/b" && c.target == "y") {
        // The moved documents are unchanged byte for byte.
        EXPECT_EQ(read_file_bytes(root / "y" / "b-2" / ("req-x-b." + ext())), moved_doc);
        EXPECT_NE(cached_folder(col.id, "y/b-2"), nullptr);
      }
    }
    ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, col.id));
    fs::remove_all(root);
  }
}

TEST_P(FolderEdits, MovedFolderTakesItsSecretsAlong) {
  const auto col = fresh("Secrets Move");
  const fs::path root(col.directory_path);
  folder(col, std::nullopt, "Auth");
  folder(col, "auth", "Inner");
  folder(col, std::nullopt, "X");
  folder_token(col, "auth", "tok-old");
  folder_token(col, "auth/inner", "tok-inner");
  NetworkSettings network;
  network.client_cert_passphrase = "pass-old";
  network.proxy_url = "http://user:proxy-old@127.0.0.1:3128";
  ASSERT_TRUE(set_folder_network(engine.storage, *engine.collections, col.id, "auth", network));
  const std::string request_id = save_request(col.id, "In Auth", "auth", "tok-request");
  const std::string request_doc = read_file_bytes(root / "auth" / ("in-auth." + ext()));

  auto moved = move_folder(engine.storage, *engine.collections, col.id, "auth", "x");
  ASSERT_TRUE(moved) << moved.error().message;
  const std::string scope = "auth:folder:" + col.id + ":";
  EXPECT_EQ(folder_token_reference(col.id, "x/auth"), "$keychain:" + scope + "x/auth:bearer.token");
  EXPECT_EQ(folder_token_reference(col.id, "x/auth/inner"), "$keychain:" + scope + "x/auth/inner:bearer.token");
  EXPECT_EQ(secret(scope + "x/auth:bearer.token"), "tok-old");
  EXPECT_EQ(secret(scope + "x/auth/inner:bearer.token"), "tok-inner");
  EXPECT_EQ(secret(scope + "auth:bearer.token"), "<none>");
  EXPECT_EQ(secret(scope + "auth/inner:bearer.token"), "<none>");
  EXPECT_EQ(secret("netcert:folder:" + col.id + ":x/auth"), "pass-old");
  EXPECT_EQ(secret("netproxy:folder:" + col.id + ":x/auth"), "proxy-old");
  EXPECT_EQ(secret("netcert:folder:" + col.id + ":auth"), "<none>");
  EXPECT_EQ(secret("netproxy:folder:" + col.id + ":auth"), "<none>");
  const CollectionFolder* x_auth = cached_folder(col.id, "x/auth");
  ASSERT_TRUE(x_auth && x_auth->network);
  EXPECT_EQ(x_auth->network->client_cert_passphrase, "$keychain:netcert:folder:" + col.id + ":x/auth");
  // Request documents are not rewritten; the request keeps its id and its token.
  EXPECT_EQ(read_file_bytes(root / "x" / "auth" / ("in-auth." + ext())), request_doc);
  EXPECT_EQ(secret("auth:req:" + request_id + ":bearer.token"), "tok-request");

  // A new folder at the old path with a token of its own leaves the moved one's alone.
  folder(col, std::nullopt, "Auth");
  folder_token(col, "auth", "tok-new");
  EXPECT_EQ(secret_behind(folder_token_reference(col.id, "auth")), "tok-new");
  EXPECT_EQ(secret_behind(folder_token_reference(col.id, "x/auth")), "tok-old");
  EXPECT_EQ(files_holding(root, {"tok-old", "tok-new", "tok-inner", "tok-request", "pass-old", "proxy-old"}),
            Strings{});
}

TEST_P(FolderEdits, DuplicateFolderMakesAnIndependentCopy) {
  const auto col = fresh("Duplicate Case");
  const fs::path root(col.directory_path);
  folder(col, std::nullopt, "API");
  folder(col, "api", "Users");
  folder_token(col, "api/users", "tok-folder");
  const std::string list_id = save_request(col.id, "List Users", "api/users", "tok-list");
  folder(col, "api/users", "Deep");
  const std::string deep_id = save_request(col.id, "Deep One", "api/users/deep");
  // A request file in the other format, a text file, a blank request file, a comment.
  const std::string other_ext = toml() ? "yaml" : "toml";
  const std::string other_text =
      toml() ? "id: req-other\nname: Other\nurl: https://example.test/o\n" : "id = \"req-other\"\nname = \"Other\"\nurl = \"https://example.test/o\"\n";
  write_file(root / "api" / "users" / ("other." + other_ext), other_text);
  write_file(root / "api" / "users" / "notes.txt", "not a request\n");
  write_file(root / "api" / "users" / ".github" / "ci.yml", "on: push\n");
  write_file(root / "api" / "users" / ("blank." + ext()), "  \n");
  const std::string commented = toml() ? "# note\nid = \"req-commented\"\nname = \"Commented\"\nurl = \"u\"\n"
                                       : "# note\nid: req-commented\nname: Commented\nurl: u\n";
  write_file(root / "api" / "users" / ("commented." + ext()), commented);
  ASSERT_TRUE(reload_collection_cache(*engine.collections).kind == "updated");
  const auto source_before = tree(root / "api" / "users");
  std::map<std::string, std::string> source_bytes;
  for (const auto& entry : source_before) {
    if (entry.back() != '/') source_bytes[entry] = read_file_bytes(root / "api" / "users" / entry);
  }

  auto copied = duplicate_folder(engine.storage, *engine.collections, col.id, "api/users");
  ASSERT_TRUE(copied) << copied.error().message;
  const fs::path copy = root / "api" / "users-copy";
  EXPECT_EQ(tree(copy), source_before);
  const CollectionFolder* copy_folder = cached_folder(col.id, "api/users-copy");
  ASSERT_NE(copy_folder, nullptr);
  EXPECT_EQ(copy_folder->name, "Users Copy");
  EXPECT_EQ(copy_folder->auth->bearer.token, "$keychain:auth:folder:" + col.id + ":api/users-copy:bearer.token");
  EXPECT_EQ(secret_behind(copy_folder->auth->bearer.token), "tok-folder");

  // The source is untouched; every copied request has a new id and its own secrets.
  for (const auto& [entry, bytes] : source_bytes) EXPECT_EQ(read_file_bytes(root / "api" / "users" / entry),
       bytes) << entry;
  const std::regex new_id("req-[a-z0-9-]+-[0-9a-f]{8}");
  int copies = 0;
  for (const auto& r : collection(col.id).requests) {
    if (!r.folder_path || r.folder_path->rfind("api/users-copy", 0) != 0) continue;
    ++copies;
    EXPECT_TRUE(std::regex_match(r.id, new_id)) << r.id;
    EXPECT_NE(r.id, list_id);
    EXPECT_NE(r.id, deep_id);
    if (r.name == "List Users") {
      EXPECT_EQ(r.auth.bearer.token, "$keychain:auth:req:" + r.id + ":bearer.token");
      EXPECT_EQ(secret_behind(r.auth.bearer.token), "tok-list");
    }
  }
  EXPECT_EQ(copies, 4);  // List Users, Deep One, Other, Commented
  EXPECT_EQ(secret("auth:req:" + list_id + ":bearer.token"), "tok-list");
  // The other-format file keeps its format, the text and blank files stay byte copies,
  // and the commented file is written anew without its comment.
  const std::string other_copy = read_file_bytes(copy / ("other." + other_ext));
  EXPECT_NE(other_copy.find(toml() ? "name: Other\n" : "name = \"Other\"\n"), std::string::npos) << other_copy;
  EXPECT_EQ(read_file_bytes(copy / "notes.txt"), "not a request\n");
  EXPECT_EQ(read_file_bytes(copy / ".github" / "ci.yml"), "on: push\n");
  EXPECT_EQ(read_file_bytes(copy / ("blank." + ext())), "  \n");
  EXPECT_EQ(read_file_bytes(copy / ("commented." + ext())).find("# note"), std::string::npos);

  // A second copy takes the next free name.
  ASSERT_TRUE(duplicate_folder(engine.storage, *engine.collections, col.id, "api/users"));
  EXPECT_TRUE(fs::is_directory(root / "api" / "users-copy-2"));
  EXPECT_EQ(cached_folder(col.id, "api/users-copy-2")->name, "Users Copy");
  EXPECT_EQ(files_holding(root, {"tok-folder", "tok-list"}), Strings{});
}

TEST_P(FolderEdits, DuplicateFolderCopiesALinkAsALink) {
  const auto col = fresh("Link Case");
  const fs::path root(col.directory_path);
  folder(col, std::nullopt, "Linked");
  fs::create_directory_symlink("/", root / "linked" / "system-root");
  fs::create_symlink("/etc/hostname", root / "linked" / "host.txt");
  auto copied = duplicate_folder(engine.storage, *engine.collections, col.id, "linked");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(tree(root / "linked-copy"), (Strings{"folder." + ext(), "host.txt@", "system-root@"}));
  EXPECT_EQ(fs::read_symlink(root / "linked-copy" / "system-root"), fs::path("/"));
  EXPECT_EQ(fs::read_symlink(root / "linked-copy" / "host.txt"), fs::path("/etc/hostname"));
}

TEST_P(FolderEdits, DeleteFolderDeletesTheSecretsOfWhatItHeld) {
  const auto col = fresh("Delete Case");
  const fs::path root(col.directory_path);
  std::map<std::string, std::string> request_ids;
  for (const std::string path : {"a", "a/b", "ab"}) {
    fs::create_directories(root / path);
    request_ids[path] = save_request(col.id, "Req " + path, path, "tok-req-" + path);
    folder_token(col, path, "tok-folder-" + path);
  }
  auto deleted = delete_folder(engine.storage, *engine.collections, col.id, "a");
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(tree(root), (Strings{"ab/", "ab/folder." + ext(), "ab/req-ab." + ext(), "collection." + ext()}));
  const std::string folder_scope = "auth:folder:" + col.id + ":";
  EXPECT_EQ(secret(folder_scope + "a:bearer.token"), "<none>");
  EXPECT_EQ(secret(folder_scope + "a/b:bearer.token"), "<none>");
  EXPECT_EQ(secret(folder_scope + "ab:bearer.token"), "tok-folder-ab");
  EXPECT_EQ(secret("auth:req:" + request_ids["a"] + ":bearer.token"), "<none>");
  EXPECT_EQ(secret("auth:req:" + request_ids["a/b"] + ":bearer.token"), "<none>");
  EXPECT_EQ(secret("auth:req:" + request_ids["ab"] + ":bearer.token"), "tok-req-ab");
  EXPECT_EQ(*deleted, clone_collection_list(*engine.collections));
  EXPECT_EQ(collection(col.id).requests.size(), 1u);
}

TEST_P(FolderEdits, SetFolderAuthSetsOrClears) {
  const auto col = fresh("Auth Case");
  const fs::path root(col.directory_path);
  fs::create_directories(root / "plain");
  // Cleared on a folder without a manifest: a manifest of the directory's name alone.
  auto cleared = set_folder_auth(engine.storage, *engine.collections, col.id, "plain", std::nullopt);
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_EQ(read_file_bytes(root / "plain" / ("folder." + ext())), name_only_manifest("plain"));

  AuthConfig none = default_auth_config();
  none.type = AuthType::None;
  ASSERT_TRUE(set_folder_auth(engine.storage, *engine.collections, col.id, "plain", none));
  const std::string with_none = read_file_bytes(root / "plain" / ("folder." + ext()));
  EXPECT_NE(with_none.find(toml() ? "type = \"none\"" : "type: none"), std::string::npos) << with_none;

  folder_token(col, "plain", "tok-plain");
  const std::string id = "auth:folder:" + col.id + ":plain:bearer.token";
  EXPECT_EQ(secret(id), "tok-plain");
  AuthConfig inherit = default_auth_config();
  inherit.type = AuthType::Inherit;
  inherit.bearer.token = "kept-nowhere";
  ASSERT_TRUE(set_folder_auth(engine.storage, *engine.collections, col.id, "plain", inherit));
  EXPECT_EQ(read_file_bytes(root / "plain" / ("folder." + ext())), name_only_manifest("plain"));
  EXPECT_EQ(secret(id), "<none>");
  EXPECT_EQ(files_holding(root, {"tok-plain", "kept-nowhere"}), Strings{});
}

TEST_P(FolderEdits, FailedManifestWriteKeepsTheSecretsItNames) {
  const auto col = fresh("Readonly Case");
  const fs::path root(col.directory_path);
  folder(col, std::nullopt, "Locked");
  folder_token(col, "locked", "tok-locked");
  const std::string id = "auth:folder:" + col.id + ":locked:bearer.token";
  const std::string before = read_file_bytes(root / "locked" / ("folder." + ext()));
  {
    testing::FailingWrites failing(root / "locked");
    auto cleared = set_folder_auth(engine.storage, *engine.collections, col.id, "locked", std::nullopt);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().kind, CoreErrorKind::StorageError);
  }
  EXPECT_EQ(read_file_bytes(root / "locked" / ("folder." + ext())), before);
  EXPECT_EQ(secret(id), "tok-locked");
}

TEST_P(FolderEdits, SetFolderNetworkMovesItsSecretsOrClears) {
  const auto col = fresh("Network Case");
  const fs::path root(col.directory_path);
  folder(col, std::nullopt, "Net");
  NetworkSettings network;
  network.client_cert_passphrase = "pass-net";
  network.proxy_url = "http://u:proxy-net@127.0.0.1:8080";
  auto set = set_folder_network(engine.storage, *engine.collections, col.id, "net", network);
  ASSERT_TRUE(set) << set.error().message;
  const CollectionFolder* net = cached_folder(col.id, "net");
  ASSERT_TRUE(net && net->network);
  EXPECT_EQ(net->network->client_cert_passphrase, "$keychain:netcert:folder:" + col.id + ":net");
  EXPECT_EQ(secret("netcert:folder:" + col.id + ":net"), "pass-net");
  EXPECT_EQ(secret("netproxy:folder:" + col.id + ":net"), "proxy-net");
  EXPECT_EQ(files_holding(root, {"pass-net", "proxy-net"}), Strings{});
  ASSERT_TRUE(set_folder_network(engine.storage, *engine.collections, col.id, "net", std::nullopt));
  EXPECT_FALSE(cached_folder(col.id, "net")->network.has_value());
  EXPECT_EQ(read_file_bytes(root / "net" / ("folder." + ext())), name_only_manifest("Net"));
}

// A folder whose manifest does not read is not listed, nor is anything below it: an edit
// that would put a folder or a request there, or change a folder there, is refused naming
// the manifest, and changes nothing.
TEST_P(FolderEdits, EditsBelowAManifestThatDoesNotReadAreRefused) {
  const auto col = fresh("Below Broken");
  const fs::path root(col.directory_path);
  folder(col, std::nullopt, "Kept");
  folder(col, std::nullopt, "Broken");
  folder(col, std::string("broken"), "Inner");
  const std::string request_id = save_request(col.id, "Loose");
  const std::string conflict = toml() ? "<<<<<<< HEAD\nname = \"A\"\n=======\n" : "<<<<<<< HEAD\nname: A\n=======\n";
  write_file(root / "broken" / ("folder." + ext()), conflict);
  ASSERT_TRUE(register_collection(*engine.collections, col.id, col.workspace_id, col.name, root, col.format));
  const std::string prefix = "broken/folder." + ext() + ": " + (toml() ? "TOML" : "YAML") + " syntax error in 'folder." +
                             ext() + "' at line ";
  struct Case {
    std::string what;
    std::function<Result<std::vector<CollectionSummary>>()> edit;
  };
  const std::vector<Case> cases = {
      {"create a folder inside", [&] { return create_folder(*engine.collections, col.id, "broken", "New"); }},
      {"create a folder deeper", [&] { return create_folder(*engine.collections, col.id, "broken/inner", "New"); }},
      {"move a request inside",
       [&] { return move_request(engine.storage, *engine.collections, col.id, request_id, col.id, "broken/inner"); }},
      {"move a folder inside",
       [&] { return move_folder(engine.storage, *engine.collections, col.id, "kept", "broken"); }},
      {"rename a folder inside", [&] { return rename_folder(*engine.collections, col.id, "broken/inner", "X"); }},
      {"delete a folder inside",
       [&] { return delete_folder(engine.storage, *engine.collections, col.id, "broken/inner"); }},
      {"copy a folder inside",
       [&] { return duplicate_folder(engine.storage, *engine.collections, col.id, "broken/inner"); }},
  };
  const Strings before = tree(root);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto edited = c.edit();
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().kind, CoreErrorKind::SerializationError);
    EXPECT_EQ(edited.error().message.rfind(prefix, 0), 0u) << edited.error().message;
    EXPECT_EQ(tree(root), before);
  }
  // Beside it, the same edits go through.
  ASSERT_TRUE(create_folder(*engine.collections, col.id, "kept", "New"));
  ASSERT_TRUE(move_request(engine.storage, *engine.collections, col.id, request_id, col.id, "kept/new"));
}

class EditsBesideReloads : public testing::CollectionEditFixture {};

// The folder watcher reloads collections on its own thread. A reload that read the folder
// before a command changed it must not put that older state back into the cache after
// the command's own refresh, nor bring back a collection that was removed meanwhile.
TEST_F(EditsBesideReloads, AReloadNeverPutsAnOlderStateBack) {
  const auto col = make_collection("Reload Race", CollectionFormat::Yaml);
  ASSERT_TRUE(create_folder(*engine.collections, col.id, std::nullopt, "A"));
  ASSERT_TRUE(create_folder(*engine.collections, col.id, std::nullopt, "T"));
  std::atomic<bool> stop = false;
  std::thread reloads([&] {
    for (int i = 0; i < 100000 && !stop; ++i) reload_collection_cache(*engine.collections);
  });
  auto has_folder = [&](std::string_view path) {
    for (const auto& f : collection(col.id).folders) {
      if (f.relative_path == path) return true;
    }
    return false;
  };
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(move_folder(engine.storage, *engine.collections, col.id, "a", std::string("t")));
    EXPECT_TRUE(has_folder("t/a")) << "round " << i;
    ASSERT_TRUE(move_folder(engine.storage, *engine.collections, col.id, "t/a", std::nullopt));
    EXPECT_TRUE(has_folder("a")) << "round " << i;
  }
  ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, col.id));
  for (int i = 0; i < 25; ++i) {
    EXPECT_FALSE(find_collection(*engine.collections, col.id)) << "round " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  reloads.join();
}

}  // namespace
}  // namespace corvanite
