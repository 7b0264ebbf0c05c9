// What the engine remembers of collections in its database: which file holds each request
// id, and which owner each keychain entry was stored for. A change is in memory at once and
// reaches the table without waiting for a database another program holds; the ids a save
// stores under never write over another owner's entry, and only the owner's deletions
// delete what was stored for it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/storage/collections_fs/secret_owner_ledger.h"
#include "core/storage/secret_vault.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

class CollectionMemories : public testing::EngineFixture {
 protected:
  SecretOwnerLedger& ledger() { return *engine.storage.vault.owners; }
  //! The table's rows as a fresh load reads them.
  std::optional<LedgerOwner> stored_owner(const std::string& id) {
    return SecretOwnerLedger::load(engine.storage.db).value()->owner_of(id);
  }
};

TEST_F(CollectionMemories, ChangesMadeWhileTheDatabaseIsHeldReachTheTableWithTheNextWrite) {
  const LedgerOwner owner{"col-a", "req:req-login"};
  std::shared_ptr<RequestIdFiles> files = RequestIdFiles::load(engine.storage.db).value();
  {
    testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    ledger().record("auth:req:req-login:bearer.token", owner);
    files->remember_listing("col-a", {{"req-login", RememberedFile{"login.yaml", {}}}});
    // Known at once, to this process...
    EXPECT_EQ(ledger().owner_of("auth:req:req-login:bearer.token"), owner);
    EXPECT_EQ(files->file_of("col-a", "req-login"), "login.yaml");
    EXPECT_FALSE(ledger().write_pending());
    EXPECT_FALSE(files->write_pending());
  }
  // ...and written once the holder lets go.
  EXPECT_FALSE(stored_owner("auth:req:req-login:bearer.token"));
  EXPECT_TRUE(ledger().write_pending());
  EXPECT_TRUE(files->write_pending());
  EXPECT_EQ(stored_owner("auth:req:req-login:bearer.token"), owner);
  EXPECT_EQ(RequestIdFiles::load(engine.storage.db).value()->file_of("col-a", "req-login"), "login.yaml");
  ledger().forget("auth:req:req-login:bearer.token");
  EXPECT_FALSE(stored_owner("auth:req:req-login:bearer.token"));
}

// The id memory mirrors the last whole listing of each collection: a listing replaces the
// collection's rows (rows of files gone go), a move the engine makes keeps where the file
// stood, and a collection taken off the list leaves no row; each reaches the table.
TEST_F(CollectionMemories, TheIdMemoryKeepsTheLastListingAndWhereAMovedFileStood) {
  std::shared_ptr<RequestIdFiles> files = RequestIdFiles::load(engine.storage.db).value();
  const auto stored = [this](const std::string& collection_id) {
    return RequestIdFiles::load(engine.storage.db).value()->files_of(collection_id);
  };
  using Rows = std::map<std::string, RememberedFile>;
  files->remember_listing("col-a", Rows{{"req-login", {"login.yaml", {}}},
                                        {"req-login-copy-login-bak", {"login-bak.yaml", {}}},
                                        {"req-health", {"health.yaml", {}}}});
  files->remember_listing("col-b", Rows{{"req-login", {"login.yaml", {}}}});
  files->follow("col-a", "req-login", "z-login.yaml");
  files->follow("col-a", "req-login", "svc/z-login.yaml");
  files->remember_listing("col-a", Rows{{"req-login", {"svc/z-login.yaml", "login.yaml"}},
                                        {"req-login-copy-login-bak", {"login-bak.yaml", {}}}});
  const Rows a{{"req-login", {"svc/z-login.yaml", "login.yaml"}},
               {"req-login-copy-login-bak", {"login-bak.yaml", {}}}};
  EXPECT_EQ(files->files_of("col-a"), a);
  EXPECT_EQ(stored("col-a"), a);
  // A moved file new to the memory stands at its own path.
  files->follow("col-b", "req-new", "new.yaml");
  EXPECT_EQ(stored("col-b"), (Rows{{"req-login", {"login.yaml", {}}}, {"req-new", {"new.yaml", {}}}}));
  files->forget_collection("col-a");
  EXPECT_TRUE(stored("col-a").empty());
  EXPECT_EQ(stored("col-b").size(), 2u);
  // A deletion refused by a held database is written with the next change.
  {
    testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    files->forget_collection("col-b");
    EXPECT_TRUE(files->files_of("col-b").empty());
  }
  EXPECT_EQ(stored("col-b").size(), 2u);
  EXPECT_TRUE(files->write_pending());
  EXPECT_TRUE(stored("col-b").empty());
}

TEST_F(CollectionMemories, ASaveTakesAFreeIdWhereTheIdIsHeldForAnotherOwnerAndDeletesOnlyItsOwn) {
  const SecretVault& vault = engine.storage.vault;
  const std::string natural = "auth:req:req-login:bearer.token";
  const SecretOwner first = SecretOwner::request("col-a", "req-login");
  const SecretOwner namesake = SecretOwner::request("col-b", "req-login");
  struct Case {
    std::string what;
    std::string held_by;  //!< "": nothing holds the id; "other": recorded for col-a; "keychain": no record
    bool free_id;
  };
  for (const Case& c : {Case{"a free id", "", false}, Case{"one recorded for another owner", "other", true},
                        Case{"one the keychain holds for no owner here", "keychain", true}}) {
    SCOPED_TRACE(c.what);
    delete_secret(vault, natural);
    ledger().forget(natural);
    if (c.held_by == "other") {
      ASSERT_TRUE(store_owned_secret(vault, first, natural, "tok-first"));
    }
    if (c.held_by == "keychain") {
      ASSERT_TRUE(set_secret(vault, natural, "tok-elsewhere"));
    }
    const std::string reference = store_owned_secret(vault, namesake, natural, "tok-namesake").value();
    const std::string id = reference.substr(kKeychainPrefix.size());
    if (c.free_id) {
      EXPECT_TRUE(id.starts_with(natural + "#")) << id;
      EXPECT_EQ(secret_id_without_revision(id), natural);
      EXPECT_NE(get_secret(vault, natural).value(), "tok-namesake");
    } else {
      EXPECT_EQ(id, natural);
    }
    EXPECT_EQ(get_secret(vault, id).value(), "tok-namesake");
    EXPECT_EQ(ledger().owner_of(id), ledger_owner(namesake));
    // Its owner reads it; the other, whose own id it would be, does not.
    AuthConfig auth;
    auth.bearer.token = reference;
    EXPECT_TRUE(check_auth_secret_owner(auth, namesake, &ledger()));
    if (c.free_id) {
      EXPECT_FALSE(check_auth_secret_owner(auth, first, &ledger()));
    }
    // Stored again for the same owner: written where it is.
    EXPECT_EQ(store_owned_secret(vault, namesake, natural, "tok-again").value(), reference);
    // Deleting the namesake's secrets leaves the entry that is not its own.
    delete_auth_secrets(vault, namesake);
    EXPECT_FALSE(get_secret(vault, id));
    if (c.held_by == "other") {
      EXPECT_EQ(get_secret(vault, natural).value(), "tok-first");
    }
    if (c.held_by == "keychain") {
      EXPECT_EQ(get_secret(vault, natural).value(), "tok-elsewhere");
    }
  }
}

// An entry no record names (stored before records were kept) is read by the first owner
// that names it as its own, not by a namesake after it; that reading never lets a save
// write over the entry.
TEST_F(CollectionMemories, AnUnrecordedEntryIsReadByTheFirstOwnerThatNamesItAndWrittenOverByNone) {
  const SecretVault& vault = engine.storage.vault;
  const std::string natural = "auth:req:req-old:bearer.token";
  ASSERT_TRUE(set_secret(vault, natural, "tok-old"));
  const SecretOwner first = SecretOwner::request("col-old", "req-old");
  const SecretOwner later = SecretOwner::request("col-new", "req-old");
  AuthConfig auth;
  auth.bearer.token = "$keychain:" + natural;
  // Before any claim, either reads it by its id alone.
  EXPECT_TRUE(check_auth_secret_owner(auth, later, &ledger()));
  ledger().claim(unrecorded_own_secrets(auth, std::nullopt, first, ledger()));
  ledger().claim(unrecorded_own_secrets(auth, std::nullopt, later, ledger()));
  EXPECT_TRUE(check_auth_secret_owner(auth, first, &ledger()));
  EXPECT_EQ(other_owner_secret_fields(auth, std::nullopt, later, &ledger()),
            std::vector<std::string>{"auth.bearer.token"});
  EXPECT_FALSE(ledger().owner_of(natural));
  EXPECT_NE(owned_secret_id(vault, first, natural), natural);
  delete_auth_secrets(vault, first);
  EXPECT_EQ(get_secret(vault, natural).value(), "tok-old");
}

}  // namespace
}  // namespace corvanite
