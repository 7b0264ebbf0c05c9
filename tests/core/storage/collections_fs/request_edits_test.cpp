// The request edits on real collection folders in both formats: where the file ends up,
// in which format, under which id, and which keychain entries follow it.

#include "core/storage/collections_fs/request_edits.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "tests/core/storage/collections_fs/edit_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;
using Strings = std::vector<std::string>;

// Every `TEST_P` on this fixture runs once for each format, and file names in the expectations are
// built with `ext()` so that one body fits both.
class RequestEdits : public testing::CollectionEditFixture, public ::testing::WithParamInterface<CollectionFormat> {
 protected:
  std::string ext() const { return testing::extension_of(GetParam()); }
  CollectionSummary fresh(std::string_view name) { return make_collection(name, GetParam()); }
  // The returned pointer leads into a copy held in `holder`, which the next call on the same
  // thread overwrites. Use a result up before calling again, and do not keep two at once. Null
  // means that the collection has no such request.
  const SavedRequestItem* find(std::string_view collection_id, std::string_view request_id) {
    static thread_local CollectionSummary holder;
    holder = collection(collection_id);
    for (const auto& r : holder.requests) {
      if (r.id == request_id) return &r;
    }
    return nullptr;
  }
};

// The extension serves as the suffix of the test's name, so a failure shows which format it came
// from.
INSTANTIATE_TEST_SUITE_P(BothFormats, RequestEdits, ::testing::Values(CollectionFormat::Yaml, CollectionFormat::Toml),
                         [](const auto& info) { return testing::extension_of(info.param); });

// Source and target collection are the same in each case. The folder is trimmed before it is
// compared, so `"  users \t"` is `users`, and an absent, empty or blank target means the root.
TEST_P(RequestEdits, MoveToWhereTheRequestLiesChangesNothing) {
  const auto col = fresh("Stay Case");
  const fs::path root(col.directory_path);
  fs::create_directories(root / "users");
  const std::string in_folder = save_request(col.id, "In Folder", "users");
  const std::string at_root = save_request(col.id, "At Root");
  // The tree would show a file renamed to a free name such as `in-folder-2`; the write time taken
  // next would show a file rewritten under its own name. Both must stay equal.
  const auto tree_before = tree(root);
  const auto time_before = fs::last_write_time(root / "users" / ("in-folder." + ext()));
  struct Case {
    std::string request;
    std::optional<std::string> target;
  };
  const Case cases[] = {{in_folder, "users"}, {in_folder, "  users \t"}, {at_root, std::nullopt},
                        {at_root, ""},        {at_root, "   "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.value_or("<none>"));
    auto reply = move_request(engine.storage, *engine.collections, col.id, c.request, col.id, c.target);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, clone_collection_list(*engine.collections));
  }
  EXPECT_EQ(tree(root), tree_before);
  EXPECT_EQ(fs::last_write_time(root / "users" / ("in-folder." + ext())), time_before);
}

TEST_P(RequestEdits, MoveRequestPlacesAndNamesTheFile) {
  const auto col = fresh("Move Case");
  const fs::path root(col.directory_path);
  fs::create_directories(root / "users");
  fs::create_directories(root / "admin");
  const std::string id = save_request(col.id, "Get User", "users", "tok-move");
  // Both requests have the same name and so the same file name, which is what forces the numbered
  // name in the move below.
  const std::string clash = save_request(col.id, "Get User", "admin");  // admin/get-user.<ext> exists
  ASSERT_NE(id, clash);

  // A move does not create its target folder. It is refused, and the file must still lie where it
  // was.
  auto missing = move_request(engine.storage, *engine.collections, col.id, id, col.id, std::string("nowhere"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Folder 'nowhere' does not exist in 'Move Case'");
  EXPECT_TRUE(fs::exists(root / "users" / ("get-user." + ext())));

  auto moved = move_request(engine.storage, *engine.collections, col.id, id, col.id, std::string("admin"));
  ASSERT_TRUE(moved) << moved.error().message;
  // The file already in `admin` keeps its name and the arriving one becomes `get-user-2`. The
  // emptied `users` folder stays.
  EXPECT_EQ(tree(root), (Strings{"admin/", "admin/get-user-2." + ext(), "admin/get-user." + ext(),
                                 "collection." + ext(), "users/"}));
  ASSERT_NE(find(col.id, id), nullptr);
  EXPECT_EQ(find(col.id, id)->folder_path, "admin");
  EXPECT_EQ(secret("auth:req:" + id + ":bearer.token"), "tok-move");  // same collection: same id, same entry

  auto to_root = move_request(engine.storage, *engine.collections, col.id, id, col.id, std::nullopt);
  ASSERT_TRUE(to_root) << to_root.error().message;
  // `get-user` is free in the root, yet the file stays `get-user-2`: a move keeps the current file
  // name and does not build it anew from the request's name.
  EXPECT_TRUE(fs::exists(root / ("get-user-2." + ext())));
  // A request in the root has no folder at all, as opposed to an empty folder name.
  EXPECT_FALSE(find(col.id, id)->folder_path.has_value());

  auto unknown = move_request(engine.storage, *engine.collections, col.id, "req-none", col.id, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Request 'req-none' not found");
}

class CrossCollectionEdits : public testing::CollectionEditFixture {};

// Follows two moves: one inside the YAML collection that changes the file's extension, and one
// into the TOML collection that changes the format and, because of a clash, the id.
TEST_F(CrossCollectionEdits, MoveRequestAcrossFormatsAndClashingIds) {
  const auto yaml = make_collection("Yaml Side", CollectionFormat::Yaml);
  const auto toml = make_collection("Toml Side", CollectionFormat::Toml);
  const fs::path yaml_root(yaml.directory_path), toml_root(toml.directory_path);
  // A `.yml` file inside the YAML collection, and a request with a token.
  write_file(yaml_root / "legacy.yml", "id: req-legacy\nname: Legacy\nurl: https://example.test/legacy\n");
  // The file was written behind the engine's back, so the cached list does not know the request
  // until it is reloaded.
  ASSERT_EQ(reload_collection_cache(*engine.collections).kind, "updated");
  const std::string token_id = save_request(yaml.id, "Shared", std::nullopt, "tok-shared");

  auto yml_moved = move_request(engine.storage, *engine.collections, yaml.id, "req-legacy", yaml.id,
                                std::string("sub"));
  ASSERT_FALSE(yml_moved);  // no folder `sub` yet
  fs::create_directories(yaml_root / "sub");
  yml_moved = move_request(engine.storage, *engine.collections, yaml.id, "req-legacy", yaml.id, std::string("sub"));
  ASSERT_TRUE(yml_moved) << yml_moved.error().message;
  EXPECT_FALSE(fs::exists(yaml_root / "legacy.yml"));
  // The `.yml` file arrives as `.yaml`. `rfind` with position 0 matches at the start only, so this
  // asks that the text begins with the id and then the name.
  EXPECT_EQ(read_file_bytes(yaml_root / "sub" / "legacy.yaml").rfind("id: req-legacy\nname: Legacy\n", 0), 0u);

  // A file copied into the TOML collection keeps its id there, byte for byte: across
  // collections an id may repeat. The move that follows meets the clash, and the moved
  // request takes a new id with copies of its secrets.
  const std::string taken = "id = \"" + token_id + "\"\nname = \"Taken\"\nurl = \"u\"\n";
  write_file(toml_root / "taken.toml", taken);
  ASSERT_EQ(reload_collection_cache(*engine.collections).kind, "updated");
  // Reloading lists the repeated id without rewriting the file that holds it.
  EXPECT_EQ(read_file_bytes(toml_root / "taken.toml"), taken);
  auto crossed = move_request(engine.storage, *engine.collections, yaml.id, token_id, toml.id, std::nullopt);
  ASSERT_TRUE(crossed) << crossed.error().message;
  EXPECT_FALSE(fs::exists(yaml_root / "shared.yaml"));
  ASSERT_TRUE(fs::exists(toml_root / "shared.toml"));
  const SavedRequestItem* moved = nullptr;
  // `moved` will point into this copy, so the copy has to live as long as the pointer is used.
  const CollectionSummary keep = collection(toml.id);
  for (const auto& r : keep.requests) {
    if (r.name == "Shared") moved = &r;
  }
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved->id, token_id);
  // The file refers to an entry under the new id, and the next line follows that reference to the
  // token. A reference left on the old id would fail here.
  EXPECT_EQ(moved->auth.bearer.token, "$keychain:auth:req:" + moved->id + ":bearer.token");
  EXPECT_EQ(secret_behind(moved->auth.bearer.token), "tok-shared");
  // The request that held the id first is not the one that gives way; its file is still the same
  // bytes.
  EXPECT_EQ(read_file_bytes(toml_root / "taken.toml"), taken);
  EXPECT_NE(read_file_bytes(toml_root / "shared.toml").find("name = \"Shared\""), std::string::npos);
  for (const auto& r : collection(yaml.id).requests) EXPECT_NE(r.name, "Shared");
  // The whole data folder is searched: the token must not have landed in a file during either the
  // save or the change of format.
  EXPECT_EQ(files_holding(dir.path(), {"tok-shared"}), Strings{});
}

TEST_P(RequestEdits, DuplicateRequestCopiesBesideItself) {
  const auto col = fresh("Copy Case");
  const fs::path root(col.directory_path);
  fs::create_directories(root / "users");
  const std::string id = save_request(col.id, "Get User", "users", "tok-dup");
  // An empty file is no readable request, but it occupies the name on disk, so the copy has to
  // take `get-user-copy-2`.
  write_file(root / "users" / ("get-user-copy." + ext()), "");  // the slug's name is taken
  auto copied = duplicate_request(engine.storage, *engine.collections, col.id, id);
  ASSERT_TRUE(copied) << copied.error().message;
  const auto& [collections, new_id] = *copied;
  // The id is built from the copy's name plus eight hex digits. The number added to the file name
  // does not enter it.
  EXPECT_TRUE(std::regex_match(new_id, std::regex("req-get-user-copy-[0-9a-f]{8}"))) << new_id;
  EXPECT_EQ(collections, clone_collection_list(*engine.collections));
  const SavedRequestItem* copy = find(col.id, new_id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, "Get User Copy");
  EXPECT_EQ(copy->file_name, "get-user-copy-2." + ext());
  EXPECT_EQ(copy->folder_path, "users");
  EXPECT_EQ(secret_behind(copy->auth.bearer.token), "tok-dup");
  // The copy gets an entry of its own under its new id, holding the same token, so the two
  // requests do not share one.
  EXPECT_EQ(copy->auth.bearer.token, "$keychain:auth:req:" + new_id + ":bearer.token");
  // This call refills the holder behind `find`, so `copy` must not be used after it.
  EXPECT_EQ(find(col.id, id)->auth.bearer.token, "$keychain:auth:req:" + id + ":bearer.token");

  auto unknown = duplicate_request(engine.storage, *engine.collections, col.id, "req-none");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Request 'req-none' not found in 'Copy Case'");
  EXPECT_EQ(files_holding(root, {"tok-dup"}), Strings{});
}

TEST_P(RequestEdits, RenameRequestRewritesInPlace) {
  const auto col = fresh("Rename Case");
  const fs::path root(col.directory_path);
  const std::string id = save_request(col.id, "Old Name", std::nullopt, "tok-rename");
  // The id is unknown as well, so the message shows that the name is checked first. A name of
  // blanks counts as empty.
  auto blank = rename_request(*engine.collections, col.id, "req-unknown", " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Request name cannot be empty");
  auto renamed = rename_request(*engine.collections, col.id, id, "  New Name ");
  ASSERT_TRUE(renamed) << renamed.error().message;
  // The name inside the file changes while the file keeps the name it was created under, so
  // `old-name` now holds "New Name".
  EXPECT_EQ(tree(root), (Strings{"collection." + ext(), "old-name." + ext()}));
  EXPECT_EQ(find(col.id, id)->name, "New Name");
  EXPECT_EQ(secret("auth:req:" + id + ":bearer.token"), "tok-rename");

  // A file without an id is listed under a derived id, which the rename writes into it.
  const bool toml = GetParam() == CollectionFormat::Toml;
  write_file(root / ("no-id." + ext()), toml ? "name = \"No Id\"\nurl = \"u\"\n" : "name: No Id\nurl: u\n");
  ASSERT_EQ(reload_collection_cache(*engine.collections).kind, "updated");
  // The derived id joins the collection's id and the file name without its extension.
  const std::string derived = "req-" + col.id + "-no-id";
  ASSERT_NE(find(col.id, derived), nullptr);
  ASSERT_TRUE(rename_request(*engine.collections, col.id, derived, "Has Id"));
  const std::string text = read_file_bytes(root / ("no-id." + ext()));
  // The id must come first in the file, followed by the new name; the comparison is again with the
  // start of the text.
  EXPECT_EQ(text.rfind(toml ? "id = \"" + derived + "\"\nname = \"Has Id\"" : "id: " + derived + "\nname: Has Id", 0),
            0u)
      << text;
  auto unknown = rename_request(*engine.collections, col.id, "req-none", "X");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Request 'req-none' not found in 'Rename Case'");
}

// The entries the engine stored for the request go with it, also those its file no longer
// names; an entry of the same id that this data folder never stored (another data folder's
// on the same keychain) stays. A request of the same id in another collection is another
// owner: deleting one leaves the other's entries and file as they were.
TEST_P(RequestEdits, DeleteRequestDeletesItsEntriesUnlessAnotherRequestHasTheId) {
  const auto col = fresh("Delete Case");
  const auto other = make_collection("Other Checkout", GetParam());
  const fs::path root(col.directory_path);
  const std::string id = save_request(col.id, "Doomed", std::nullopt, "tok-doomed");
  // A passphrase the engine stored for it, which the file no longer names (edited by hand).
  RequestTabState with_passphrase = new_request_tab(id, "Doomed");
  with_passphrase.url = "https://example.test/doomed";
  with_passphrase.network_inherit = false;
  with_passphrase.network.client_cert_passphrase = "pass-doomed";
  // Saving under the existing id updates the same request and stores the passphrase in an entry of
  // its own, `reqcert:` plus the id.
  ASSERT_TRUE(save_request_in_collection(engine.storage, *engine.collections, col.id, id, with_passphrase,
                                         std::nullopt));
  ASSERT_EQ(secret("reqcert:" + id), "pass-doomed");
  // The rewritten file names no secret at all, so the deletion below cannot learn from it which
  // entries to remove.
  write_file(root / ("doomed." + ext()),
             GetParam() == CollectionFormat::Toml
                 ? "id = \"" + id + "\"\nname = \"Doomed\"\nurl = \"https://example.test/doomed\"\n"
                 : "id: " + id + "\nname: Doomed\nurl: https://example.test/doomed\n");
  reload_collection_cache(*engine.collections);
  // Writing straight to the keychain goes past the engine, which therefore has no record of this
  // entry. It carries the request's id, so a deletion by name alone would take it along and fail
  // the check below.
  ASSERT_TRUE(keychain->write(kVaultService, "reqproxy:" + id, KeychainOwner{}, "not-stored-here"));
  auto deleted = delete_request(engine.storage, *engine.collections, col.id, id);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(tree(root), Strings{"collection." + ext()});
  EXPECT_EQ(secret("auth:req:" + id + ":bearer.token"), "<none>");
  EXPECT_EQ(secret("reqcert:" + id), "<none>");
  EXPECT_EQ(secret("reqproxy:" + id), "not-stored-here");

  // A second checkout of one repository lists the same id. Its copy names the first one's
  // token, which it may not use: it is listed with that field marked, and deleting the
  // first leaves the copy's file as it was.
  const std::string shared = save_request(col.id, "Shared", std::nullopt, "tok-shared");
  // The copied bytes include the reference to the first request's keychain entry, not the token
  // itself.
  const std::string copied = read_file_bytes(root / ("shared." + ext()));
  write_file(fs::path(other.directory_path) / ("shared." + ext()), copied);
  EXPECT_EQ(reload_collection_cache(*engine.collections).kind, "updated");
  const CollectionSummary listed = find_collection(*engine.collections, other.id).value();
  ASSERT_EQ(listed.requests.size(), 1u);
  EXPECT_EQ(listed.requests[0].id, shared);
  ASSERT_EQ(listed.marked_files.size(), 1u);
  EXPECT_EQ(listed.marked_files[0].fields, Strings{"auth.bearer.token"});
  EXPECT_EQ(secret("auth:req:" + shared + ":bearer.token"), "tok-shared");
  // Deleting the copy leaves the first one's token in place.
  ASSERT_TRUE(delete_request(engine.storage, *engine.collections, other.id, shared));
  EXPECT_EQ(secret("auth:req:" + shared + ":bearer.token"), "tok-shared");
  // The copy is put back so that the deletion can be tried the other way round, with the owner of
  // the token going first.
  write_file(fs::path(other.directory_path) / ("shared." + ext()), copied);
  reload_collection_cache(*engine.collections);
  ASSERT_TRUE(delete_request(engine.storage, *engine.collections, col.id, shared));
  EXPECT_EQ(secret("auth:req:" + shared + ":bearer.token"), "<none>");
  // The copy still names an entry that is gone by now; deleting the owner does not reach into
  // another collection's files.
  EXPECT_EQ(read_file_bytes(fs::path(other.directory_path) / ("shared." + ext())), copied);

  auto unknown = delete_request(engine.storage, *engine.collections, col.id, "req-none");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Request 'req-none' not found in 'Delete Case'");
}

}  // namespace
}  // namespace corvanite
