// The retry of writes that met a held database: which failures are tried again, how long
// and how often, that no try holds the connection's lock or a worker for the wait, that
// the calls of one key land in their order, and the history's bounds on what waits for
// another try meanwhile. The database is a real file, held by another process.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/storage/database.h"
#include "core/storage/history.h"
#include "core/storage/record_locks.h"
#include "core/storage/store_retry.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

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

// A round of tries runs each write outside the queue's lock: a write added meanwhile (from a
// send lane or an io thread) joins the queue at once, behind the one being tried; each is
// tried once, in order; and the stop's take waits for the try on its way, so that the
// write it tried is kept (not lost between the queue and the file).
TEST(StoreRetry, AWriteAddedDuringARoundJoinsAtOnceAndEachIsTriedOnceInOrder) {
  auto writes = std::make_shared<WaitingWrites>();
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<bool> trying{false};
  std::mutex order_mutex;
  std::vector<int> order;
  const auto write_of = [&](int n, bool blocks) {
    WaitingWrite write;
    write.what = "write " + std::to_string(n);
    write.bytes = 1;
    write.write = [&, n, blocks]() -> Status {
      if (blocks) {
        trying = true;
        EXPECT_EQ(released.wait_for(20s), std::future_status::ready);
      }
      const std::lock_guard lock(order_mutex);
      order.push_back(n);
      return {};
    };
    write.keep_aside = [] { return KeptWrite{}; };
    return write;
  };
  ASSERT_TRUE(writes->add(write_of(1, true)));
  auto round = std::async(std::launch::async, [&] { return writes->try_queued(); });
  ASSERT_TRUE(testing::poll_until([&] { return trying.load(); }, 20s));
  EXPECT_TRUE(writes->queued());  // the write being tried still counts as waiting
  auto added = std::async(std::launch::async, [&] { return writes->add(write_of(2, false)); });
  ASSERT_EQ(added.wait_for(10s), std::future_status::ready) << "the add waited for the round's write";
  EXPECT_TRUE(added.get());
  go.set_value();
  ASSERT_EQ(round.wait_for(20s), std::future_status::ready);
  (void)round.get();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(writes->queued());
  EXPECT_EQ(writes->count(), 0u);

  // A try that meets the database held puts its write back at the front; the stop's take
  // comes after the try and takes it, ahead of one added meanwhile.
  std::promise<void> go_again;
  std::shared_future<void> released_again = go_again.get_future().share();
  trying = false;
  WaitingWrite held;
  held.what = "held";
  held.bytes = 1;
  held.write = [&]() -> Status {
    trying = true;
    EXPECT_EQ(released_again.wait_for(20s), std::future_status::ready);
    return std::unexpected(database_held_error());
  };
  held.keep_aside = [] { return KeptWrite{"held", {}}; };
  ASSERT_TRUE(writes->add(std::move(held)));
  auto held_round = std::async(std::launch::async, [&] { return writes->try_queued(); });
  ASSERT_TRUE(testing::poll_until([&] { return trying.load(); }, 20s));
  WaitingWrite later;
  later.what = "later";
  later.bytes = 1;
  later.write = [] { return Status{}; };
  later.keep_aside = [] { return KeptWrite{"later", {}}; };
  ASSERT_TRUE(writes->add(std::move(later)));
  auto taken = std::async(std::launch::async, [&] { return writes->take_queued(); });
  EXPECT_EQ(taken.wait_for(200ms), std::future_status::timeout) << "the take did not wait for the try";
  go_again.set_value();
  ASSERT_EQ(held_round.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(held_round.get());
  ASSERT_EQ(taken.wait_for(20s), std::future_status::ready);
  std::vector<WaitingWrite> kept = taken.get();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].what, "held");
  EXPECT_EQ(kept[1].what, "later");
}

TEST(StoreRetry, AWriteAnsweredNowTriesOnlyAHeldDatabaseForOneBusyTimeout) {
  testing::TempDir dir;
  auto db = open_database(dir.path() / "policy.db", 400ms).value();
  const CoreError held{CoreErrorKind::StorageError, sqlite3_errstr(SQLITE_BUSY), SQLITE_BUSY};
  const CoreError locked = storage_error_from_sqlite_code(SQLITE_LOCKED_SHAREDCACHE);
  const CoreError full{CoreErrorKind::StorageError, sqlite3_errstr(SQLITE_FULL), SQLITE_FULL};
  const CoreError refused{CoreErrorKind::StorageError, "UNIQUE constraint failed", SQLITE_CONSTRAINT};
  const auto first = std::chrono::steady_clock::now();
  struct Case {
    HeldWriteTries tries;
    CoreError failure;
    std::chrono::milliseconds after;  //!< since the first try
    std::optional<std::chrono::milliseconds> pause;
  };
  const HeldWriteTries now = HeldWriteTries::answered_within(*db);
  const HeldWriteTries kept = HeldWriteTries::until_written();
  const std::vector<Case> cases = {
      {now, held, 0ms, kHeldWritePause},
      {now, locked, 100ms, kHeldWritePause},
      // The last pause ends as the busy timeout does: a holder letting go then is seen.
      {now, held, 380ms, 20ms},
      {now, held, 400ms, std::nullopt},
      {now, full, 0ms, std::nullopt},
      {now, refused, 0ms, std::nullopt},
      {kept, held, 0ms, kStoreRetryDelay},
      {kept, full, 0ms, kStoreRetryDelay},
      {kept, held, 3600s, kStoreRetryDelay},
      {kept, refused, 0ms, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(c.tries.next_pause(*db, first, first + c.after, c.failure), c.pause);
  }
  // Once the engine stops, no write waits any more.
  db->stop_busy_waits();
  EXPECT_EQ(now.next_pause(*db, first, first, held), std::nullopt);
  EXPECT_EQ(kept.next_pause(*db, first, first, held), std::nullopt);
}

//! A database file with one table of texts by key, and what a write of it takes.
class HeldWrites : public ::testing::Test {
 protected:
  HeldWrites() {
    db = open_database(dir.path() / "held.db", kBusyTimeout).value();
    auto guard = lock_db(db).value();
    guard->exec("CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT NOT NULL)");
  }

  //! Upserts `value` under "key", counting the tries.
  auto upsert(std::string value) {
    return [this, value = std::move(value)]() -> Status {
      tries.fetch_add(1);
      auto guard = CORV_TRY(lock_db(db));
      try {
        SQLite::Statement statement(guard.db(),
                                    "INSERT INTO kv VALUES ('key', ?1) ON CONFLICT(k) DO UPDATE SET v = ?1");
        statement.bind(1, value);
        statement.exec();
        return {};
      } catch (const std::exception& e) {
        return std::unexpected(storage_error_from_sqlite(e));
      }
    };
  }

  std::string stored() {
    auto guard = lock_db(db).value();
    SQLite::Statement query(guard.db(), "SELECT v FROM kv WHERE k = 'key'");
    return query.executeStep() ? query.getColumn(0).getString() : "";
  }

  //! How long taking the connection's lock (as a reader does) takes now.
  std::chrono::steady_clock::duration lock_wait() {
    const auto began = std::chrono::steady_clock::now();
    (void)lock_db(db).value();
    return std::chrono::steady_clock::now() - began;
  }

  static constexpr std::chrono::milliseconds kBusyTimeout{600};
  //! The busy timeout while a test checks what runs during the wait, the hold lasting until
  //! it has: far longer than a busy machine takes for the checks (a safety net: the hold
  //! ends as soon as they are done).
  static constexpr std::chrono::milliseconds kLongBusyTimeout{20000};
  testing::TempDir dir;
  std::shared_ptr<DbHandle> db;
  std::atomic<int> tries{0};
};

TEST_F(HeldWrites, TheBlockingFormHoldsTheLockOnlyForATryAndAnswersWithinOneBusyTimeout) {
  {
    // A hold that outlasts the busy timeout: the write tries again and again, and answers
    // the database's error once the busy timeout has passed, not a second one later.
    testing::DatabaseHolder holder(dir.path() / "held.db");
    ASSERT_TRUE(holder.held());
    const auto began = std::chrono::steady_clock::now();
    const Status written = write_while_held_here(*db, HeldWriteTries::answered_within(*db), upsert("held"));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(written);
    EXPECT_TRUE(is_database_held(written.error())) << written.error().message;
    EXPECT_EQ(written.error().message, "database is locked");
    EXPECT_GE(took, kBusyTimeout);
    EXPECT_LT(took, 2 * kBusyTimeout);
    EXPECT_GT(tries.load(), 1);
  }
  EXPECT_EQ(stored(), "");

  // A holder that lets go within the busy timeout, once a reader has taken the lock
  // between each two of the write's tries (a write that kept the lock for its wait would
  // keep the reader waiting until it answered): the write lands soon after.
  db->set_busy_timeout(kLongBusyTimeout);
  tries = 0;
  testing::DatabaseHolder again(dir.path() / "held.db");
  ASSERT_TRUE(again.held());
  auto landing = std::async(std::launch::async, [&] {
    return write_while_held_here(*db, HeldWriteTries::answered_within(*db), upsert("landed"));
  });
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(testing::poll_until([&] { return tries.load() > i; }))
        << "the write tried " << tries.load() << " times";
    (void)lock_wait();
    EXPECT_EQ(landing.wait_for(0s), std::future_status::timeout)
        << "the reader took the lock only once the write had answered";
  }
  again.release();
  const auto released = std::chrono::steady_clock::now();
  ASSERT_EQ(landing.wait_until(released + kLongBusyTimeout / 2), std::future_status::ready);
  EXPECT_TRUE(landing.get());
  EXPECT_EQ(stored(), "landed");
}

//! One write tried as a command's: in the order of `key` when one is given.
boost::asio::awaitable<Status> write_as_a_command(boost::asio::thread_pool& pool, std::shared_ptr<DbHandle> db,
                                                  const char* key, std::move_only_function<Status()> write) {
  const HeldWriteTries tries = HeldWriteTries::answered_within(*db);
  if (key == nullptr) co_return co_await write_while_held(pool, db, tries, std::move(write));
  co_return co_await write_while_held_in_call_order(pool, db, tries, record_call_order().take(key), std::move(write));
}

boost::asio::awaitable<Result<int>> blocking_job(boost::asio::thread_pool& pool) {
  co_return co_await spawn_blocking(pool, [] { return Result<int>(1); });
}

TEST_F(HeldWrites, TheCoroutineFormKeepsNoWorkerForTheWait) {
  // One io thread and one blocking worker, and more writes than that at once, whose
  // tries come a pause apart that is far longer than a busy machine's delays: what runs
  // during the first pause plainly did not wait behind it.
  Runtime runtime(1, 1);
  boost::asio::thread_pool& pool = runtime.blocking_pool();
  db->set_busy_timeout(kLongBusyTimeout);
  const HeldWriteTries slowly{db->busy_timeout(), 2s, false};
  constexpr int kWrites = 4;
  testing::DatabaseHolder holder(dir.path() / "held.db");
  ASSERT_TRUE(holder.held());
  std::vector<std::future<Status>> writes;
  for (int i = 0; i < kWrites; ++i) {
    writes.push_back(boost::asio::co_spawn(runtime.io(), write_while_held(pool, db, slowly, upsert("written")),
                                           boost::asio::use_future));
  }
  // Each makes its first try (one that kept the worker for its wait would keep the others
  // from theirs).
  ASSERT_TRUE(testing::poll_until([&] { return tries.load() == kWrites; })) << tries.load();
  // The worker and the io thread are free during the pauses: other blocking work runs,
  // and readers take the connection's lock, before any write tries again.
  for (int i = 0; i < 3; ++i) {
    auto done = boost::asio::co_spawn(runtime.io(), blocking_job(pool), boost::asio::use_future);
    ASSERT_EQ(done.wait_for(kLongBusyTimeout), std::future_status::ready);
    (void)lock_wait();
    EXPECT_EQ(tries.load(), kWrites) << i << ": a write tried again before the blocking work and the reader were done";
  }
  holder.release();
  for (auto& write : writes) {
    ASSERT_EQ(write.wait_for(kLongBusyTimeout), std::future_status::ready);
    EXPECT_TRUE(write.get());
  }
  EXPECT_EQ(stored(), "written");
}

TEST_F(HeldWrites, TwoCallsOfOneKeyDuringOneHoldLandNewerLast) {
  Runtime runtime(1, 2);
  boost::asio::thread_pool& pool = runtime.blocking_pool();
  static constexpr char kKey[] = "store retry test: two calls";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    testing::DatabaseHolder holder(dir.path() / "held.db");
    ASSERT_TRUE(holder.held());
    tries = 0;
    // The one io thread starts the two in the order they were spawned: the older takes its
    // turn first.
    auto older = boost::asio::co_spawn(runtime.io(), write_as_a_command(pool, db, kKey, upsert("older")),
                                       boost::asio::use_future);
    auto newer = boost::asio::co_spawn(runtime.io(), write_as_a_command(pool, db, kKey, upsert("newer")),
                                       boost::asio::use_future);
    // The hold ends once the older has been refused a try (the newer waits for its turn).
    ASSERT_TRUE(testing::poll_until([&] { return tries.load() >= 2; }, 20s)) << tries.load();
    holder.release();
    ASSERT_EQ(older.wait_for(kBusyTimeout + 2s), std::future_status::ready);
    ASSERT_EQ(newer.wait_for(kBusyTimeout + 2s), std::future_status::ready);
    EXPECT_TRUE(older.get());
    EXPECT_TRUE(newer.get());
    EXPECT_EQ(stored(), "newer");
  }
}

TEST(CallOrder, ACallHasItsTurnOnceEveryOlderCallOfItsKeyHasEnded) {
  CallOrder order;
  auto first = std::make_optional(order.take("a"));
  auto second = std::make_optional(order.take("a"));
  auto other = order.take("b");
  EXPECT_TRUE(first->turn());
  EXPECT_FALSE(second->turn());
  EXPECT_TRUE(other.turn());
  auto third = std::make_optional(order.take("a"));
  second.reset();  // a call that gave up before its turn
  EXPECT_FALSE(third->turn());
  first.reset();
  EXPECT_TRUE(third->turn());
}

}  // namespace
}  // namespace corvanite
