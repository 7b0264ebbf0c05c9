#include "core/storage/collections_fs/collection_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class CollectionStoreTest : public ::testing::Test {
 protected:
  Result<CollectionSummary> add(const std::string& id, const fs::path& folder) {
    return register_collection(store, id, "ws-default", id, folder, CollectionFormat::Yaml);
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& c : clone_collection_list(store)) out.push_back(c.id);
    return out;
  }
  testing::TempDir dir;
  CollectionStore store;
};

TEST_F(CollectionStoreTest, EmptyStoreListsNothingAndFindsNothing) {
  EXPECT_TRUE(clone_collection_list(store).empty());
  EXPECT_EQ(serialize_collections_reply({}), "[]");
  auto r = find_collection(store, "col-x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(r.error().message, "Collection 'col-x' not found");
  EXPECT_FALSE(find_saved_request(store, "req-x"));
}

// The collection list reply: a folder's `network` and `auth` are left out while it has no
// settings of its own (never written as null), where the collection's are null, and the
// list of unreadable files only when there are some.
TEST_F(CollectionStoreTest, AFolderWithoutSettingsIsListedWithoutTheirKeys) {
  AuthConfig bearer = default_auth_config();
  bearer.type = AuthType::Bearer;
  bearer.bearer.token = "t";
  NetworkSettings network;
  network.timeout_ms = 1500;
  CollectionSummary summary;
  summary.id = "col-a";
  summary.workspace_id = "ws-default";
  summary.name = "A";
  summary.directory_path = "/data/a";
  summary.folders = {{"fld-plain", "Plain", "plain", std::nullopt, std::nullopt},
                     {"fld-net", "Net", "plain/net", network, std::nullopt},
                     {"fld-auth", "F1", "f1", std::nullopt, bearer}};
  const std::string network_text = reader::to_json_text(network);
  const std::string bearer_text = reader::to_json_text(bearer);
  EXPECT_EQ(serialize_collections_reply({summary}),
            R"([{"id":"col-a","workspace_id":"ws-default","name":"A","directory_path":"/data/a","format":"yaml",)"
            R"("folders":[{"id":"fld-plain","name":"Plain","relative_path":"plain"},)"
            R"({"id":"fld-net","name":"Net","relative_path":"plain/net","network":)" + network_text + "},"
            R"({"id":"fld-auth","name":"F1","relative_path":"f1","auth":)" + bearer_text + "}],"
            R"("requests":[],"network":null,"auth":null}])");
  EXPECT_EQ(bearer_text, R"({"type":"bearer","bearer":{"token":"t","prefix":"Bearer"}})");

  // Read from disk: a folder without a manifest, and one whose manifest names it only.
  write_file(dir / "b" / "collection.yaml", "id: col-b\nname: B\n");
  write_file(dir / "b" / "bare" / "r.yaml", "id: req-r\nname: R\nurl: 'http://127.0.0.1:9/'\n");
  write_file(dir / "b" / "named" / "folder.yaml", "name: Named\n");
  auto read = add("col-b", dir / "b");
  ASSERT_TRUE(read) << read.error().message;
  const std::string text = serialize_collections_reply({*read});
  const std::size_t folders = text.find(R"("folders":)");
  const std::size_t requests = text.find(R"(,"requests":)");
  ASSERT_NE(folders, std::string::npos);
  ASSERT_NE(requests, std::string::npos);
  EXPECT_EQ(text.substr(folders, requests - folders),
            R"("folders":[{"id":"folder-bare","name":"bare","relative_path":"bare"},)"
            R"({"id":"folder-named","name":"Named","relative_path":"named"}])");
}

TEST_F(CollectionStoreTest, RegistrationAppendsAndReRegistrationKeepsThePlace) {
  auto missing = add("col-a", dir / "a" / "deep");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->folder_missing);  // listed so, and not made
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_NE(serialize_collection_summary_reply(*missing).find(R"(,"folder_missing":true})"), std::string::npos);
  ASSERT_TRUE(add("col-b", dir / "b"));
  write_file(dir / "a" / "deep" / "x.yaml", "name: X\nurl: u\n");
  auto again = add("col-a", dir / "a" / "deep");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->requests.size(), 1u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"col-a", "col-b"}));
  EXPECT_EQ(find_collection(store, "col-a").value().requests.size(), 1u);
}

TEST_F(CollectionStoreTest, ABrokenManifestKeepsTheRegistryEntryAndThePreviousSummary) {
  ASSERT_TRUE(add("col-a", dir / "a"));
  write_file(dir / "a" / "collection.yaml", "id: [\n");
  auto r = add("col-a", dir / "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::SerializationError);
  EXPECT_EQ(r.error().message.rfind("YAML syntax error in 'collection.yaml'", 0), 0u) << r.error().message;
  EXPECT_EQ(ids(), (std::vector<std::string>{"col-a"}));
  EXPECT_TRUE(find_registry_entry(store, "col-a"));

  write_file(dir / "b" / "collection.yaml", "name: no id\n");
  EXPECT_FALSE(add("col-b", dir / "b"));
  EXPECT_TRUE(find_registry_entry(store, "col-b"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"col-a"}));
  write_file(dir / "b" / "collection.yaml", "id: col-b\nname: B\n");
  ASSERT_TRUE(add("col-b", dir / "b"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"col-a", "col-b"}));
}

TEST_F(CollectionStoreTest, ResolveFolderDirWantsARealFolderInsideTheCollection) {
  write_file(dir / "a" / "api" / "v1" / "x.yaml", "name: X\nurl: u\n");
  write_file(dir / "a" / "file.yaml", "name: F\nurl: u\n");
  write_file(dir / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink("../outside", dir / "a" / "docs");
  auto summary = add("col-a", dir / "a").value();
  summary.name = "Alpha";

  auto ok = resolve_folder_dir(summary, "/api/v1/");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, dir / "a" / "api" / "v1");

  for (auto missing : {"file.yaml", "nothing", "docs", "docs/"}) {
    auto r = resolve_folder_dir(summary, missing);
    ASSERT_FALSE(r) << missing;
    EXPECT_EQ(r.error().kind, CoreErrorKind::NotFound);
    EXPECT_EQ(r.error().message, fmt::format("Folder '{}' does not exist in 'Alpha'", missing));
  }
  auto refused = resolve_folder_dir(summary, "../outside");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message, "Invalid folder path '../outside'");
}

TEST_F(CollectionStoreTest, FindSavedRequestTakesTheFirstRegisteredCollection) {
  write_file(dir / "a" / "x.yaml", "id: req-same\nname: From A\nurl: u\n");
  write_file(dir / "b" / "x.yaml", "id: req-same\nname: From B\nurl: u\n");
  ASSERT_TRUE(add("col-a", dir / "a"));
  ASSERT_TRUE(add("col-b", dir / "b"));
  EXPECT_EQ(find_saved_request(store, "req-same").value().name, "From A");
  EXPECT_FALSE(find_saved_request(store, "req-none"));
}

TEST_F(CollectionStoreTest, SelfWriteWindow) {
  EXPECT_FALSE(is_recent_self_write(store));
  mark_self_write(store);
  EXPECT_TRUE(is_recent_self_write(store));
}

TEST_F(CollectionStoreTest, RegistrationAsksTheWatcherForEveryFolder) {
  std::vector<fs::path> watched;
  set_collection_watch(store, [&](const fs::path& p) { watched.push_back(p); });
  ASSERT_TRUE(add("col-a", dir / "a"));
  ASSERT_TRUE(add("col-a", dir / "a"));
  EXPECT_EQ(watched, (std::vector<fs::path>{dir / "a", dir / "a"}));
}

}  // namespace
}  // namespace corvanite
