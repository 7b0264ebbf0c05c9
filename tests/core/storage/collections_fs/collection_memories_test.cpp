// What the engine remembers of collections in its database: which file holds each request
// id. A change is in memory at once and reaches the table without waiting for a database
// another program holds.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/storage/collections_fs/request_id_files.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

class CollectionMemories : public testing::EngineFixture {};

TEST_F(CollectionMemories, ChangesMadeWhileTheDatabaseIsHeldReachTheTableWithTheNextWrite) {
  std::shared_ptr<RequestIdFiles> files = RequestIdFiles::load(engine.storage.db).value();
  {
    testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    files->remember_listing("col-a", {{"req-login", "login.yaml"}});
    // Known at once, to this process...
    EXPECT_EQ(files->file_of("col-a", "req-login"), "login.yaml");
    EXPECT_FALSE(files->write_pending());
  }
  // ...and written once the holder lets go.
  EXPECT_TRUE(files->write_pending());
  EXPECT_EQ(RequestIdFiles::load(engine.storage.db).value()->file_of("col-a", "req-login"), "login.yaml");
}

// The id memory mirrors the last whole listing of each collection: a listing replaces the
// collection's rows (rows of files gone go), a move the engine makes is followed, and a
// collection taken off the list leaves no row; each reaches the table.
TEST_F(CollectionMemories, TheIdMemoryKeepsTheLastListingAndFollowsAMove) {
  std::shared_ptr<RequestIdFiles> files = RequestIdFiles::load(engine.storage.db).value();
  const auto stored = [this](const std::string& collection_id) {
    return RequestIdFiles::load(engine.storage.db).value()->files_of(collection_id);
  };
  using Rows = std::map<std::string, std::string>;
  files->remember_listing("col-a", Rows{{"req-login", "login.yaml"},
                                        {"req-login-copy-login-bak", "login-bak.yaml"},
                                        {"req-health", "health.yaml"}});
  files->remember_listing("col-b", Rows{{"req-login", "login.yaml"}});
  files->follow("col-a", "req-login", "z-login.yaml");
  files->follow("col-a", "req-login", "svc/z-login.yaml");
  EXPECT_EQ(stored("col-a").at("req-login"), "svc/z-login.yaml");
  files->remember_listing("col-a", Rows{{"req-login", "svc/z-login.yaml"},
                                        {"req-login-copy-login-bak", "login-bak.yaml"}});
  const Rows a{{"req-login", "svc/z-login.yaml"}, {"req-login-copy-login-bak", "login-bak.yaml"}};
  EXPECT_EQ(files->files_of("col-a"), a);
  EXPECT_EQ(stored("col-a"), a);
  // A moved file new to the memory gets a row of its own.
  files->follow("col-b", "req-new", "new.yaml");
  EXPECT_EQ(stored("col-b"), (Rows{{"req-login", "login.yaml"}, {"req-new", "new.yaml"}}));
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

}  // namespace
}  // namespace corvanite
