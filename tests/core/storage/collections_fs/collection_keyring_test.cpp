// Against the desktop's Secret Service (scripts/with-keyring): a saved token lives in the
// keyring, where the keyring's own client finds it with its owner beside its id, and nowhere
// on disk; the entries of one id are each owner's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "core/engine.h"
#include "core/platform/data_folder_id.h"
#include "core/platform/memory_credential_store.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/collections_fs/request_edits.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

//! Every file below `root` that contains `needle`.
std::vector<std::string> files_holding(const fs::path& root, const std::string& needle) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && testing::read_file_bytes(entry.path()).find(needle) != std::string::npos) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

TEST(CollectionKeyring, ASavedBearerTokenLivesOnlyInTheKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  CORVANITE_REQUIRE_SECRET_TOOL();
  testing::TempDir dir;
  auto engine =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  auto collection = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir,
                                                   "Keyring API", std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(collection) << collection.error().message;

  const std::string token = "Bearer-" + std::to_string(::getpid()) + "-token";
  RequestTabState tab = new_request_tab("tab", "Get Keyring User");
  tab.url = "https://example.test/me";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = token;
  auto saved = save_request_in_collection(engine->storage, *engine->collections, collection->id, std::nullopt, tab,
                                          std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string id = saved->requests.at(0).id;
  EXPECT_EQ(saved->requests[0].auth.bearer.token, "$keychain:auth:req:" + id + ":bearer.token");
  const std::string file = testing::read_file_bytes(dir / "collections" / "keyring-api" / "get-keyring-user.yaml");
  EXPECT_NE(file.find("token: $keychain:auth:req:" + id + ":bearer.token"), std::string::npos) << file;

  const std::string account = "auth:req:" + id + ":bearer.token";
  EXPECT_EQ(testing::command_output("secret-tool lookup service Corvanite.SecretVault account " + account), token);
  // Its owner is recorded with it: this data folder (the id in its file) and the collection.
  const std::string data_folder = testing::read_file_bytes(dir / std::string(kDataFolderIdFileName)).substr(0, 32);
  EXPECT_EQ(testing::command_output(fmt::format("secret-tool lookup service Corvanite.SecretVault account {} "
                                                "data_folder {} collection {}",
                                                account, data_folder, collection->id)),
            token);
  // The collection folder, the database and its write-ahead log hold no secret value.
  EXPECT_EQ(files_holding(dir.path(), token), std::vector<std::string>{});
  ::system(("secret-tool clear service Corvanite.SecretVault account " + account).c_str());
}

//! The keyring's own answer for an entry of the vault; empty when it has none.
std::string keyring_lookup(const std::string& account) {
  return testing::command_output("secret-tool lookup service Corvanite.SecretVault account '" + account + "'");
}

// Copies get entries of their own under the new ids, deletions remove the entries of what
// was deleted, a moved folder's entry moves with it; no file ever holds a secret value.
TEST(CollectionKeyring, EditsKeepTheKeyringInStepWithTheFiles) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  CORVANITE_REQUIRE_SECRET_TOOL();
  testing::TempDir dir;
  auto engine =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  const std::string tag = std::to_string(::getpid());
  auto collection = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir,
                                                   "Edit Keyring " + tag, std::nullopt, CollectionFormat::Toml);
  ASSERT_TRUE(collection) << collection.error().message;
  const std::string col = collection->id;
  const std::string request_token = "req-token-" + tag, folder_token = "folder-token-" + tag;
  auto no_secret_on_disk = [&](const char* step) {
    EXPECT_EQ(files_holding(dir.path(), request_token), std::vector<std::string>{}) << step;
    EXPECT_EQ(files_holding(dir.path(), folder_token), std::vector<std::string>{}) << step;
  };

  ASSERT_TRUE(create_folder(*engine->collections, col, std::nullopt, "Auth"));
  AuthConfig auth = default_auth_config();
  auth.type = AuthType::Bearer;
  auth.bearer.token = folder_token;
  ASSERT_TRUE(set_folder_auth(engine->storage, *engine->collections, col, "auth", auth));
  RequestTabState tab = new_request_tab("tab", "Keyring Edit");
  tab.url = "https://example.test/edit";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = request_token;
  auto saved = save_request_in_collection(engine->storage, *engine->collections, col, std::nullopt, tab,
                                          std::string_view("auth"));
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string id = saved->requests.at(0).id;
  const std::string request_account = "auth:req:" + id + ":bearer.token";
  const std::string folder_account = "auth:folder:" + col + ":auth:bearer.token";
  EXPECT_EQ(keyring_lookup(request_account), request_token);
  EXPECT_EQ(keyring_lookup(folder_account), folder_token);
  no_secret_on_disk("save");

  auto copied = duplicate_request(engine->storage, *engine->collections, col, id);
  ASSERT_TRUE(copied) << copied.error().message;
  const std::string copy_account = "auth:req:" + copied->second + ":bearer.token";
  EXPECT_EQ(keyring_lookup(copy_account), request_token);
  no_secret_on_disk("duplicate_request");

  ASSERT_TRUE(delete_request(engine->storage, *engine->collections, col, id));
  EXPECT_EQ(keyring_lookup(request_account), "");
  EXPECT_EQ(keyring_lookup(copy_account), request_token);
  no_secret_on_disk("delete_request");

  ASSERT_TRUE(create_folder(*engine->collections, col, std::nullopt, "Target"));
  ASSERT_TRUE(move_folder(engine->storage, *engine->collections, col, "auth", std::string("target")));
  const std::string moved_account = "auth:folder:" + col + ":target/auth:bearer.token";
  EXPECT_EQ(keyring_lookup(moved_account), folder_token);
  EXPECT_EQ(keyring_lookup(folder_account), "");
  no_secret_on_disk("move_folder");

  ASSERT_TRUE(delete_folder(engine->storage, *engine->collections, col, "target"));
  EXPECT_EQ(keyring_lookup(moved_account), "");
  EXPECT_EQ(keyring_lookup(copy_account), "");
  no_secret_on_disk("delete_folder");
  for (const auto& account : {request_account, folder_account, copy_account, moved_account}) {
    ::system(("secret-tool clear service Corvanite.SecretVault account '" + account + "'").c_str());
  }
}

// One id under three owners (two data folders, two collections of one) and without an
// owner, as entries stored before owners were recorded: each is read, replaced and
// deleted apart from the others, in the keyring and in the in-memory store the other tests
// use for it.
TEST(CollectionKeyring, TheEntriesOfOneIdAreEachOwnersOwn) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  const std::string id = fmt::format("auth:req:req-owned-{}:bearer.token", ::getpid());
  const KeychainOwner none{};
  const KeychainOwner first{"df-one", "col-a"};
  const KeychainOwner namesake{"df-one", "col-b"};
  const KeychainOwner elsewhere{"df-two", "col-a"};
  const KeychainOwner own_folder{"df-one", ""};
  struct Store {
    const char* name;
    std::shared_ptr<CredentialStore> store;
  };
  for (const Store& s : {Store{"keyring", keyring}, Store{"memory", std::make_shared<MemoryCredentialStore>()}}) {
    SCOPED_TRACE(s.name);
    CredentialStore& store = *s.store;
    ASSERT_TRUE(store.records_owners());
    // The ownerless one first, as it was stored before owners were recorded.
    ASSERT_TRUE(store.write(kVaultService, id, "tok-none"));
    for (const auto& [owner, value] : std::vector<std::pair<KeychainOwner, std::string>>{
             {first, "tok-first"}, {namesake, "tok-namesake"}, {elsewhere, "tok-elsewhere"}}) {
      ASSERT_TRUE(store.write_owned(kVaultService, id, owner, value));
    }
    auto read = [&](const KeychainOwner& owner) {
      auto value = store.read_owned(kVaultService, id, owner);
      return value ? *value : "<" + std::string(value.error().kind == CoreErrorKind::NotFound ? "none" : "error") + ">";
    };
    EXPECT_EQ(read(none), "tok-none");
    EXPECT_EQ(read(first), "tok-first");
    EXPECT_EQ(read(namesake), "tok-namesake");
    EXPECT_EQ(read(elsewhere), "tok-elsewhere");
    EXPECT_EQ(read(own_folder), "<none>");
    // Replaced for one owner: the others keep theirs.
    ASSERT_TRUE(store.write_owned(kVaultService, id, first, "tok-first-2"));
    EXPECT_EQ(read(first), "tok-first-2");
    EXPECT_EQ(read(none), "tok-none");
    EXPECT_EQ(read(namesake), "tok-namesake");
    // Deleted for one owner, and the ownerless one: the others stay.
    ASSERT_TRUE(store.remove_owned(kVaultService, id, none));
    EXPECT_EQ(read(none), "<none>");
    EXPECT_EQ(read(first), "tok-first-2");
    ASSERT_TRUE(store.remove_owned(kVaultService, id, namesake));
    EXPECT_EQ(read(namesake), "<none>");
    EXPECT_EQ(read(first), "tok-first-2");
    EXPECT_EQ(read(elsewhere), "tok-elsewhere");
    // The plain forms go by the id alone.
    EXPECT_TRUE(store.read(kVaultService, id).has_value());
    ASSERT_TRUE(store.remove(kVaultService, id));
    EXPECT_EQ(read(first), "<none>");
    EXPECT_EQ(read(elsewhere), "<none>");
  }
}

}  // namespace
}  // namespace corvanite
