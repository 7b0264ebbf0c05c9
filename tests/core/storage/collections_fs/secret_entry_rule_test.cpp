// The one rule of which keychain entry an owner reads, writes and deletes (secret_vault.h),
// over one listed collection: "col-a" whose request "req-login" is kept by "login.yaml", a
// request "req-copied" with a copy beside it, an id two files hold with nothing to tell
// which keeps it, and its folder "svc". Each row puts entries in the keychain (as owners of
// every kind stored them), then states what a read finds; the listing's reading, from what
// the keychain is known to hold, gives the same answer; a write replaces only the owner's
// own entries, and a delete removes only those it reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/memory_credential_store.h"
#include "core/storage/collection_secret_namers.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/collection_secret_marks.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/secret_keepers.h"
#include "core/storage/secret_vault.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "df-here";

//! An entry to put in the keychain before the row's read.
struct Held {
  KeychainOwner owner;
  std::string value;
};

struct Case {
  std::string what;
  std::string id;
  std::vector<Held> held;
  EntryReading reading;
  std::string value = {};            //!< what a read gives, for Read
  std::string collection = "col-a";  //!< the vault's collection (empty: none said)
};

class SecretEntryRule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The collection's files on disk: a file that is gone is one the disk does not hold.
    for (const char* file : {"login.yaml", "copied.yaml", "copied-backup.yaml", "one.yaml", "two.yaml",
                             "svc/folder.yaml"}) {
      testing::write_file(dir / "col" / file, "x");
    }
    CollectionSummary a;
    a.id = "col-a";
    a.directory_path = (dir / "col").generic_string();
    auto request = [&](std::string id, std::string file) {
      SavedRequestItem item;
      item.id = std::move(id);
      item.collection_id = "col-a";
      item.file_path = (dir / "col" / file).generic_string();
      return item;
    };
    a.requests = {request("req-login", "login.yaml"), request("req-copied", "copied.yaml"),
                  request("req-copied-copy-copied-backup", "copied-backup.yaml"), request("req-one-own", "one.yaml"),
                  request("req-two-own", "two.yaml")};
    CollectionFolder svc;
    svc.relative_path = "svc";
    a.folders = {svc};
    CollectionFileMark copy;
    copy.file_path = a.requests[2].file_path;
    copy.kind = std::string(kFileMarkIdCopy);
    copy.request_id = "req-copied-copy-copied-backup";
    copy.held_id = "req-copied";
    copy.holder_file = a.requests[1].file_path;
    CollectionFileMark one, two;
    one.kind = two.kind = std::string(kFileMarkIdShared);
    one.held_id = two.held_id = "req-shared";
    one.file_path = a.requests[3].file_path;
    two.holder_file = a.requests[3].file_path;
    two.file_path = a.requests[4].file_path;
    one.holder_file = a.requests[4].file_path;
    one.request_id = "req-one-own";
    two.request_id = "req-two-own";
    a.marked_files = {copy, one, two};
    update_collection_cache(*store, a);
    CollectionSummary b;
    b.id = "col-b";
    b.directory_path = (dir / "other").generic_string();
    update_collection_cache(*store, b);

    vault.data_folder = kFolder;
    vault.keepers = std::make_shared<SecretKeepers>();
    link_secret_keepers_to_cache(*vault.keepers, store);
    vault.index = std::make_shared<KeychainEntryIndex>();
    vault.namers = std::make_shared<CollectionSecretNamers>();
    vault.namers->set_named_by("col-a", {"auth:req:req-login:bearer.token", "auth:req:named-twice:bearer.token"});
    vault.namers->set_named_by("col-b", {"auth:req:named-twice:bearer.token"});
  }

  SecretVault vault_of(const std::string& collection) const { return collection_vault(vault, collection); }
  std::vector<KeychainEntry> listed(const std::string& id) {
    return keychain->list(kVaultService, KeychainEntryFilter{id, std::nullopt}).value();
  }

  testing::TempDir dir;
  std::shared_ptr<CollectionStore> store = std::make_shared<CollectionStore>();
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  SecretVault vault = new_secret_vault(keychain);
};

const std::string kLogin = "auth:req:req-login:bearer.token";
const KeychainOwner kOwn{kFolder, "col-a", "login.yaml"};
const KeychainOwner kOwnBeforeFiles{kFolder, "col-a", std::nullopt};
const KeychainOwner kGone{kFolder, "col-a", "renamed-away.yaml"};

const Case kCases[] = {
    {"the entry of the file that keeps it", kLogin, {{kOwn, "own"}, {kOwnBeforeFiles, "older"}}, EntryReading::Read, "own"},
    {"one stored before files were recorded, by the keeper", kLogin, {{kOwnBeforeFiles, "older"}}, EntryReading::Read,
     "older"},
    {"one of a file that is gone, when no other file holds the id", kLogin, {{kGone, "moved"}, {kOwnBeforeFiles, "older"}},
     EntryReading::Read, "moved"},
    {"two files gone: neither is known to be the one", kLogin,
     {{kGone, "moved"}, {{kFolder, "col-a", "gone-too.yaml"}, "also"}}, EntryReading::AnotherOwner},
    {"a file that is still there is another file's", kLogin, {{{kFolder, "col-a", "copied.yaml"}, "theirs"}},
     EntryReading::AnotherOwner},
    {"a file gone while a copy holds the id", "auth:req:req-copied:bearer.token",
     {{{kFolder, "col-a", "was-copied.yaml"}, "moved"}}, EntryReading::AnotherOwner},
    {"the keeper beside its copy reads its own", "auth:req:req-copied:bearer.token",
     {{{kFolder, "col-a", "copied.yaml"}, "own"}, {{kFolder, "col-a", std::nullopt}, "older"}}, EntryReading::Read, "own"},
    {"another collection's", kLogin, {{{kFolder, "col-b", "login.yaml"}, "b"}}, EntryReading::AnotherOwner},
    {"another data folder's", kLogin, {{{"df-there", "col-a", "login.yaml"}, "there"}}, EntryReading::AnotherOwner},
    {"one that records no owner", kLogin, {{KeychainOwner{}, "old"}}, EntryReading::AnotherOwner},
    {"none at all", kLogin, {}, EntryReading::NotFound},
    {"a request no file keeps", "auth:req:req-gone:bearer.token", {{{kFolder, "col-a", std::nullopt}, "older"}},
     EntryReading::AnotherOwner},
    {"an id two files hold", "auth:req:req-shared:bearer.token", {{{kFolder, "col-a", "one.yaml"}, "one"}},
     EntryReading::TwoFilesHold},
    {"a folder's, for its manifest", "auth:folder:col-a:svc:basic.password", {{{kFolder, "col-a", "svc/folder.yaml"}, "f"}},
     EntryReading::Read, "f"},
    {"the data folder's own", "env:env-1:K", {{{kFolder, "", ""}, "env"}, {{kFolder, "", std::nullopt}, "older"}},
     EntryReading::Read, "env"},
    {"the data folder's own from before files", "env:env-1:K", {{{kFolder, "", std::nullopt}, "older"}},
     EntryReading::Read, "older"},
    {"another data folder's own", "env:env-1:K", {{{"df-there", "", ""}, "there"}, {KeychainOwner{}, "old"}},
     EntryReading::AnotherOwner},
    {"no collection said: the one that names it", kLogin, {{kOwn, "own"}}, EntryReading::Read, "own", ""},
    {"no collection said, two name it: nobody's", "auth:req:named-twice:bearer.token",
     {{{kFolder, "col-a", std::nullopt}, "a"}}, EntryReading::NotFound, "", ""},
    {"no collection said, none names it: the data folder's", "auth:req:tab-only:bearer.token",
     {{{kFolder, "", ""}, "tab"}}, EntryReading::Read, "tab", ""},
};

TEST_F(SecretEntryRule, AReadFindsTheOwnersEntryAndTheListingReadsItAlike) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const Held& held : c.held) ASSERT_TRUE(keychain->write(kVaultService, c.id, held.owner, held.value));
    const SecretVault owner = vault_of(c.collection);
    const SecretRead read = read_secret(owner, c.id);
    EXPECT_EQ(read.outcome, c.reading);
    if (c.reading == EntryReading::Read) {
      EXPECT_EQ(read.value, c.value);
    }
    if (c.reading == EntryReading::TwoFilesHold) {
      EXPECT_EQ(read.holders, (std::vector<std::string>{"one.yaml", "two.yaml"}));
    }
    // The listing's reading from the keychain's entries: the same outcome, no value read.
    const auto entries = listed(c.id);
    EXPECT_EQ(secret_reading_from(owner, c.id, entries).outcome, c.reading);
    for (const KeychainEntry& entry : entries) ASSERT_TRUE(keychain->remove(kVaultService, c.id, entry.owner));
  }
}

TEST_F(SecretEntryRule, AWriteReplacesTheOwnersOwnEntriesAndADeleteRemovesWhatItReads) {
  const std::vector<Held> held{{kOwnBeforeFiles, "older"},
                               {kGone, "moved"},
                               {{kFolder, "col-a", "copied.yaml"}, "another file's"},
                               {{kFolder, "col-b", "login.yaml"}, "another collection's"},
                               {{"df-there", "col-a", "login.yaml"}, "another data folder's"},
                               {KeychainOwner{}, "no owner's"}};
  for (const Held& one : held) ASSERT_TRUE(keychain->write(kVaultService, kLogin, one.owner, one.value));
  const SecretVault owner = vault_of("col-a");
  ASSERT_EQ(store_secret_value(owner, kLogin, "new").value(), "$keychain:" + kLogin);
  EXPECT_EQ(keychain->read(kVaultService, kLogin, kOwn).value(), "new");
  // What it read before gave way (its own, from before files and of the file gone); the rest stays.
  EXPECT_FALSE(keychain->read(kVaultService, kLogin, kOwnBeforeFiles));
  EXPECT_FALSE(keychain->read(kVaultService, kLogin, kGone));
  for (std::size_t i = 2; i < held.size(); ++i) {
    EXPECT_EQ(keychain->read(kVaultService, kLogin, held[i].owner).value_or(""), held[i].value) << held[i].value;
  }
  // A delete, with an older entry back: both of the owner's go, the others stay.
  ASSERT_TRUE(keychain->write(kVaultService, kLogin, kOwnBeforeFiles, "older"));
  delete_secret(owner, kLogin);
  EXPECT_EQ(listed(kLogin).size(), held.size() - 2);
  for (std::size_t i = 2; i < held.size(); ++i) {
    EXPECT_EQ(keychain->read(kVaultService, kLogin, held[i].owner).value_or(""), held[i].value) << held[i].value;
  }
  // An owner whose id two files hold writes nothing, unless its writer names the file.
  auto refused = store_secret_value(owner, "auth:req:req-shared:bearer.token", "x");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("two files hold the id of its owner, 'one.yaml' and 'two.yaml'"),
            std::string::npos)
      << refused.error().message;
  SecretVault writer = owner;
  writer.file = "one.yaml";
  EXPECT_TRUE(store_secret_value(writer, "auth:req:req-shared:bearer.token", "x"));
}

// Fields naming the secret of an id two files hold are refused by the send and the Show
// with that reason, naming both files, and marked so in the listing.
TEST_F(SecretEntryRule, TheSecretOfAnIdTwoFilesHoldIsRefusedNamingBoth) {
  const std::string reference = "$keychain:auth:req:req-shared:bearer.token";
  AuthConfig auth;
  auth.type = AuthType::Bearer;
  auth.bearer.token = reference;
  auto checked = check_auth_secret_owner(auth, SecretOwner::request("col-a", "req-one-own"), &vault);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message,
            "Auth field 'bearer.token' is not read here: two files hold the id of its owner, 'one.yaml' and "
            "'two.yaml'; give one of them an id of its own");
  // Without the vault, as before: another owner's.
  EXPECT_NE(check_auth_secret_owner(auth, SecretOwner::request("col-a", "req-one-own")).error().message.find(
                "another owner"),
            std::string::npos);
  // The listing: each of the two files is marked with that reason.
  auto summaries = clone_collection_list(*store);
  summaries[0].requests[3].auth = auth;
  summaries[0].requests[4].auth = auth;
  update_collection_cache(*store, summaries[0]);
  vault.index->set_entries_of("auth:req:req-shared:bearer.token", {});
  (void)vault.index->refresh(*keychain, kVaultService);
  store->vault = std::make_shared<const SecretVault>(vault);
  refresh_secret_marks(*store);
  std::vector<std::string> marked;
  const CollectionSummary listed_now = find_collection(*store, "col-a").value();
  for (const CollectionFileMark& mark : listed_now.marked_files) {
    if (mark.kind == kFileMarkSecretIdShared) {
      marked.push_back(*mark.request_id);
      EXPECT_EQ(mark.fields, std::vector<std::string>{"auth.bearer.token"});
      EXPECT_NE(mark.message.find("'one.yaml' and 'two.yaml'"), std::string::npos) << mark.message;
    }
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"req-one-own", "req-two-own"}));
}

}  // namespace
}  // namespace corvanite
