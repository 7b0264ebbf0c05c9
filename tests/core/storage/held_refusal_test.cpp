// A refusal of a held database as its caller tells it: the one held text, naming the other
// program, and what was not saved; any other failure as it came.

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "core/storage/database.h"
#include "core/storage/held_refusal.h"
#include "core/storage/store_retry.h"

namespace corvanite {
namespace {

TEST(HeldRefusal, AHeldDatabaseIsNamedWithWhatWasNotSavedAndOtherFailuresStayAsTheyCame) {
  struct Case {
    std::string name;
    CoreError failure;
    CoreError told;
  };
  const std::string held = "database is locked: another program holds the database; the flow was not saved";
  const Case cases[] = {
      {"SQLite's own text of a held database", {CoreErrorKind::StorageError, "database is locked", SQLITE_BUSY},
       {CoreErrorKind::StorageError, held}},
      {"a store's wording of it", {CoreErrorKind::StorageError, "Failed to save flow: database is locked", SQLITE_BUSY},
       {CoreErrorKind::StorageError, held}},
      {"a table locked", {CoreErrorKind::StorageError, "database table is locked", SQLITE_LOCKED},
       {CoreErrorKind::StorageError, held}},
      {"the held error itself", database_held_error(), {CoreErrorKind::StorageError, held}},
      {"a full disk", {CoreErrorKind::StorageError, "database or disk is full", SQLITE_FULL},
       {CoreErrorKind::StorageError, "database or disk is full"}},
      {"the text alone, without the database's code", {CoreErrorKind::StorageError, "database is locked"},
       {CoreErrorKind::StorageError, "database is locked"}},
      {"another kind", {CoreErrorKind::InvalidConfig, "Flow name cannot be empty"},
       {CoreErrorKind::InvalidConfig, "Flow name cannot be empty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreError told = refusal_while_held(c.failure, "the flow was not saved");
    EXPECT_EQ(told, c.told);
    // A write tried again still knows the refusal for a held database.
    EXPECT_EQ(is_database_held(told), is_database_held(c.failure));
    EXPECT_EQ(told.storage_code, c.failure.storage_code);
  }
  EXPECT_EQ(database_held_error().message, "database is locked: another program holds the database");
  Result<int> written = 7;
  EXPECT_EQ(refused_while_held(written, "the flow was not saved"), written);
}

}  // namespace
}  // namespace corvanite
