// Against the desktop's Secret Service (scripts/with-keyring): a saved token lives in the
// keyring, where the keyring's own client finds it with its owner beside its id, and nowhere
// on disk; the entries of one id are each owner's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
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
  // Its owner is recorded with it: this data folder (the id in its file), the collection and
  // the file it was stored for.
  const std::string data_folder = testing::read_file_bytes(dir / std::string(kDataFolderIdFileName)).substr(0, 32);
  EXPECT_EQ(testing::command_output(fmt::format("secret-tool lookup service Corvanite.SecretVault account {} "
                                                "data_folder {} collection {} file get-keyring-user.yaml",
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

// One id under many owners: two data folders, two collections of one, a collection's entry
// for a file and the same owner's entry from before files were recorded, the data folder's
// own with and without its file, and an entry from before owners were recorded. Each is
// read, written and removed apart from the others, on the keyring and on the in-memory
// store the other tests use: the keyring finds items by the attributes they include, so a
// write or removal for an owner that records less (no owner at all above all) must not
// reach the items that record more.
TEST(CollectionKeyring, TheEntriesOfOneIdAreEachOwnersOwn) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  const std::string id = fmt::format("auth:req:req-owned-{}:bearer.token", ::getpid());
  const KeychainOwner none{};
  const KeychainOwner first{"df-one", "col-a", "a/login.yaml"};
  const KeychainOwner first_before_files{"df-one", "col-a", std::nullopt};
  const KeychainOwner other_file{"df-one", "col-a", "backup/login.yaml"};
  const KeychainOwner namesake{"df-one", "col-b", "a/login.yaml"};
  const KeychainOwner elsewhere{"df-two", "col-a", "a/login.yaml"};
  const KeychainOwner own_folder{"df-one", "", ""};
  const KeychainOwner own_folder_before_files{"df-one", "", std::nullopt};
  const std::vector<KeychainOwner> owners{none,     first,     first_before_files, other_file,
                                          namesake, elsewhere, own_folder,         own_folder_before_files};
  struct Step {
    std::string what;
    bool write;  //!< false: remove
    KeychainOwner owner;
    std::string value;
  };
  // Each step, then what each owner reads ("" for nothing), in the order of `owners`.
  struct Row {
    Step step;
    std::vector<std::string> reads;
  };
  const std::vector<Row> rows{
      {{"two data folders' items", true, first, "tok-first"}, {"", "tok-first", "", "", "", "", "", ""}},
      {{"", true, elsewhere, "tok-elsewhere"}, {"", "tok-first", "", "", "", "tok-elsewhere", "", ""}},
      {{"a write for no owner", true, none, "tok-none"}, {"tok-none", "tok-first", "", "", "", "tok-elsewhere", "", ""}},
      {{"a second write for no owner", true, none, "tok-none-2"},
       {"tok-none-2", "tok-first", "", "", "", "tok-elsewhere", "", ""}},
      {{"a removal for no owner", false, none, ""}, {"", "tok-first", "", "", "", "tok-elsewhere", "", ""}},
      {{"the owner's entry from before files", true, first_before_files, "tok-old"},
       {"", "tok-first", "tok-old", "", "", "tok-elsewhere", "", ""}},
      {{"another file's", true, other_file, "tok-other-file"},
       {"", "tok-first", "tok-old", "tok-other-file", "", "tok-elsewhere", "", ""}},
      {{"another collection's", true, namesake, "tok-namesake"},
       {"", "tok-first", "tok-old", "tok-other-file", "tok-namesake", "tok-elsewhere", "", ""}},
      {{"replaced for the file", true, first, "tok-first-2"},
       {"", "tok-first-2", "tok-old", "tok-other-file", "tok-namesake", "tok-elsewhere", "", ""}},
      {{"the data folder's own, before files", true, own_folder_before_files, "own-old"},
       {"", "tok-first-2", "tok-old", "tok-other-file", "tok-namesake", "tok-elsewhere", "", "own-old"}},
      {{"the data folder's own", true, own_folder, "own"},
       {"", "tok-first-2", "tok-old", "tok-other-file", "tok-namesake", "tok-elsewhere", "own", "own-old"}},
      {{"a removal from before files", false, first_before_files, ""},
       {"", "tok-first-2", "", "tok-other-file", "tok-namesake", "tok-elsewhere", "own", "own-old"}},
      {{"the data folder's own before files removed", false, own_folder_before_files, ""},
       {"", "tok-first-2", "", "tok-other-file", "tok-namesake", "tok-elsewhere", "own", ""}},
      {{"one collection's removed", false, namesake, ""},
       {"", "tok-first-2", "", "tok-other-file", "", "tok-elsewhere", "own", ""}},
      {{"a removal for no owner, with none there", false, none, ""},
       {"", "tok-first-2", "", "tok-other-file", "", "tok-elsewhere", "own", ""}},
  };
  struct Store {
    const char* name;
    std::shared_ptr<CredentialStore> store;
  };
  for (const Store& s : {Store{"keyring", keyring}, Store{"memory", std::make_shared<MemoryCredentialStore>()}}) {
    SCOPED_TRACE(s.name);
    CredentialStore& store = *s.store;
    auto read = [&](const KeychainOwner& owner) {
      auto value = store.read(kVaultService, id, owner);
      if (value) return *value;
      return value.error().kind == CoreErrorKind::NotFound ? std::string() : "<error: " + value.error().message + ">";
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.step.what.empty() ? row.step.value : row.step.what);
      if (row.step.write) {
        ASSERT_TRUE(store.write(kVaultService, id, row.step.owner, row.step.value));
      } else {
        ASSERT_TRUE(store.remove(kVaultService, id, row.step.owner));
      }
      std::vector<std::string> reads;
      for (const KeychainOwner& owner : owners) reads.push_back(read(owner));
      EXPECT_EQ(reads, row.reads);
      // One entry per owner that reads: nothing doubled, nothing left behind.
      auto listed = store.list(kVaultService, KeychainEntryFilter{id, std::nullopt});
      ASSERT_TRUE(listed) << listed.error().message;
      EXPECT_EQ(listed->size(), static_cast<std::size_t>(std::count_if(row.reads.begin(), row.reads.end(),
                                                                     [](const std::string& r) { return !r.empty(); })));
    }
    for (const KeychainOwner& owner : owners) ASSERT_TRUE(store.remove(kVaultService, id, owner));
    auto left = store.list(kVaultService, KeychainEntryFilter{id, std::nullopt});
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty());
  }
}

}  // namespace
}  // namespace corvanite
