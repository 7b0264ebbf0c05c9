// The edits of a whole collection on real folders in both formats: removing it from the
// list, renaming it, and setting its auth and network settings.

#include "core/storage/collections_fs/collection_edits.h"

#include <gtest/gtest.h>

#include "tests/core/storage/collections_fs/edit_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;
using Strings = std::vector<std::string>;

class CollectionEdits : public testing::CollectionEditFixture,
                        public ::testing::WithParamInterface<CollectionFormat> {
 protected:
  std::string ext() const { return testing::extension_of(GetParam()); }
  bool toml() const { return GetParam() == CollectionFormat::Toml; }
  CollectionSummary fresh(std::string_view name) { return make_collection(name, GetParam()); }
  std::string manifest(const CollectionSummary& c) {
    return read_file_bytes(fs::path(c.directory_path) / ("collection." + ext()));
  }
  static AuthConfig basic(std::string password) {
    AuthConfig auth = default_auth_config();
    auth.type = AuthType::Basic;
    auth.basic.username = "ann";
    auth.basic.password = std::move(password);
    return auth;
  }
};

INSTANTIATE_TEST_SUITE_P(BothFormats, CollectionEdits,
                         ::testing::Values(CollectionFormat::Yaml, CollectionFormat::Toml),
                         [](const auto& info) { return testing::extension_of(info.param); });

TEST_P(CollectionEdits, RemoveCollectionLeavesItsFilesOnDisk) {
  const auto col = fresh("Gone Soon");
  save_request(col.id, "Kept File", std::nullopt, "tok-kept");
  const fs::path root(col.directory_path);
  const auto tree_before = tree(root);
  auto unknown = remove_collection(engine.storage, *engine.collections, "col-nowhere");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "Collection 'col-nowhere' not found");

  auto removed = remove_collection(engine.storage, *engine.collections, col.id);
  ASSERT_TRUE(removed) << removed.error().message;
  for (const auto& c : *removed) EXPECT_NE(c.id, col.id);
  EXPECT_EQ(*removed, clone_collection_list(*engine.collections));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM collections_registry WHERE id = '" + col.id + "'"), 0);
  EXPECT_FALSE(find_registry_entry(*engine.collections, col.id).has_value());
  EXPECT_EQ(tree(root), tree_before);
  EXPECT_NE(secret("auth:req:req-kept-file:bearer.token"), "<none>");
  EXPECT_FALSE(remove_collection(engine.storage, *engine.collections, col.id));
}

TEST_P(CollectionEdits, RenameCollectionTrimsAndKeepsTheDirectory) {
  const auto col = fresh("Old Title");
  auto blank = rename_collection(engine.storage, *engine.collections, "col-nowhere", " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(blank.error().message, "Collection name cannot be empty");

  auto renamed = rename_collection(engine.storage, *engine.collections, col.id, " \tNew Title  ");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(manifest(col), toml() ? "id = \"" + col.id + "\"\nname = \"New Title\"\nformat = \"toml\"\n"
                                  : "id: " + col.id + "\nname: New Title\nformat: yaml\n");
  EXPECT_EQ(query_text("SELECT name FROM collections_registry WHERE id = '" + col.id + "'"), "New Title");
  EXPECT_EQ(collection(col.id).name, "New Title");
  EXPECT_EQ(collection(col.id).directory_path, col.directory_path);
  EXPECT_EQ(find_registry_entry(*engine.collections, col.id)->name, "New Title");
}

TEST_P(CollectionEdits, ManifestWithoutAFileIsWrittenAfresh) {
  const auto col = fresh("No Manifest");
  fs::remove(fs::path(col.directory_path) / ("collection." + ext()));
  ASSERT_TRUE(set_collection_auth(engine.storage, *engine.collections, col.id, std::nullopt));
  EXPECT_EQ(manifest(col), toml() ? "id = \"" + col.id + "\"\nname = \"No Manifest\"\nformat = \"toml\"\n"
                                  : "id: " + col.id + "\nname: No Manifest\nformat: yaml\n");
}

TEST_P(CollectionEdits, SetCollectionAuthSetsOrClears) {
  const auto col = fresh("Auth Title");
  const fs::path root(col.directory_path);
  const std::string id = "auth:collection:" + col.id + ":basic.password";
  auto set = set_collection_auth(engine.storage, *engine.collections, col.id, basic("pw-typed"));
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(collection(col.id).auth->basic.password, "$keychain:" + id);
  EXPECT_EQ(secret(id), "pw-typed");
  EXPECT_EQ(files_holding(root, {"pw-typed"}), Strings{});

  AuthConfig none = default_auth_config();
  none.type = AuthType::None;
  ASSERT_TRUE(set_collection_auth(engine.storage, *engine.collections, col.id, none));
  EXPECT_NE(manifest(col).find(toml() ? "type = \"none\"" : "type: none"), std::string::npos) << manifest(col);
  EXPECT_EQ(secret(id), "pw-typed");  // setting deletes nothing

  AuthConfig inherit = basic("pw-inherit");
  inherit.type = AuthType::Inherit;
  for (const std::optional<AuthConfig>& clear : {std::optional<AuthConfig>(), std::optional<AuthConfig>(inherit)}) {
    ASSERT_TRUE(set_collection_auth(engine.storage, *engine.collections, col.id, basic("pw-again")));
    EXPECT_EQ(secret(id), "pw-again");
    auto cleared = set_collection_auth(engine.storage, *engine.collections, col.id, clear);
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_EQ(manifest(col), toml() ? "id = \"" + col.id + "\"\nname = \"Auth Title\"\nformat = \"toml\"\n"
                                    : "id: " + col.id + "\nname: Auth Title\nformat: yaml\n");
    EXPECT_FALSE(collection(col.id).auth.has_value());
    EXPECT_EQ(secret(id), "<none>");
  }
  EXPECT_EQ(files_holding(root, {"pw-typed", "pw-again", "pw-inherit"}), Strings{});
}

TEST_P(CollectionEdits, ClearWhoseManifestWriteFailsKeepsTheEntries) {
  const auto col = fresh("Locked Title");
  const fs::path root(col.directory_path);
  const std::string id = "auth:collection:" + col.id + ":basic.password";
  ASSERT_TRUE(set_collection_auth(engine.storage, *engine.collections, col.id, basic("pw-locked")));
  const std::string before = manifest(col);
  {
    testing::FailingWrites failing(root);
    auto cleared = set_collection_auth(engine.storage, *engine.collections, col.id, std::nullopt);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().kind, CoreErrorKind::StorageError);
  }
  EXPECT_EQ(manifest(col), before);
  EXPECT_EQ(secret(id), "pw-locked");
  EXPECT_EQ(secret_behind(collection(col.id).auth->basic.password), "pw-locked");
}

TEST_P(CollectionEdits, SetCollectionNetworkMovesItsSecretsOrClears) {
  const auto col = fresh("Net Title");
  const fs::path root(col.directory_path);
  NetworkSettings network;
  network.client_cert_passphrase = "pass-col";
  network.proxy_url = "http://u:proxy-col@127.0.0.1:8080";
  network.timeout_ms = 1234;
  auto set = set_collection_network(engine.storage, *engine.collections, col.id, network);
  ASSERT_TRUE(set) << set.error().message;
  const auto saved = collection(col.id);
  ASSERT_TRUE(saved.network.has_value());
  EXPECT_EQ(saved.network->client_cert_passphrase, "$keychain:netcert:collection:" + col.id);
  EXPECT_EQ(saved.network->timeout_ms, 1234u);
  EXPECT_EQ(secret("netcert:collection:" + col.id), "pass-col");
  EXPECT_EQ(secret("netproxy:collection:" + col.id), "proxy-col");
  EXPECT_EQ(files_holding(root, {"pass-col", "proxy-col"}), Strings{});

  ASSERT_TRUE(set_collection_network(engine.storage, *engine.collections, col.id, std::nullopt));
  EXPECT_FALSE(collection(col.id).network.has_value());
  EXPECT_EQ(manifest(col).find("network"), std::string::npos);
  EXPECT_EQ(secret("netcert:collection:" + col.id), "<none>");
  auto unknown = set_collection_network(engine.storage, *engine.collections, "col-nowhere", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Collection 'col-nowhere' not found");
}

// A broken file elsewhere in the collection no longer fails the edit's re-read: the edit's
// reply lists the collection with that file reported.
TEST_P(CollectionEdits, ABrokenFileElsewhereIsReportedInTheReReadAfterTheWrite) {
  const auto col = fresh("Broken Title");
  const fs::path root(col.directory_path);
  write_file(root / ("broken." + ext()), toml() ? "name = [\n" : "name: [\n");
  auto renamed = rename_collection(engine.storage, *engine.collections, col.id, "Still Renamed");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_NE(manifest(col).find("Still Renamed"), std::string::npos);
  EXPECT_EQ(query_text("SELECT name FROM collections_registry WHERE id = '" + col.id + "'"), "Still Renamed");
  auto authed = set_collection_auth(engine.storage, *engine.collections, col.id, basic("pw-broken"));
  ASSERT_TRUE(authed) << authed.error().message;
  EXPECT_NE(manifest(col).find("$keychain:auth:collection:" + col.id + ":basic.password"), std::string::npos);
  const CollectionSummary summary = find_collection(*engine.collections, col.id).value();
  ASSERT_EQ(summary.unreadable_files.size(), 1u);
  EXPECT_EQ(summary.unreadable_files[0].file_path, (root / ("broken." + ext())).string());
  EXPECT_EQ(summary.name, "Still Renamed");
}

class ManifestFileEdits : public testing::CollectionEditFixture {};

TEST_F(ManifestFileEdits, YamlManifestSayingTomlIsWrittenBackToItself) {
  const fs::path root = dir / "mismatch";
  write_file(root / "collection.yaml", "id: col-mismatch\nname: Mismatch\nformat: toml\n");
  auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Mismatch",
                                                root.string(), CollectionFormat::Yaml);
  ASSERT_TRUE(created) << created.error().message;
  auto renamed = rename_collection(engine.storage, *engine.collections, "col-mismatch", "Renamed");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_FALSE(fs::exists(root / "collection.toml"));
  EXPECT_EQ(read_file_bytes(root / "collection.yaml"), "id: col-mismatch\nname: Renamed\nformat: toml\n");
  EXPECT_EQ(collection("col-mismatch").name, "Renamed");
  AuthConfig auth = default_auth_config();
  auth.type = AuthType::Bearer;
  auth.bearer.token = "tok-mismatch";
  ASSERT_TRUE(set_collection_auth(engine.storage, *engine.collections, "col-mismatch", auth));
  EXPECT_FALSE(fs::exists(root / "collection.toml"));
  EXPECT_EQ(collection("col-mismatch").auth->bearer.token, "$keychain:auth:collection:col-mismatch:bearer.token");
}

}  // namespace
}  // namespace corvanite
