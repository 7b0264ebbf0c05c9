// A listing holds the collection's writer lock, which saves wait for: it asks the keychain
// nothing, and marks the fields that would not be read from what the keychain was known to
// hold. A reload of every collection looks at the keychain once, before any lock.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/platform/memory_credential_store.h"
#include "core/storage/collection_secret_namers.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/secret_keepers.h"
#include "core/storage/secret_vault.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

//! The in-memory keychain, counting every call made of it.
class CountingStore final : public CredentialStore {
 public:
  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override {
    // Counted before forwarding, so a call that fails counts too.
    ++calls;
    return inner.write(service, id, owner, value);
  }
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    ++calls;
    return inner.read(service, id, owner);
  }
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    ++calls;
    return inner.remove(service, id, owner);
  }
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override {
    ++calls;
    // A list raises both counters, so one call and one list together mean that nothing but the
    // list was asked.
    ++lists;
    return inner.list(service, filter);
  }
  // Answers success without touching the counters, so the counts below say nothing about
  // availability checks.
  Status check_available() override { return {}; }

  MemoryCredentialStore inner;
  // Atomic, so that calls from several threads would not be lost.
  std::atomic<int> calls{0};
  std::atomic<int> lists{0};
};

TEST(ListingKeychainCalls, AListingAsksTheKeychainNothingAndMarksWhatWouldNotRead) {
  testing::TempDir dir;
  const auto folder = dir / "col";
  testing::write_file(folder / "collection.yaml", "id: col-a\nname: A\nformat: yaml\n");
  for (const char* name : {"one", "two", "three"}) {
    testing::write_file(folder / (std::string(name) + ".yaml"),
                        "id: req-" + std::string(name) + "\nname: " + name +
                            "\nurl: 'http://127.0.0.1:9/'\nauth:\n  type: bearer\n  bearer:\n    token: "
                            "'$keychain:auth:req:req-" +
                            name + ":bearer.token'\n");
  }
  auto keychain = std::make_shared<CountingStore>();
  // The owner matches the vault's data folder "df", the collection and the file, so this reference
  // would read and gets no mark.
  ASSERT_TRUE(keychain->write(kVaultService, "auth:req:req-one:bearer.token", {"df", "col-a", "one.yaml"}, "t1"));
  // The entry exists under the id that two.yaml names, but its owner has another data folder.
  // Nothing is written for three.yaml, which gives the second kind of mark.
  ASSERT_TRUE(keychain->write(kVaultService, "auth:req:req-two:bearer.token", {"df-other", "col-a", "two.yaml"}, "t2"));

  auto store = std::make_shared<CollectionStore>();
  SecretVault vault = new_secret_vault(keychain);
  vault.data_folder = "df";
  vault.namers = std::make_shared<CollectionSecretNamers>();
  vault.keepers = std::make_shared<SecretKeepers>();
  vault.index = std::make_shared<KeychainEntryIndex>();
  link_secret_keepers_to_cache(*vault.keepers, store);
  // The index learns here which entries the keychain holds. This has to come before the listing,
  // which marks fields from that knowledge without asking again.
  ASSERT_TRUE(vault.index->refresh(*keychain, kVaultService));
  // The vault is copied, but its namers, keepers and index are shared pointers, so the copy uses
  // the same index that was just refreshed.
  store->vault = std::make_shared<const SecretVault>(vault);

  // Setup went through the same counting store, so its two writes and the refresh must be cleared
  // from the count.
  keychain->calls = 0;
  auto listed = register_collection(*store, "col-a", "ws-default", "A", folder, CollectionFormat::Yaml);
  ASSERT_TRUE(listed) << listed.error().message;
  (void)reload_collection_cache(*store, folder / "one.yaml");
  // Covers both the registration of the whole folder and the reload of a single file.
  EXPECT_EQ(keychain->calls.load(), 0);
  std::map<std::string, std::string> marked;
  const CollectionSummary now = find_collection(*store, "col-a").value();
  for (const CollectionFileMark& mark : now.marked_files) {
    // Keyed by request id, so the comparison does not depend on the order of the marks.
    marked[*mark.request_id] = mark.kind;
  }
  // The map is compared whole, so a mark on req-one would fail the test as surely as a missing
  // one.
  EXPECT_EQ(marked, (std::map<std::string, std::string>{{"req-two", std::string(kFileMarkOtherOwnerSecret)},
                                                        {"req-three", std::string(kFileMarkSecretNotFound)}}));

  // A reload of everything lists the keychain once, and reads no value.
  keychain->calls = 0;
  // Both counters restart, so the ones expected below belong to the full reload alone.
  keychain->lists = 0;
  (void)reload_collection_cache(*store);
  EXPECT_EQ(keychain->calls.load(), 1);
  EXPECT_EQ(keychain->lists.load(), 1);
}

}  // namespace
}  // namespace corvanite
