// The database file held by another process (BEGIN EXCLUSIVE from python3's sqlite3):
// every store reports the hold as a StorageError once the busy timeout has passed, never
// a success that did not commit, and once the holder lets go every store writes again:
// whatever a holder of the connection left behind (a statement still stepping after
// "database is locked", a batch's commit that failed) is cleared or reported.

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <future>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/storage/db_lane.h"
#include "core/storage/history.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/settings.h"
#include "core/storage/store_retry.h"
#include "tests/core/storage/busy_lane.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

class HeldDatabase : public testing::EngineFixture {
 protected:
  HeldDatabase() { set_busy_timeout(300ms); }

  void set_busy_timeout(std::chrono::milliseconds timeout) { storage().db->set_busy_timeout(timeout); }

  //! The first column of the first row as another connection reads it: what was committed.
  long long committed_count(const std::string& sql) {
    SQLite::Database other(storage().db_path.string(), SQLite::OPEN_READONLY);
    other.exec("PRAGMA busy_timeout = 5000");
    return other.execAndGet(sql).getInt64();
  }

  Status write_history(const std::string& url) {
    HistoryInsert insert;
    insert.url = url;
    insert.status_code = 200;
    insert.response_body = "ok";
    auto recorded = insert_history_entry(storage(), insert);
    if (!recorded) return std::unexpected(recorded.error());
    return {};
  }

  Status write_plain_row(const std::string& key) {
    auto guard = CORV_TRY(lock_db(storage()));
    try {
      // A statement of its own, outside any transaction: it commits as it ends.
      SQLite::Statement insert(guard.db(), "INSERT INTO app_settings (key, value_json, updated_at) VALUES (?1, '1', 'now')");
      insert.bind(1, key);
      insert.exec();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
    return {};
  }
};

//! One store: a write of `n`, and the query (on another connection) of how many rows of
//! `n` were committed.
struct StoreCase {
  const char* label;
  std::function<Status(const std::string& n)> write;
  std::function<std::string(const std::string& n)> committed_query;
};

TEST_F(HeldDatabase, EveryStoreReportsTheHoldAndWritesAgainOnceItEnds) {
  const std::vector<StoreCase> stores{
      {"a setting (a write transaction)",
       [this](const std::string& n) { return write_setting_text(storage(), "held." + n, "1"); },
       [](const std::string& n) { return "SELECT count(*) FROM app_settings WHERE key = 'held." + n + "'"; }},
      {"a history row",
       [this](const std::string& n) { return write_history("http://held.test/" + n); },
       [](const std::string& n) {
         return "SELECT count(*) FROM history_entries WHERE url = 'http://held.test/" + n + "'";
       }},
      {"a row outside a transaction",
       [this](const std::string& n) { return write_plain_row("plain." + n); },
       [](const std::string& n) { return "SELECT count(*) FROM app_settings WHERE key = 'plain." + n + "'"; }},
  };
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    for (const StoreCase& store : stores) {
      SCOPED_TRACE(store.label);
      const Status written = store.write("during");
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().kind, CoreErrorKind::StorageError);
      EXPECT_EQ(written.error().message, "database is locked");
      // The code, not the text, says it may pass.
      EXPECT_EQ(written.error().storage_code, SQLITE_BUSY);
      EXPECT_TRUE(is_worth_trying_again(written.error()));
    }
    // A try that must not wait fails at once, however long the busy timeout.
    set_busy_timeout(20s);
    for (const StoreCase& store : stores) {
      SCOPED_TRACE(store.label);
      const auto began = std::chrono::steady_clock::now();
      const NoBusyWait at_once;
      const Status written = store.write("at once");
      EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().storage_code, SQLITE_BUSY);
    }
    // Nor does a wait outlast the engine's stop.
    std::future<Status> waiting = std::async(std::launch::async, [&] { return stores[0].write("stopped"); });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    storage().db->stop_busy_waits();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get().error().storage_code, SQLITE_BUSY);
  }
  for (const StoreCase& store : stores) {
    SCOPED_TRACE(store.label);
    EXPECT_EQ(committed_count(store.committed_query("during")), 0);
    const Status written = store.write("after");
    EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
    EXPECT_EQ(committed_count(store.committed_query("after")), 1);
  }
}

// A write that SQLite answers "database is locked" stops where it was, still stepping, until
// it is reset. Left so on the connection, it keeps every later COMMIT from taking ("SQL
// statements in progress") and every later statement outside a transaction writing into
// one that never commits, while each reports success. The guard clears it as it lets go.
TEST_F(HeldDatabase, AWriteLeftSteppingByItsHolderKeepsNoLaterWriteFromCommitting) {
  std::unique_ptr<SQLite::Statement> left;
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    auto guard = lock_db(storage()).value();
    left = std::make_unique<SQLite::Statement>(
        guard.db(), "INSERT INTO app_settings (key, value_json, updated_at) VALUES ('left', '1', 'now')");
    EXPECT_THROW((void)left->executeStep(), SQLite::Exception);
  }
  const struct {
    const char* label;
    std::function<Status()> write;
    std::string committed;
  } writes[] = {
      {"a row outside a transaction", [this] { return write_plain_row("plain.after"); },
       "SELECT count(*) FROM app_settings WHERE key = 'plain.after'"},
      {"a setting", [this] { return write_setting_text(storage(), "held.after", "1"); },
       "SELECT count(*) FROM app_settings WHERE key = 'held.after'"},
      {"a history row", [this] { return write_history("http://held.test/after"); },
       "SELECT count(*) FROM history_entries WHERE url = 'http://held.test/after'"},
  };
  for (const auto& write : writes) {
    SCOPED_TRACE(write.label);
    const Status written = write.write();
    EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
    EXPECT_EQ(committed_count(write.committed), 1);
  }
  auto guard = lock_db(storage()).value();
  EXPECT_NE(sqlite3_get_autocommit(guard.db().getHandle()), 0);
  left.reset();
}

// Jobs queued behind a busy lane share one commit. When that commit does not take, their
// work is gone with it: each caller hears SQLite's error, none a success.
TEST_F(HeldDatabase, ABatchWhoseSharedCommitFailsTellsEveryCallerTheError) {
  DbLane& lane = storage().history_upkeep->lane;
  testing::BusyLane busy(lane);
  ASSERT_TRUE(busy.busy());

  // The last job of the batch leaves a write stepping inside the batch's transaction, as
  // a store that forgot to reset its statement would: the batch's COMMIT then fails, and
  // the rows the jobs before it wrote (each told success by its own savepoint) go with it.
  sqlite3_stmt* stepping = nullptr;
  constexpr int kSends = 4;
  std::vector<std::optional<Status>> heard(kSends);
  boost::asio::io_context io;
  for (int i = 0; i < kSends; ++i) {
    boost::asio::co_spawn(
        io,
        [&, i]() -> boost::asio::awaitable<void> {
          auto record = [&, i]() -> Status {
            if (i == kSends - 1) {
              auto guard = CORV_TRY(lock_db(storage()));
              (void)sqlite3_prepare_v2(guard.db().getHandle(),
                                       "INSERT INTO app_settings (key, value_json, updated_at) "
                                       "VALUES ('stepping', '1', 'now') RETURNING key",
                                       -1, &stepping, nullptr);
              EXPECT_EQ(sqlite3_step(stepping), SQLITE_ROW);
              return {};
            }
            return write_history("http://grouped.test/" + std::to_string(i));
          };
          heard[i] = co_await run_on_db_lane(lane, std::move(record));
        },
        boost::asio::detached);
  }
  (void)io.poll();
  busy.release();
  (void)io.run_for(20s);
  for (int i = 0; i < kSends; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(heard[i].has_value());
    ASSERT_FALSE(heard[i]->has_value());
    EXPECT_EQ(heard[i]->error().kind, CoreErrorKind::StorageError);
    EXPECT_EQ(heard[i]->error().message, "cannot commit transaction - SQL statements in progress");
  }
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url LIKE 'http://grouped.test/%'"), 0);
  EXPECT_EQ(committed_count("SELECT count(*) FROM app_settings WHERE key = 'stepping'"), 0);
  {
    auto guard = lock_db(storage()).value();
    (void)sqlite3_finalize(stepping);
  }
  // The lane's next job writes as if nothing had happened.
  auto after = [&]() -> Status { return write_history("http://grouped.test/after"); };
  std::optional<Status> heard_after;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { heard_after = co_await run_on_db_lane(lane, std::move(after)); },
      boost::asio::detached);
  io.restart();
  (void)io.run_for(20s);
  ASSERT_TRUE(heard_after.has_value());
  EXPECT_TRUE(heard_after->has_value());
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url = 'http://grouped.test/after'"), 1);
}

// A full disk inside a transaction of several writers: SQLite rolls the transaction back
// itself, and its COMMIT would only say "no transaction is active". The group fails with
// the cause (a full disk, which may pass), a write that comes after the rollback fails too
// instead of committing on its own, and once there is room the same writes all commit.
TEST_F(HeldDatabase, ACommitAfterSQLitesOwnRollbackIsJudgedByItsCauseAndTriedAgain) {
  exec_sql("CREATE TABLE filler (bytes BLOB)");
  const long long pages = query_int("PRAGMA page_count");
  exec_sql("PRAGMA max_page_count = " + std::to_string(pages + 2));
  const auto write_all = [this](const std::string& n) -> std::vector<Status> {
    auto group = CommitGroup::open(storage().db);
    EXPECT_TRUE(group && *group) << (group ? "" : group.error().message);
    std::vector<Status> each;
    each.push_back(write_history("http://full.test/" + n));
    each.push_back([&]() -> Status {
      auto guard = CORV_TRY(lock_db(storage()));
      try {
        SQLite::Statement insert(guard.db(), "INSERT INTO filler (bytes) VALUES (zeroblob(200000))");
        insert.exec();
      } catch (const std::exception& e) {
        return std::unexpected(storage_error_from_sqlite(e));
      }
      return {};
    }());
    each.push_back(write_plain_row("full." + n));
    each.push_back(group ? (*group)->commit() : Status{});
    return each;
  };
  const std::vector<Status> full = write_all("full");
  ASSERT_EQ(full.size(), 4u);
  EXPECT_TRUE(full[0].has_value());
  for (std::size_t i = 1; i < full.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(full[i].has_value());
    EXPECT_EQ(full[i].error().storage_code, SQLITE_FULL) << full[i].error().message;
    EXPECT_TRUE(is_worth_trying_again(full[i].error()));
  }
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url = 'http://full.test/full'"), 0);
  EXPECT_EQ(committed_count("SELECT count(*) FROM app_settings WHERE key = 'full.full'"), 0);

  exec_sql("PRAGMA max_page_count = 1073741823");
  const std::vector<Status> room = write_all("room");
  for (const Status& written : room) EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url = 'http://full.test/room'"), 1);
  EXPECT_EQ(committed_count("SELECT count(*) FROM app_settings WHERE key = 'full.room'"), 1);
}

// When the lane's batch cannot begin its shared transaction (the database held), each
// recording opens a group of its own. A group that fails decides for its own recording
// only: a recording whose own group committed hears success, its row is there once, and
// the batch's other callers are not told to write theirs again.
TEST_F(HeldDatabase, AJobsOwnFailingGroupFailsOnlyThatJobNotTheBatch) {
  exec_sql("CREATE TABLE filler (bytes BLOB)");
  DbLane& lane = storage().history_upkeep->lane;
  testing::BusyLane busy(lane);
  ASSERT_TRUE(busy.busy());
  auto holder = std::make_unique<testing::DatabaseHolder>(storage().db_path);
  ASSERT_TRUE(holder->held());

  const auto in_own_group = [this](const std::function<Status()>& work) -> Status {
    auto group = CORV_TRY(CommitGroup::open(storage().db));
    EXPECT_TRUE(group != nullptr) << "the batch's own group began";
    if (!group) return work();
    Status done = work();
    Status committed = group->commit();
    return done ? committed : done;
  };
  std::vector<std::function<Status()>> jobs{
      // The hold ends during the first job: its own group commits.
      [&]() -> Status {
        holder->release();
        return in_own_group([&] { return write_history("http://own.test/committed"); });
      },
      // The second meets a full disk: its own group fails.
      [&]() -> Status {
        return in_own_group([&]() -> Status {
          const long long pages = query_int("PRAGMA page_count");
          exec_sql("PRAGMA max_page_count = " + std::to_string(pages + 1));
          auto guard = CORV_TRY(lock_db(storage()));
          try {
            guard.db().exec("INSERT INTO filler (bytes) VALUES (zeroblob(400000))");
          } catch (const std::exception& e) {
            return std::unexpected(storage_error_from_sqlite(e));
          }
          return {};
        });
      },
      // The third writes after it, on its own.
      [&]() -> Status {
        exec_sql("PRAGMA max_page_count = 1073741823");
        return in_own_group([&] { return write_history("http://own.test/after"); });
      },
  };
  std::vector<std::optional<Status>> heard(jobs.size());
  boost::asio::io_context io;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    boost::asio::co_spawn(
        io,
        [&, i]() -> boost::asio::awaitable<void> {
          auto job = [&, i]() -> Status {
            const NoBusyWait at_once;
            return jobs[i]();
          };
          heard[i] = co_await run_on_db_lane(lane, std::move(job));
        },
        boost::asio::detached);
  }
  (void)io.poll();
  busy.release();
  (void)io.run_for(20s);
  ASSERT_TRUE(heard[0] && heard[1] && heard[2]);
  EXPECT_TRUE(heard[0]->has_value()) << heard[0]->error().message;
  ASSERT_FALSE(heard[1]->has_value());
  EXPECT_EQ(heard[1]->error().storage_code, SQLITE_FULL);
  EXPECT_TRUE(heard[2]->has_value()) << heard[2]->error().message;
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url = 'http://own.test/committed'"), 1);
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url = 'http://own.test/after'"), 1);
}

// A group tells the failure that ended its transaction, not the first it saw: after a
// refused constraint (which leaves the transaction open) a full disk rolls it back, and
// the group says "full", which may pass, so that its rows are tried again.
TEST_F(HeldDatabase, AGroupTellsTheFailureThatEndedItNotTheFirstItSaw) {
  exec_sql("CREATE TABLE filler (bytes BLOB)");
  ASSERT_TRUE(write_plain_row("taken"));
  const long long pages = query_int("PRAGMA page_count");
  exec_sql("PRAGMA max_page_count = " + std::to_string(pages + 2));
  auto group = CommitGroup::open(storage().db);
  ASSERT_TRUE(group && *group);
  const Status refused = write_plain_row("taken");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().storage_code, SQLITE_CONSTRAINT);
  EXPECT_TRUE(write_history("http://ended.test/kept-until-full").has_value());
  const Status full = [&]() -> Status {
    auto guard = CORV_TRY(lock_db(storage()));
    try {
      guard.db().exec("INSERT INTO filler (bytes) VALUES (zeroblob(200000))");
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
    return {};
  }();
  ASSERT_FALSE(full.has_value());
  const Status committed = (*group)->commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_EQ(committed.error().storage_code, SQLITE_FULL) << committed.error().message;
  EXPECT_TRUE(is_worth_trying_again(committed.error()));
  group->reset();  // lets the lock go
  exec_sql("PRAGMA max_page_count = 1073741823");
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url = 'http://ended.test/kept-until-full'"), 0);
}

// A history row carries its id from its first try: written again (a try after a commit
// that did take, a write-back run twice), it is one row.
TEST_F(HeldDatabase, AHistoryRowWrittenTwiceWithItsIdIsOneRow) {
  HistoryInsert insert;
  insert.url = "http://once.test/";
  insert.status_code = 200;
  insert.response_body = "ok";
  insert.id = "6a0f2f4e-1111-4222-8333-444455556666";
  insert.created_at = "2026-01-01T00:00:00+00:00";
  for (int i = 0; i < 3; ++i) {
    auto recorded = insert_history_entry(storage(), insert);
    ASSERT_TRUE(recorded) << recorded.error().message;
    EXPECT_EQ(recorded->id, insert.id);
  }
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE url = 'http://once.test/'"), 1);
  EXPECT_EQ(committed_count("SELECT count(*) FROM history_entries WHERE id = '6a0f2f4e-1111-4222-8333-444455556666'"), 1);
}

}  // namespace
}  // namespace corvanite
