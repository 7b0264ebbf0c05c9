// Sends recorded on the database lane while it is busy share the next commit: the jobs
// queued behind a running one run as one batch in one transaction, and each caller is
// resumed only once that transaction is committed (another connection sees its row).
// Write transactions begin IMMEDIATE, and inside such a batch become savepoints of it.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/storage/db_lane.h"
#include "core/storage/history.h"
#include "core/storage/history_upkeep.h"
#include "tests/support/engine_fixture.h"
#include "tests/core/storage/busy_lane.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

int count_commit(void* commits) {
  static_cast<std::atomic<int>*>(commits)->fetch_add(1);
  return 0;
}

HistoryLaterWork later_on_caller() {
  HistoryLaterWork work;
  work.run = [](std::move_only_function<void()> job) { job(); };
  work.run_after = [](std::chrono::milliseconds, std::move_only_function<void()> job) { job(); };
  return work;
}

class CommitGroupLane : public testing::EngineFixture {
 protected:
  //! Whether another connection sees a committed row of the URL.
  bool committed_elsewhere(const std::string& url) {
    SQLite::Database other(storage().db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(other, "SELECT count(*) FROM history_entries WHERE url = ?1");
    query.bind(1, url);
    return query.executeStep() && query.getColumn(0).getInt() == 1;
  }
};

TEST_F(CommitGroupLane, SendsQueuedBehindABusyLaneShareOneCommitAndResumeOnceItIsMade) {
  std::atomic<int> commits{0};
  {
    auto guard = lock_db(storage()).value();
    sqlite3_commit_hook(guard.db().getHandle(), &count_commit, &commits);
  }
  DbLane& lane = storage().history_upkeep->lane;
  testing::BusyLane busy(lane);
  ASSERT_TRUE(busy.busy());

  constexpr int kSends = 8;
  std::vector<int> commits_seen(kSends, -1);
  std::vector<int> committed_at_resume(kSends, -1);
  boost::asio::io_context io;
  for (int i = 0; i < kSends; ++i) {
    boost::asio::co_spawn(
        io,
        [&, i]() -> boost::asio::awaitable<void> {
          const std::string url = "http://api.test/grouped/" + std::to_string(i);
          auto record = [&, i, url]() -> Status {
            commits_seen[i] = commits.load();
            HistoryInsert insert;
            insert.url = url;
            insert.status_code = 200;
            insert.response_body = "ok";
            // One of them settles its entry in a transaction of its own making.
            auto recorded = i == 3 ? insert_history_entry(storage(), insert)
                                   : insert_history_entry_now_finish_later(storage(), insert, later_on_caller());
            if (!recorded) return std::unexpected(recorded.error());
            return {};
          };
          auto done = co_await run_on_db_lane(lane, std::move(record));
          EXPECT_TRUE(done) << (done ? "" : done.error().message);
          committed_at_resume[i] = committed_elsewhere(url) ? 1 : 0;
        },
        boost::asio::detached);
  }
  // Every send hands its work to the lane, which is busy: they all queue up.
  (void)io.poll();
  const int before = commits.load();
  busy.release();
  (void)io.run_for(20s);
  for (int i = 0; i < kSends; ++i) {
    SCOPED_TRACE(i);
    // Each ran with no commit made since the batch began: one transaction for all.
    EXPECT_EQ(commits_seen[i], before);
    EXPECT_EQ(committed_at_resume[i], 1);
  }
  EXPECT_GE(commits.load(), before + 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE url LIKE 'http://api.test/grouped/%'"), kSends);
  EXPECT_EQ(query_text("PRAGMA integrity_check"), "ok");
  {
    auto guard = lock_db(storage()).value();
    sqlite3_commit_hook(guard.db().getHandle(), nullptr, nullptr);
  }
}

TEST_F(CommitGroupLane, AJobAloneOnTheLaneCommitsOnItsOwn) {
  std::atomic<int> commits{0};
  {
    auto guard = lock_db(storage()).value();
    sqlite3_commit_hook(guard.db().getHandle(), &count_commit, &commits);
  }
  boost::asio::io_context io;
  bool committed = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto record = [&]() -> Status {
          HistoryInsert insert;
          insert.url = "http://api.test/alone";
          insert.status_code = 200;
          auto recorded = insert_history_entry_now_finish_later(storage(), insert, later_on_caller());
          if (!recorded) return std::unexpected(recorded.error());
          return {};
        };
        auto done = co_await run_on_db_lane(storage().history_upkeep->lane, std::move(record));
        EXPECT_TRUE(done);
        committed = committed_elsewhere("http://api.test/alone");
      },
      boost::asio::detached);
  (void)io.run_for(20s);
  EXPECT_TRUE(committed);
  EXPECT_GE(commits.load(), 1);
  auto guard = lock_db(storage()).value();
  sqlite3_commit_hook(guard.db().getHandle(), nullptr, nullptr);
}

// A write transaction holds the write lock from its beginning: another connection cannot
// write between its first read and its first write, which would make that write fail
// (a transaction that began by reading cannot move on past a commit it did not see).
TEST_F(CommitGroupLane, AWriteTransactionHoldsTheWriteLockFromItsBeginning) {
  auto guard = lock_db(storage()).value();
  WriteTransaction transaction(guard.db());
  (void)guard.db().execAndGet("SELECT count(*) FROM app_settings").getInt();
  SQLite::Database other(storage().db_path.string(), SQLite::OPEN_READWRITE);
  EXPECT_THROW(other.exec("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('other', '1', 't')"),
               SQLite::Exception);
  guard.db().exec("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('this', '1', 't')");
  transaction.commit();
  EXPECT_EQ(guard.db().execAndGet("SELECT count(*) FROM app_settings WHERE key = 'this'").getInt(), 1);
}

}  // namespace
}  // namespace corvanite
