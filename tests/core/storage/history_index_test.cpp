// The history's full-text index kept in step by its own step instead of each commit: a
// recorded row is found by a search at once (the search indexes what is left first) and
// is in the index shortly after by the step alone; rows that a process left unindexed are
// indexed by the next one; deletes and reused rowids keep the index exact. Also the lane
// those steps and the recordings run on, and the log's checkpoints apart from the commits.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/storage/db_lane.h"
#include "core/storage/history.h"
#include "core/storage/history_index.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/wal_checkpoint.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

HistoryInsert insert_of(const std::string& url, std::string_view body = "hello") {
  HistoryInsert insert;
  insert.url = url;
  insert.status_code = 200;
  insert.response_body = body;
  return insert;
}

//! Later work run at once on the caller's thread (the index step is the upkeep's own).
HistoryLaterWork at_once() {
  HistoryLaterWork work;
  work.run = [](std::move_only_function<void()> job) { job(); };
  work.run_after = [](std::chrono::milliseconds, std::move_only_function<void()> job) { job(); };
  return work;
}

class HistoryIndex : public testing::EngineFixture {
 protected:
  long long indexed(const std::string& url) {
    auto guard = lock_db(storage()).value();
    SQLite::Statement query(guard.db(), "SELECT count(*) FROM history_fts WHERE url = ?1");
    query.bind(1, url);
    return query.executeStep() ? query.getColumn(0).getInt64() : -1;
  }
  std::vector<std::string> found(const std::string& typed) {
    std::vector<std::string> urls;
    const auto result = search_history(storage(), typed, 50).value();
    for (const auto& entry : result.entries) urls.push_back(entry.url);
    return urls;
  }
  void record(const std::string& url) {
    ASSERT_TRUE(insert_history_entry_now_finish_later(storage(), insert_of(url), at_once()));
  }
};

TEST_F(HistoryIndex, RecordedRowsAreIndexedShortlyAfterByTheStepAlone) {
  const std::vector<std::string> urls{"http://api.test/alpha", "http://api.test/beta", "http://api.test/gamma"};
  for (const auto& url : urls) record(url);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE url LIKE 'http://api.test/%'"), 3);
  for (const auto& url : urls) {
    EXPECT_TRUE(testing::poll_until([&] { return indexed(url) == 1; })) << url;
  }
  EXPECT_FALSE(storage().history_upkeep->index_pending.load());
  // Once it has run, the next row schedules the next step.
  record("http://api.test/delta");
  EXPECT_TRUE(testing::poll_until([&] { return indexed("http://api.test/delta") == 1; }));
}

TEST_F(HistoryIndex, ASearchFindsACommittedRowWhetherOrNotItsStepHasRun) {
  record("http://api.test/zebras/7");
  EXPECT_EQ(found("zebras"), std::vector<std::string>{"http://api.test/zebras/7"});
  // The step that comes later finds nothing left: no second index row.
  EXPECT_TRUE(testing::poll_until([&] { return !storage().history_upkeep->index_scheduled.load(); }));
  EXPECT_EQ(indexed("http://api.test/zebras/7"), 1);
  EXPECT_EQ(found("zebras").size(), 1u);
}

TEST_F(HistoryIndex, DeletedAndReusedRowidsKeepTheIndexExact) {
  record("http://api.test/one");
  record("http://api.test/two");
  index_history_if_pending(storage());
  ASSERT_EQ(indexed("http://api.test/two"), 1);
  // The newest row goes with its index row; the next row takes its rowid again.
  exec_sql("DELETE FROM history_entries WHERE url = 'http://api.test/two'");
  record("http://api.test/three");
  // A row deleted before its step ran leaves nothing behind.
  record("http://api.test/four");
  exec_sql("DELETE FROM history_entries WHERE url = 'http://api.test/four'");
  storage().history_upkeep->index_pending.store(true);
  index_history_if_pending(storage());
  EXPECT_EQ(indexed("http://api.test/two"), 0);
  EXPECT_EQ(indexed("http://api.test/three"), 1);
  EXPECT_EQ(indexed("http://api.test/four"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_fts f LEFT JOIN history_entries h ON h.rowid = f.rowid "
                      "WHERE h.rowid IS NULL OR h.id != f.entry_id"),
            0);
  EXPECT_EQ(found("api"), (std::vector<std::string>{"http://api.test/one", "http://api.test/three"}));
}

TEST_F(HistoryIndex, TheInsertThatSettlesEverythingIndexesItsRowInItsCommit) {
  ASSERT_TRUE(insert_history_entry(storage(), insert_of("http://api.test/settled")));
  EXPECT_EQ(indexed("http://api.test/settled"), 1);
}

TEST_F(HistoryIndex, TheLogIsCheckpointedApartFromTheCommitsOnceItPassesItsSize) {
  ASSERT_TRUE(storage().history_upkeep->checkpointer);
  const std::string body(3000, 'b');
  // Rows of a few kilobytes: the log passes its thousand pages within a few hundred.
  for (int i = 0; i < 1500 && storage().history_upkeep->checkpointer->checkpoints() == 0; ++i) {
    ASSERT_TRUE(insert_history_entry_now_finish_later(storage(),
                                                      insert_of("http://api.test/big/" + std::to_string(i), body),
                                                      at_once()));
  }
  EXPECT_TRUE(testing::poll_until([&] { return storage().history_upkeep->checkpointer->checkpoints() > 0; }));
  EXPECT_EQ(query_text("PRAGMA integrity_check"), "ok");
}

// A checkpoint copies the log back, so that the log starts over: its frames stay far
// fewer than every write made (each row writes several pages), however many rows come.
TEST_F(HistoryIndex, UnderSteadyWritesTheLogIsCopiedBackAndStartsOver) {
  ASSERT_TRUE(storage().history_upkeep->checkpointer);
  const auto& checkpointer = *storage().history_upkeep->checkpointer;
  const std::string body(3000, 'b');
  constexpr int kRows = 1500;
  for (int i = 0; i < kRows; ++i) {
    ASSERT_TRUE(insert_history_entry_now_finish_later(
        storage(), insert_of("http://api.test/steady/" + std::to_string(i), body), at_once()));
  }
  ASSERT_TRUE(testing::poll_until([&] { return checkpointer.checkpoints() > 0; }));
  // The checkpoint under way when the writes stopped (if any) ends before the look.
  ASSERT_TRUE(testing::poll_until([&] { return checkpointer.settled(); }));
  ASSERT_TRUE(insert_history_entry_now_finish_later(storage(), insert_of("http://api.test/steady/after", body),
                                                    at_once()));
  {
    auto guard = lock_db(storage()).value();
    SQLite::Statement frames(guard.db(), "PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE(frames.executeStep());
    EXPECT_LT(frames.getColumn(1).getInt64(), kRows);
  }
  EXPECT_EQ(query_text("PRAGMA integrity_check"), "ok");
}

//! The salts in the log's header, which SQLite writes anew each time the log starts over
//! from its beginning (empty while the log has no header).
std::string log_salts(const std::filesystem::path& log) {
  std::ifstream file(log, std::ios::binary);
  std::string header(32, '\0');
  if (!file.read(header.data(), static_cast<std::streamsize>(header.size()))) return {};
  return header.substr(16, 8);
}

// Under steady writes every checkpoint starts the log over, however little of the CPU its
// thread gets, so that the log never holds more than the rows written over about two
// checkpoints (a log that only ever got copied in part grew by every row: 150 MB here).
// A checkpoint is counted once its first pass is done, and its second pass copies what is
// left, under the connection's lock, before the next one's first pass begins: once two
// more are counted than when the log last started over, a write has begun after a whole
// copy, and that write started the log over. Without the second pass the log starts over
// only at a write that began after a first pass had copied all of it, which writes as fast
// as these never leave time for, and the count runs ahead. How far the log grows meanwhile
// depends on how the two threads share the machine, so it is not held to a size here.
TEST_F(HistoryIndex, UnderLongSteadyWritesEveryCheckpointStartsTheLogOver) {
  ASSERT_TRUE(storage().history_upkeep->checkpointer);
  const auto& checkpointer = *storage().history_upkeep->checkpointer;
  const std::filesystem::path log = storage().db_path.string() + "-wal";
  const std::string body(3000, 'b');
  // Writes go on for at least this many rows and until this many more checkpoints.
  constexpr int kRows = 4000;
  constexpr std::uint64_t kCheckpoints = 4;
  // Safety nets only, for a checkpoint thread that never runs: the time the writes may take
  // and the log's size on disk (far past what a working checkpoint lets it reach, even
  // with its thread given almost none of the CPU).
  constexpr auto kTimeLimit = 120s;
  constexpr std::uintmax_t kLogLimit = std::uintmax_t{1} << 30;
  const auto began = std::chrono::steady_clock::now();
  // The header first, then the count: a checkpoint counted after the look at the header
  // ends after it too.
  std::string salts = log_salts(log);
  const std::uint64_t first_count = checkpointer.checkpoints();
  std::uint64_t count_at_start_over = first_count;
  int starts_over = 0;
  std::uintmax_t largest = 0;
  for (int i = 0; i < kRows || checkpointer.checkpoints() < first_count + kCheckpoints; ++i) {
    const std::uint64_t count = checkpointer.checkpoints();
    ASSERT_TRUE(insert_history_entry_now_finish_later(
        storage(), insert_of("http://api.test/long/" + std::to_string(i), body), at_once()));
    std::error_code ec;
    largest = std::max(largest, std::filesystem::file_size(log, ec));
    ASSERT_LT(largest, kLogLimit) << "row " << i << ": " << checkpointer.checkpoints() - first_count
                                  << " checkpoints";
    ASSERT_LT(std::chrono::steady_clock::now() - began, kTimeLimit)
        << "row " << i << ": " << checkpointer.checkpoints() - first_count << " checkpoints";
    if (const std::string now = log_salts(log); now != salts) {
      salts = now;
      count_at_start_over = checkpointer.checkpoints();
      ++starts_over;
      continue;
    }
    ASSERT_LE(count, count_at_start_over + 1)
        << "row " << i << ": " << count - count_at_start_over
        << " checkpoints were counted since the log last started over, and it has not started over since; "
        << "it reached " << largest << " bytes";
  }
  EXPECT_GT(starts_over, 0);
  EXPECT_GT(checkpointer.restarts(), 0u);
  EXPECT_EQ(query_text("PRAGMA integrity_check"), "ok");
}

TEST(HistoryIndexAcrossStarts, RowsAProcessLeftUnindexedAreFoundAfterTheNextStart) {
  testing::TempDir dir;
  auto open = [&dir] {
    return new_core_engine(
        {.data_dir = dir.path(), .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
  };
  {
    auto engine = open();
    ASSERT_TRUE(engine) << engine.error().display();
    // Committed rows whose index step never came (the process ended first): the insert
    // trigger does not index them.
    auto guard = lock_db(engine->storage).value();
    guard.db().exec(
        "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
        "VALUES ('left-1', 'ws-default', 'GET', 'http://api.test/left/1', 200, 1, 't'), "
        "('left-2', 'ws-default', 'GET', 'http://api.test/left/2', 200, 1, 't')");
    EXPECT_EQ(guard.db().execAndGet("SELECT count(*) FROM history_fts WHERE entry_id LIKE 'left-%'").getInt(), 0);
  }
  auto engine = open();
  ASSERT_TRUE(engine) << engine.error().display();
  const auto result = search_history(engine->storage, "left", 10).value();
  std::vector<std::string> ids;
  for (const auto& entry : result.entries) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"left-1", "left-2"}));
  engine->runtime->shutdown();
}

TEST(DbLaneOrder, JobsRunInTurnOnOneThreadAndTimedOnesOnceTheirTimeHasCome) {
  auto lane = std::make_unique<DbLane>();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> done{0};
  auto job = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mutex);
      order.push_back(n);
      threads.push_back(std::this_thread::get_id());
      done.fetch_add(1);
    };
  };
  lane->post_after(30ms, job(100));
  // Posted from several threads at once: each thread's jobs keep their order.
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) lane->post(job(t * 1000 + i + 1));
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(testing::poll_until([&] { return done.load() == 201; }));
  std::lock_guard lock(mutex);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  for (int t = 0; t < 4; ++t) {
    int last = 0;
    for (int n : order) {
      if (n / 1000 == t && n != 100) {
        EXPECT_GT(n, last);
        last = n;
      }
    }
  }
}

TEST(DbLaneEnd, ALaneDroppedByItsOwnJobEndsWithoutWaitingForItself) {
  auto holder = std::make_shared<std::unique_ptr<DbLane>>(std::make_unique<DbLane>());
  std::atomic<bool> ended{false};
  std::atomic<bool> timed_ran{false};
  DbLane* lane = holder->get();
  // A timed job still waiting when the lane ends is dropped.
  lane->post_after(std::chrono::hours(1), [&timed_ran] { timed_ran = true; });
  lane->post([holder, &ended] {
    holder->reset();
    ended = true;
  });
  EXPECT_TRUE(testing::poll_until([&] { return ended.load(); }));
  EXPECT_FALSE(timed_ran.load());
}

// Another program takes the database just after sends were recorded, before their index
// step ran: a search answers at once, without waiting for the holder, and finds them beside
// the rows the index holds, matching what it matches once the holder has let go.
TEST_F(HistoryIndex, ASearchDuringAHoldAnswersAtOnceAndFindsTheRowsRecordedJustBefore) {
  record("http://api.test/zebras/indexed");
  ASSERT_TRUE(testing::poll_until([&] { return !storage().history_upkeep->index_scheduled.load(); }));
  ASSERT_EQ(indexed("http://api.test/zebras/indexed"), 1);
  // The lane is kept busy until the hold begins: the index step of the rows recorded
  // now comes only then, and gives up.
  std::promise<void> hold_taken;
  std::shared_future<void> taken = hold_taken.get_future().share();
  storage().history_upkeep->lane.post([taken] { (void)taken.wait_for(20s); });
  record("http://api.test/zebras/just-1");
  ASSERT_TRUE(insert_history_entry_now_finish_later(
      storage(), insert_of("http://api.test/lions/just-2", "Zébras nearby"), at_once()));
  record("http://api.test/tigers/just-3");
  ASSERT_EQ(indexed("http://api.test/zebras/just-1"), 0);
  const std::vector<std::string> typed{"zebras", "ZEB", "lions zebr", "nearby", "200", "tigers", "hello", "just"};
  std::vector<std::vector<std::string>> held_found;
  {
    corvanite::testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    hold_taken.set_value();
    const auto started = std::chrono::steady_clock::now();
    auto result = search_history(storage(), "zebras", 50);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    ASSERT_TRUE(result) << result.error().display();
    // Those the index lacks first.
    std::vector<std::string> urls;
    for (const auto& entry : result->entries) urls.push_back(entry.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"http://api.test/zebras/just-1", "http://api.test/lions/just-2",
                                              "http://api.test/zebras/indexed"}));
    EXPECT_EQ(result->total_indexed, static_cast<std::uint32_t>(query_int("SELECT count(*) FROM history_entries")));
    for (const auto& text : typed) {
      auto sorted = found(text);
      std::sort(sorted.begin(), sorted.end());
      held_found.push_back(std::move(sorted));
    }
    EXPECT_EQ(indexed("http://api.test/zebras/just-1"), 0);
  }
  for (std::size_t i = 0; i < typed.size(); ++i) {
    auto sorted = found(typed[i]);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(held_found[i], sorted) << typed[i];
  }
  EXPECT_EQ(indexed("http://api.test/zebras/just-1"), 1);
}

}  // namespace
}  // namespace corvanite
