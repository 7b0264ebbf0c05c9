/*
 * Checks set_secret, get_secret and delete_secret through a vault laid over a credential store
 * held in memory, both new for each fixture test. The tests also reach the store directly, writing
 * behind the vault or making its reads or writes fail, which tells a value served by the keychain
 * from one served by the vault's own map. The last test makes the same round trip through a Secret
 * Service keyring.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/test_keyring.h"

#include "core/platform/memory_credential_store.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/secret_vault.h"
#include "core/util/uuid.h"

namespace corvanite {
namespace {

// Members are built in the order declared, so `store` must stand before `vault`, which takes it.
// Both share one store, so what a test does to `store` is seen by the vault at once.
struct VaultFixture : ::testing::Test {
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  SecretVault vault = new_secret_vault(store);
};

TEST_F(VaultFixture, SetReturnsTheReferenceAndGetReadsTheKeychain) {
  EXPECT_EQ(set_secret(vault, "env:env-prod:TOKEN", "s3cr3t").value(), "$keychain:env:env-prod:TOKEN");
  // The vault was made without naming an owner, and its entry is found under an empty
  // KeychainOwner. The direct writes in other tests use the same owner to hit the vault's own
  // entry.
  EXPECT_EQ(store->read(kVaultService, "env:env-prod:TOKEN", KeychainOwner{}).value(), "s3cr3t");
  EXPECT_EQ(get_secret(vault, "env:env-prod:TOKEN").value(), "s3cr3t");
  // Every copy of the vault shares the same keychain and map.
  SecretVault copy = vault;
  EXPECT_EQ(get_secret(copy, "env:env-prod:TOKEN").value(), "s3cr3t");
}

TEST_F(VaultFixture, KeychainWinsOverTheMapAndRefreshesIt) {
  ASSERT_TRUE(set_secret(vault, "id", "old"));
  // This write bypasses the vault, so its map still holds "old" until the next get_secret replaces
  // it. Without that refresh the read with failing reads below would answer "old".
  ASSERT_TRUE(store->write(kVaultService, "id", KeychainOwner{}, "changed elsewhere"));
  EXPECT_EQ(get_secret(vault, "id").value(), "changed elsewhere");
  store->set_fail_reads(true);  // the map now answers, with the refreshed value
  EXPECT_EQ(get_secret(vault, "id").value(), "changed elsewhere");
}

TEST_F(VaultFixture, ReferencesPassThroughUntouched) {
  // The prefix alone decides: a bare prefix, another id and leading spaces all come back
  // unchanged, and nothing is stored under `id`.
  for (const char* value : {"$keychain:", "$keychain:other:id", "$keychain:  spaced"}) {
    EXPECT_EQ(set_secret(vault, "id", value).value(), value);
  }
  EXPECT_EQ(store->size(), 0u);
  EXPECT_FALSE(get_secret(vault, "id"));
}

TEST_F(VaultFixture, IdsAreUsedExactlyAndBlankIdsRefused) {
  EXPECT_EQ(set_secret(vault, " padded ", "v").value(), "$keychain: padded ");
  EXPECT_EQ(get_secret(vault, " padded ").value(), "v");
  EXPECT_FALSE(get_secret(vault, "padded"));
  // The third id holds a no-break space (U+00A0), so a check for ASCII white space alone would let
  // it through.
  for (const char* blank : {"", "   ", "\t\u00a0\n"}) {
    auto refused = set_secret(vault, blank, "v");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (CoreError{CoreErrorKind::SecretVaultError, "Secret ID cannot be empty"}));
  }
}

TEST_F(VaultFixture, EmptyAndLongValuesRoundTrip) {
  EXPECT_TRUE(set_secret(vault, "empty", ""));
  EXPECT_EQ(get_secret(vault, "empty").value(), "");
  const std::string long_value(5000, 'k');  // far over what some keychains take; ours has no such limit
  EXPECT_TRUE(set_secret(vault, "long", long_value));
  EXPECT_EQ(get_secret(vault, "long").value(), long_value);
}

TEST_F(VaultFixture, MissingSecretNamesIdAndService) {
  auto missing = get_secret(vault, "env:env-prod:API_BASE_URL");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(missing.error().display(),
            "Not found: Secret 'env:env-prod:API_BASE_URL' not found in OS Keychain (Corvanite.SecretVault)");
  EXPECT_EQ(get_secret(vault, "").error().message, "Secret '' not found in OS Keychain (Corvanite.SecretVault)");
}

TEST_F(VaultFixture, FailedKeychainWriteIsAnErrorAndKeepsTheOlderValue) {
  ASSERT_TRUE(set_secret(vault, "id", "older"));
  store->set_fail_writes(true);
  auto failed = set_secret(vault, "id", "newer");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_FALSE(failed.error().message.empty());
  EXPECT_EQ(get_secret(vault, "id").value(), "older");
  // A value the keychain never took is not served from memory either.
  EXPECT_FALSE(set_secret(vault, "fresh", "value"));
  EXPECT_FALSE(get_secret(vault, "fresh"));
}

TEST_F(VaultFixture, DeleteNeverFails) {
  delete_secret(vault, "nowhere");
  ASSERT_TRUE(set_secret(vault, "id", "v"));
  delete_secret(vault, "id");
  EXPECT_FALSE(get_secret(vault, "id"));
  // With reads failing, only the map could still answer, so a value left there by the delete would
  // show here.
  store->set_fail_reads(true);
  EXPECT_FALSE(get_secret(vault, "id"));  // gone from the map too
}

// Against a real Secret Service (gnome-keyring in a private D-Bus session, as
// scripts/with-keyring provides). Elsewhere it is skipped with the reason.
TEST(SecretServiceKeychain, RoundTripsThroughARealKeyring) {
  auto keychain = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keychain);
  SecretVault vault = new_secret_vault(keychain);
  // A new id for each run keeps the test off entries already in the keyring.
  const std::string id = "test:" + uuid_v4();
  const std::string value = "p\u00e4ss w\u00f6rd \U0001F511";
  auto reference = set_secret(vault, id, value);
  ASSERT_TRUE(reference) << reference.error().message;
  EXPECT_EQ(*reference, "$keychain:" + id);

  SecretVault fresh = new_secret_vault(keychain);  // empty map: the value must come from the keyring
  EXPECT_EQ(get_secret(fresh, id).value(), value);
  // By now the map of `fresh` holds the first value, so reading "replaced" shows that the keyring
  // is asked first here too.
  ASSERT_TRUE(keychain->write(kVaultService, id, KeychainOwner{}, "replaced"));
  EXPECT_EQ(get_secret(fresh, id).value(), "replaced");

  delete_secret(vault, id);
  EXPECT_EQ(keychain->read(kVaultService, id, KeychainOwner{}).error().kind, CoreErrorKind::NotFound);
  // A new vault is asked because `fresh` has a map of its own, which a delete through `vault` does
  // not reach.
  EXPECT_FALSE(get_secret(new_secret_vault(keychain), id));
}

}  // namespace
}  // namespace corvanite
