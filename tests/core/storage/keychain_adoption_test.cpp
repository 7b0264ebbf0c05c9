// The one adoption of entries stored before owners were recorded, against a database held
// by another process: the copies it makes stay, the database is left saying the adoption
// is still to do, and the next try makes no copy twice and ends it. A database made new
// has nothing to adopt.

#include <gtest/gtest.h>

#include "core/storage/database.h"
#include "core/storage/keychain_adoption.h"
#include "core/storage/secret_vault.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

class KeychainAdoption : public testing::EngineFixture {
 protected:
  long long pending() { return query_int("SELECT count(*) FROM keychain_adoption"); }
  std::size_t entries_of(const std::string& id) {
    return keychain->list(kVaultService, KeychainEntryFilter{id, std::nullopt}).value().size();
  }
};

TEST_F(KeychainAdoption, ANewDatabaseHasNothingToAdopt) {
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM sqlite_master WHERE name = 'keychain_owners'"), 0);
  ASSERT_TRUE(keychain->write(kVaultService, "env:env-x:K", KeychainOwner{}, "old"));
  EXPECT_EQ(adopt_entries_without_owner(storage()).value(), 0u);
  EXPECT_EQ(entries_of("env:env-x:K"), 1u);
  EXPECT_FALSE(get_secret(storage().vault, "env:env-x:K"));
}

TEST_F(KeychainAdoption, AHeldDatabaseLeavesItForTheNextTryWhichCopiesNothingTwice) {
  ASSERT_TRUE(keychain->write(kVaultService, "env:env-x:K", KeychainOwner{}, "old-env"));
  ASSERT_TRUE(keychain->write(kVaultService, "netproxy:global", KeychainOwner{}, "old-proxy"));
  exec_sql("INSERT INTO keychain_adoption (pending) VALUES (1)");
  {
    testing::DatabaseHolder holder(engine.data_dir / "corvanite.db");
    const NoBusyWait at_once;
    auto adopted = adopt_entries_without_owner(storage());
    ASSERT_FALSE(adopted);
    EXPECT_EQ(adopted.error().kind, CoreErrorKind::StorageError);
  }
  // The copies were made, the entries without an owner stay, the adoption is still to do.
  EXPECT_EQ(get_secret(storage().vault, "env:env-x:K").value(), "old-env");
  EXPECT_EQ(get_secret(storage().vault, "netproxy:global").value(), "old-proxy");
  EXPECT_EQ(pending(), 1);
  EXPECT_EQ(entries_of("env:env-x:K"), 2u);
  // Replaced since: the next try keeps the newer value and ends the adoption.
  ASSERT_TRUE(set_secret(storage().vault, "env:env-x:K", "newer"));
  EXPECT_EQ(adopt_entries_without_owner(storage()).value(), 0u);
  EXPECT_EQ(get_secret(storage().vault, "env:env-x:K").value(), "newer");
  EXPECT_EQ(entries_of("env:env-x:K"), 2u);
  EXPECT_EQ(pending(), 0);
  // Done once: a later entry without an owner is nobody's.
  ASSERT_TRUE(keychain->write(kVaultService, "env:env-x:LATER", KeychainOwner{}, "later"));
  EXPECT_EQ(adopt_entries_without_owner(storage()).value(), 0u);
  EXPECT_FALSE(get_secret(storage().vault, "env:env-x:LATER"));
}

}  // namespace
}  // namespace corvanite
