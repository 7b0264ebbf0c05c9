// The retry of writes that met a held database: which failures are tried again, and the
// history's bounds on what waits for another try meanwhile.

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/database.h"
#include "core/storage/history.h"
#include "core/storage/store_retry.h"

namespace corvanite {
namespace {

TEST(StoreRetry, OnlyAHeldOrFullDatabaseIsTriedAgain) {
  struct Case {
    CoreError error;
    bool again;
  };
  const std::vector<Case> cases = {
      {{CoreErrorKind::StorageError, sqlite3_errstr(SQLITE_BUSY), SQLITE_BUSY}, true},
      {{CoreErrorKind::StorageError, sqlite3_errstr(SQLITE_LOCKED), SQLITE_LOCKED}, true},
      {{CoreErrorKind::StorageError, sqlite3_errstr(SQLITE_FULL), SQLITE_FULL}, true},
      // The code decides, whatever the text around it.
      {storage_error_from_sqlite_code(SQLITE_BUSY_SNAPSHOT), true},
      {with_error_context({CoreErrorKind::StorageError, "database is locked", SQLITE_BUSY}, "Failed to save"), true},
      {{CoreErrorKind::StorageError, "database is locked"}, false},
      {{CoreErrorKind::StorageError, "UNIQUE constraint failed: flows.id", SQLITE_CONSTRAINT}, false},
      {{CoreErrorKind::StorageError, "rows refused", SQLITE_CONSTRAINT}, false},
      // A poisoned lock is the engine's own fault: trying again fails the same way.
      {{CoreErrorKind::Internal, "DB lock poisoned: poisoned lock: another task failed inside"}, false},
      {{CoreErrorKind::Internal, sqlite3_errstr(SQLITE_BUSY), SQLITE_BUSY}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_worth_trying_again(c.error), c.again) << c.error.message;
  EXPECT_EQ(std::string(sqlite3_errstr(SQLITE_BUSY)), "database is locked");
}

TEST(StoreRetry, WritesWaitWithinTheHistorysBoundsAndGiveTheirPlaceBack) {
  auto writes = std::make_shared<WaitingWrites>();
  {
    // By bytes: the offloaded bodies' budget, and not one byte past it.
    auto whole = WaitingWrites::take(writes, kHistoryOffloadBudget);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(WaitingWrites::take(writes, 1));
    EXPECT_TRUE(WaitingWrites::take(writes, 0));
    EXPECT_EQ(writes->count(), 1u);
  }
  EXPECT_EQ(writes->bytes(), 0u);
  EXPECT_FALSE(WaitingWrites::take(writes, kHistoryOffloadBudget + 1));
  EXPECT_EQ(writes->count(), 0u);
  {
    // By count: as many as the history keeps entries.
    std::vector<WaitingWrites::Place> places;
    for (std::int64_t i = 0; i < kHistoryEntriesKept; ++i) {
      places.push_back(WaitingWrites::take(writes, 10));
      ASSERT_TRUE(places.back()) << i;
    }
    EXPECT_FALSE(WaitingWrites::take(writes, 10));
    places.pop_back();
    EXPECT_TRUE(WaitingWrites::take(writes, 10));
  }
  EXPECT_EQ(writes->count(), 0u);
  EXPECT_EQ(writes->bytes(), 0u);
  // Without a history there is nowhere to wait.
  EXPECT_FALSE(WaitingWrites::take(nullptr, 10));
}

}  // namespace
}  // namespace corvanite
