// What the engine remembers of collections in its database: which file holds each request
// id. A change is in memory at once and reaches the table without waiting for a database
// another program holds.

#include <gtest/gtest.h>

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
    files->remember("col-a", {{"req-login", "login.yaml"}});
    // Known at once, to this process...
    EXPECT_EQ(files->file_of("col-a", "req-login"), "login.yaml");
    EXPECT_FALSE(files->write_pending());
  }
  // ...and written once the holder lets go.
  EXPECT_TRUE(files->write_pending());
  EXPECT_EQ(RequestIdFiles::load(engine.storage.db).value()->file_of("col-a", "req-login"), "login.yaml");
}

}  // namespace
}  // namespace corvanite
