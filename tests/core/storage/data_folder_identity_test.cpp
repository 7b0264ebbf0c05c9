// A copy of a data folder takes an id of its own only with a copy of every entry of the
// original that the keychain lists: a keychain that does not give their values (locked,
// its prompt dismissed) leaves the copy on the original's id for the next start.

#include <gtest/gtest.h>

#include "core/platform/data_folder_id.h"
#include "core/storage/data_folder_identity.h"
#include "core/storage/secret_vault.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

//! The fixture's keychain, whose reads of values can be refused while it still lists.
class ValuesRefused final : public CredentialStore {
 public:
  explicit ValuesRefused(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}
  bool refuse = true;

  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override {
    return store_->write(service, id, owner, value);
  }
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    if (refuse) return make_error(CoreErrorKind::SecretVaultError, "the keychain is locked");
    return store_->read(service, id, owner);
  }
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    return store_->remove(service, id, owner);
  }
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override {
    return store_->list(service, filter);
  }
  Status check_available() override { return {}; }

 private:
  std::shared_ptr<CredentialStore> store_;
};

class DataFolderCopy : public testing::EngineFixture {};

TEST_F(DataFolderCopy, TakesItsOwnIdOnlyWithEveryEntryOfTheOriginal) {
  // The original, still in its place, and its copy as `cp -a` left it: the same id, made
  // in the original's folder.
  testing::TempDir original;
  const DataFolderIdRecord record = create_data_folder_id(original.path(), original.path().string()).value();
  ASSERT_TRUE(write_data_folder_id(engine.data_dir, record));
  const KeychainOwner originals{record.id, {}, std::string()};
  ASSERT_TRUE(keychain->write(kVaultService, "env:env-x:K", originals, "v"));
  ASSERT_TRUE(keychain->write(kVaultService, "netproxy:global", originals, "p"));

  auto refusing = std::make_shared<ValuesRefused>(keychain);
  Storage copy_storage = storage();
  copy_storage.vault.store = refusing;

  const DataFolderIdentity held = settle_data_folder_identity(copy_storage, engine.data_dir).value();
  EXPECT_EQ(held.id, record.id);
  EXPECT_FALSE(held.copied_from);
  EXPECT_EQ(read_data_folder_id(engine.data_dir).value()->id, record.id);

  refusing->refuse = false;
  const DataFolderIdentity own = settle_data_folder_identity(copy_storage, engine.data_dir).value();
  EXPECT_NE(own.id, record.id);
  EXPECT_EQ(own.copied_from, record.id);
  EXPECT_EQ(own.entries_copied, 2u);
  EXPECT_EQ(read_data_folder_id(engine.data_dir).value()->id, own.id);
  const KeychainOwner copys{own.id, {}, std::string()};
  EXPECT_EQ(keychain->read(kVaultService, "env:env-x:K", copys).value(), "v");
  EXPECT_EQ(keychain->read(kVaultService, "netproxy:global", copys).value(), "p");
  EXPECT_EQ(keychain->read(kVaultService, "env:env-x:K", originals).value(), "v");
}

}  // namespace
}  // namespace corvanite
