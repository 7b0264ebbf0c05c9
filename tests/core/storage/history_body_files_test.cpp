// History entries recorded at once with the rest done later (pruning, and body files
// written after their rows), the start-up sweep that undoes what a crash left half done,
// and the tallies that pruning reads instead of the table (kept by triggers, rebuilt when
// an older file is migrated).

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "core/storage/history_body_files.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/migrations.h"
#include "core/util/sha256.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

//! Jobs handed over by an insert, run when the test says (a delayed one as soon as any).
struct HeldJobs {
  // Kept in the order they were handed over, immediate and delayed ones mixed, so a test that
  // checks the size counts both kinds.
  std::vector<std::move_only_function<void()>> jobs;
  // Grows with each delayed job and is not emptied by run_all, so it records what was asked for
  // over the whole life of the struct.
  std::vector<std::chrono::milliseconds> delays;  //!< of the delayed ones
  // Both callbacks capture this, so the struct must stay where it is and outlive whatever was
  // given the returned work.
  HistoryLaterWork later() {
    HistoryLaterWork work;
    work.run = [this](std::move_only_function<void()> job) { jobs.push_back(std::move(job)); };
    work.run_after = [this](std::chrono::milliseconds delay, std::move_only_function<void()> job) {
      delays.push_back(delay);
      jobs.push_back(std::move(job));
    };
    return work;
  }
  // The vector is moved out before the loop. A job that hands over another one then appends to the
  // emptied vector instead of invalidating the iteration, and the new job waits for the next
  // run_all.
  void run_all() {
    auto taken = std::move(jobs);
    jobs.clear();
    for (auto& job : taken) job();
  }
};

// Looks at file names directly inside the folder, not in subfolders, and throws if the folder does
// not exist.
std::vector<std::string> partial_files(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with(kPartialBodyFileSuffix)) found.push_back(entry.path().string());
  }
  return found;
}

struct RecordedNowFinishedLater : testing::EngineFixture {
  // A new database brings sample entries of its own. Without this the exact row counts below would
  // be off.
  void SetUp() override { exec_sql("DELETE FROM history_entries"); }

  // The owner shares the buffer, which keeps the bytes alive for a file write that runs after the
  // insert has returned. The caller's pointer must not be null, as it is dereferenced here.
  HistoryInsert insert_of(const std::shared_ptr<const std::string>& body) {
    HistoryInsert insert;
    insert.url = "http://api.test/large";
    insert.status_code = 200;
    insert.response_body = *body;
    insert.response_body_owner = body;
    return insert;
  }

  long long rows() { return query_int("SELECT count(*) FROM history_entries"); }
};

TEST_F(RecordedNowFinishedLater, TheRowComesFirstAndItsBodyIsReadableUntilTheFileIsThere) {
  const auto body = std::make_shared<const std::string>(300'000, 'w');
  HeldJobs held;
  auto entry = insert_history_entry_now_finish_later(storage(), insert_of(body), held.later());
  ASSERT_TRUE(entry) << entry.error().message;
  // The path is handed out before anything exists under it. The row already names its file while
  // the write is still a held job.
  ASSERT_TRUE(entry->offloaded_body_path);
  EXPECT_EQ(entry->offloaded_sha256, sha256_hex(*body));
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(fs::exists(*entry->offloaded_body_path));
  ASSERT_EQ(held.jobs.size(), 1u);
  // Meanwhile a reader gets the bytes being written.
  EXPECT_EQ(load_history_entry_body(storage(), entry->id).value().body, *body);
  // A timeout of zero turns the wait into a plain question: false while the write is outstanding,
  // true once the held job has run.
  EXPECT_FALSE(storage().history_upkeep->body_files.wait_for_all(std::chrono::milliseconds(0)));

  held.run_all();
  EXPECT_TRUE(storage().history_upkeep->body_files.wait_for_all(std::chrono::milliseconds(0)));
  EXPECT_EQ(testing::read_file_bytes(*entry->offloaded_body_path), *body);
  EXPECT_EQ(load_history_entry_body(storage(), entry->id).value().body, *body);
  EXPECT_TRUE(partial_files(storage().responses_dir).empty());
  struct stat info {};
  ASSERT_EQ(::stat(entry->offloaded_body_path->c_str(), &info), 0);
  // The mask keeps the nine permission bits: the owner may read and write, and group and others
  // get nothing, since a response body can hold private data.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(RecordedNowFinishedLater, AFileOfTheSameDigestIsNeverWrittenAgain) {
  const auto body = std::make_shared<const std::string>(400'000, 'd');
  // This insert takes no later work, so the file is complete when it returns and its inode and
  // times can serve as the reference.
  auto first = insert_history_entry(storage(), insert_of(body));
  ASSERT_TRUE(first);
  struct stat before {};
  ASSERT_EQ(::stat(first->offloaded_body_path->c_str(), &before), 0);

  HeldJobs held;
  // The deferred insert comes before the direct one and its job runs after both, so an existing
  // file is met on both paths. The three rows end up sharing one file.
  auto later = insert_history_entry_now_finish_later(storage(), insert_of(body), held.later());
  auto again = insert_history_entry(storage(), insert_of(body));
  ASSERT_TRUE(later);
  ASSERT_TRUE(again);
  held.run_all();
  struct stat after {};
  ASSERT_EQ(::stat(first->offloaded_body_path->c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a rename
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Seconds and nanoseconds are compared separately because a rewrite in place would keep the
  // inode, and the nanosecond part alone could match by chance.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(rows(), 3);
  EXPECT_TRUE(partial_files(storage().responses_dir).empty());
}

TEST_F(RecordedNowFinishedLater, AWriteThatFailsTakesItsRowAway) {
  // The temporary stream closes at the end of the statement, leaving a regular file. A path below
  // a regular file cannot be created, so the body write has to fail whatever rights the test runs
  // with.
  std::ofstream(dir / "not-a-folder") << "x";
  // The copy shares the upkeep object and works on the same database, so rows() on the fixture's
  // storage sees what is inserted through it. Just the folder differs.
  Storage broken = storage();
  broken.responses_dir = dir / "not-a-folder";
  const auto body = std::make_shared<const std::string>(300'000, 'f');
  HeldJobs held;
  auto entry = insert_history_entry_now_finish_later(broken, insert_of(body), held.later());
  ASSERT_TRUE(entry);
  EXPECT_EQ(rows(), 1);
  held.run_all();
  // The row was committed before the write was tried, so the failing job has to remove it again.
  // Otherwise the history would name a body that cannot be read.
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(storage().history_upkeep->body_files.wait_for_all(std::chrono::milliseconds(0)));
}

TEST_F(RecordedNowFinishedLater, AnEntryRemovedBeforeItsFileIsWrittenLeavesNoFile) {
  // Clearing is expected to report exactly one row, which holds because SetUp empties the table
  // and the delete case before it leaves nothing behind.
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> removals = {
      {"delete", [this](const std::string& id) { EXPECT_TRUE(delete_history_entry(storage(), id).value()); }},
      {"clear", [this](const std::string&) { EXPECT_EQ(clear_history_entries(storage()).value(), 1u); }},
  };
  for (const auto& [name, remove] : removals) {
    SCOPED_TRACE(name);
    // Padding on the left to 300,000 characters makes the body large while its end differs by
    // case: "delete" follows 299,994 spaces. The two cases therefore have different digests and
    // cannot share a file.
    const auto body = std::make_shared<const std::string>(fmt::format("{:>300000}", name));
    HeldJobs held;
    auto entry = insert_history_entry_now_finish_later(storage(), insert_of(body), held.later());
    ASSERT_TRUE(entry);
    remove(entry->id);
    // The write job was handed over before the removal and still runs. It has to notice that its
    // entry is gone and leave neither the finished file nor a partial one.
    held.run_all();
    EXPECT_FALSE(fs::exists(*entry->offloaded_body_path));
    EXPECT_TRUE(partial_files(storage().responses_dir).empty());
    EXPECT_EQ(rows(), 0);
  }
}

TEST_F(RecordedNowFinishedLater, SmallBodiesAndBodiesWithoutOwnerAreRecordedAtOnce) {
  HeldJobs held;
  const auto small = std::make_shared<const std::string>("small");
  EXPECT_TRUE(insert_history_entry_now_finish_later(storage(), insert_of(small), held.later()));
  // Large enough for a file, but with no owner set nothing would keep these bytes alive for a
  // later job. The file therefore has to be complete when the insert returns, with no job held.
  const std::string unowned(300'000, 'u');
  HistoryInsert insert;
  insert.url = "http://api.test/unowned";
  insert.response_body = unowned;
  auto entry = insert_history_entry_now_finish_later(storage(), insert, held.later());
  ASSERT_TRUE(entry);
  EXPECT_TRUE(held.jobs.empty());
  EXPECT_EQ(testing::read_file_bytes(*entry->offloaded_body_path), unowned);
}

// A small answer that is not UTF-8 goes to its file as a large one does: the row first,
// its bytes readable meanwhile, then the file, byte-equal.
TEST_F(RecordedNowFinishedLater, ASmallAnswerThatIsNotUtf8IsWrittenToItsFileAfterItsRow) {
  // The length of 7 is needed because the literal contains a zero byte. Without it the string
  // would end after the first four bytes. The repeated 0x80 is a continuation byte with no lead
  // byte, so the 507 bytes are not valid UTF-8.
  const auto body = std::make_shared<const std::string>(std::string("\x89PNG\0\xff\xfe", 7) + std::string(500, '\x80'));
  HeldJobs held;
  auto entry = insert_history_entry_now_finish_later(storage(), insert_of(body), held.later());
  ASSERT_TRUE(entry) << entry.error().message;
  ASSERT_TRUE(entry->offloaded_body_path);
  EXPECT_EQ(entry->offloaded_sha256, sha256_hex(*body));
  EXPECT_EQ(entry->offloaded_size_bytes, body->size());
  ASSERT_EQ(held.jobs.size(), 1u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing the raw bytes, which EXPECT_EQ
  // would do.
  EXPECT_TRUE(load_history_entry_body(storage(), entry->id).value().body == *body);
  held.run_all();
  EXPECT_TRUE(testing::read_file_bytes(*entry->offloaded_body_path) == *body);
  EXPECT_TRUE(load_history_entry_body(storage(), entry->id).value().body == *body);
}

//! Keeps the history upkeep's lane busy until it goes: the lane's index step, which also
//! runs a pruning that is due, waits meanwhile, however long a loaded machine takes.
struct UpkeepLaneHeld {
  // The lane runs its jobs in turn on one thread, so one job blocked on the gate holds back
  // whatever is posted after it.
  explicit UpkeepLaneHeld(DbLane& lane) {
    lane.post([gate = release.get_future().share()] { gate.wait(); });
  }
  // Also reached when a failed ASSERT leaves the test early, so the lane does not stay blocked.
  ~UpkeepLaneHeld() { let_go(); }
  // Setting a promise twice throws, and the test calls this before the destructor does. The flag
  // makes the second call do nothing. It is not atomic, so both calls must come from one thread.
  void let_go() {
    if (!released) release.set_value();
    released = true;
  }
  std::promise<void> release;
  bool released = false;
};

TEST_F(RecordedNowFinishedLater, PruningFollowsInAJobOnlyWhenTheHistoryIsOverItsBounds) {
  // Without this the lane's own step could prune the surplus before the test has counted 5,003
  // rows.
  UpkeepLaneHeld lane_held(storage().history_upkeep->lane);
  // The recursive query numbers the rows old-1 to old-4999 in insertion order. They share one
  // created_at, so among them insertion order is what tells older from newer.
  exec_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
           "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
           "SELECT 'old-' || i, 'ws-default', 'GET', 'u', 200, 1, 't' FROM n");
  HeldJobs held;
  const auto small = std::make_shared<const std::string>("small");
  ASSERT_TRUE(insert_history_entry_now_finish_later(storage(), insert_of(small), held.later()));
  EXPECT_TRUE(held.jobs.empty());  // 5,000: nothing to prune
  // Three more before the pruning comes: one pruning, for all three.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(insert_history_entry_now_finish_later(storage(), insert_of(small), held.later()));
  EXPECT_EQ(rows(), 5003);
  // The insert that reaches 5,001 schedules the pruning. Those reaching 5,002 and 5,003 find one
  // on its way and add no job.
  ASSERT_EQ(held.jobs.size(), 1u);
  EXPECT_EQ(held.delays, std::vector<std::chrono::milliseconds>{kDeferredPruneDelay});
  held.run_all();
  EXPECT_EQ(rows(), 5000);
  // 5,003 rows less the bound of 5,000 leaves three to remove, and they are the oldest: old-1 to
  // old-3 go and old-4 is the first kept.
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id IN ('old-1', 'old-2', 'old-3')"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id = 'old-4'"), 1);
  lane_held.let_go();
  // Once it has run, the next send over the bounds schedules another; a pruning still on
  // its way when the history is settled runs then.
  ASSERT_TRUE(insert_history_entry_now_finish_later(storage(), insert_of(small), held.later()));
  // run_all emptied the list, so this one job is the new pruning, scheduled because the insert
  // brought the count back to 5,001.
  ASSERT_EQ(held.jobs.size(), 1u);
  EXPECT_TRUE(finish_history_upkeep(storage(), std::chrono::milliseconds(0)));
  EXPECT_EQ(rows(), 5000);
  held.run_all();  // finds it done
  EXPECT_EQ(rows(), 5000);
}

//! An engine on `dir`, opened and closed again for each step of a test.
Result<CoreEngine> open_engine(const fs::path& dir) {
  // The credential store is new at each opening, so what one step leaves for the next is just what
  // lies in the data folder.
  return new_core_engine({.data_dir = dir, .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
}

void exec_on(const CoreEngine& engine, const std::string& sql) {
  // The lock is given back when the function returns, so engine calls that take it themselves can
  // follow. A caller must not already hold it.
  auto guard = lock_db(engine.storage).value();
  guard.db().exec(sql);
}

long long int_on(const CoreEngine& engine, const std::string& sql) {
  auto guard = lock_db(engine.storage).value();
  // Reads the first column of the first row and throws if the query gives no row, so it suits
  // counts and lookups that must find something.
  return guard.db().execAndGet(sql).getInt64();
}

// Builds a row that claims a body of 300,000 bytes without creating any file. The id and path go
// into the SQL unescaped, so neither may contain a single quote.
std::string row_naming(const std::string& id, const std::string& path) {
  return fmt::format("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
                     "offloaded_body_path, offloaded_size_bytes, created_at) VALUES "
                     "('{}', 'ws-default', 'GET', 'u', 200, 1, '{}', 300000, 't')",
                     id, path);
}

TEST(HistoryStartUpSweep, RemovesPartialFilesAndRowsWhoseFileNeverGotItsName) {
  testing::TempDir dir;
  const fs::path responses = dir / "responses";
  const std::string complete = (responses / (std::string(64, 'a') + ".bin")).string();
  const std::string missing = (responses / (std::string(64, 'b') + ".bin")).string();
  {
    // The inner block closes this engine before the files are laid out. The second opening then
    // meets the folder as a crash would have left it.
    auto engine = open_engine(dir.path()).value();
    exec_on(engine, "DELETE FROM history_entries");
    exec_on(engine, row_naming("complete", complete));
    exec_on(engine, row_naming("missing", missing));
    // Its file is missing too, but it lies outside the responses folder. The row is expected to
    // stay, so a missing file alone is not enough for the sweep to remove a row.
    exec_on(engine, row_naming("elsewhere", "/nonexistent/elsewhere.bin"));
    exec_on(engine, "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
                    "VALUES ('inline', 'ws-default', 'GET', 'u', 200, 1, 't')");
  }
  // Eight bytes where the row claims 300,000. The row is still kept, so the sweep goes by the file
  // being there and not by its size.
  std::ofstream(complete) << "complete";
  std::ofstream(responses / "0b1f6c1e-3f1a-4c55-9a51-1f2d3c4b5a69.partial") << "half";
  // No row names this file and it has no partial suffix, so the sweep has to leave it alone.
  std::ofstream(responses / "body.bin") << "someone else's";

  auto engine = open_engine(dir.path()).value();
  std::vector<std::string> ids;
  const auto listed = search_history(engine.storage, "", 10).value();
  for (const auto& entry : listed.entries) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"complete", "elsewhere", "inline"}));
  EXPECT_TRUE(partial_files(responses).empty());
  EXPECT_EQ(testing::read_file_bytes(complete), "complete");
  EXPECT_EQ(testing::read_file_bytes(responses / "body.bin"), "someone else's");
}

// Body files handed to the sweep just before the storage closes, with its connection let
// go first: the close waits for the sweep, which still has the connection, and no file it
// was asked to remove is left. The last holder may go on the upkeep's own lane, which then
// finishes the sweep alone.
TEST(HistorySweepAtClose, NoFileItWasAskedToRemoveIsLeft) {
  // The two rounds differ in who may drop the last reference to the upkeep: the test's thread, or
  // a job on the upkeep's own lane, which cannot wait for itself.
  for (const bool closed_on_lane : {false, true}) {
    SCOPED_TRACE(closed_on_lane ? "closed on the lane" : "closed from outside");
    testing::TempDir dir;
    std::vector<std::string> files;
    {
      auto engine = open_engine(dir.path()).value();
      exec_on(engine, "DELETE FROM history_entries");
      for (int i = 0; i < 20; ++i) {
        HistoryInsert insert;
        insert.url = "http://api.test/large";
        insert.status_code = 200;
        // The padded number gives each body its own digest, so twenty inserts make twenty files
        // and the counts below are exact.
        const std::string body = fmt::format("{:>300000}", i);
        insert.response_body = body;
        const auto entry = insert_history_entry(engine.storage, insert).value();
        ASSERT_TRUE(entry.offloaded_body_path);
        files.push_back(*entry.offloaded_body_path);
      }
    }
    // Put together by hand so that no engine holds a copy. Assigning an empty Storage further down
    // then really lets go of the connection and the upkeep.
    Storage storage;
    storage.db = open_database(dir / "corvanite.db").value();
    storage.db_path = dir / "corvanite.db";
    storage.responses_dir = dir / "responses";
    storage.history_upkeep = std::make_shared<HistoryUpkeep>();
    attach_wal_checkpoints(storage);
    // The lane is held until the close begins, so the sweep is still to come then.
    std::promise<void> closing;
    std::shared_future<void> closes = closing.get_future().share();
    // In the lane round this second reference moves into the blocked job. In the other round it is
    // null, and storage holds the last reference.
    std::shared_ptr<HistoryUpkeep> held_by_lane = closed_on_lane ? storage.history_upkeep : nullptr;
    storage.history_upkeep->lane.post([closes, held = std::move(held_by_lane)]() mutable {
      (void)closes.wait_for(std::chrono::seconds(10));
      held.reset();
    });
    ASSERT_EQ(clear_history_entries(storage).value(), 20u);
    // The rows are gone but the files are still there, because their removal is queued behind the
    // blocked job. This proves the sweep has not already finished before the close.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return fs::exists(f); }), 20);
    closing.set_value();
    storage = Storage{};  // the connection goes first, then the upkeep
    const auto left = [&] {
      return std::count_if(files.begin(), files.end(), [](const std::string& f) { return fs::exists(f); });
    };
    // A close from outside has waited for the sweep, so the check below can follow directly. When
    // the lane drops the upkeep itself, the test's thread has nothing to wait on and has to poll.
    if (closed_on_lane) {
      EXPECT_TRUE(testing::poll_until([&] { return left() == 0; }));
    }
    EXPECT_EQ(left(), 0);
    auto reopened = open_engine(dir.path()).value();
    EXPECT_EQ(int_on(reopened, "SELECT count(*) FROM history_entries"), 0);
  }
}

TEST(HistoryTallies, KeepStepWithEveryChangeOfTheTable) {
  testing::TempDir dir;
  auto engine = open_engine(dir.path()).value();
  // Recounts the table by workspace and counts the differences from the kept tallies. The FULL
  // JOIN also shows a workspace known to one side alone, and IS NOT treats the resulting NULL as a
  // difference where <> would drop the row. Tallies of zero entries are left out, since an emptied
  // workspace may keep its row.
  const auto in_step = [&] {
    return int_on(engine,
                  "SELECT count(*) FROM (SELECT workspace_id, count(*) AS n, "
                  "total(CASE WHEN offloaded_body_path IS NULL THEN 0 ELSE max(offloaded_size_bytes, 0) END) AS b "
                  "FROM history_entries GROUP BY workspace_id) AS real FULL JOIN "
                  "(SELECT * FROM history_tallies WHERE entry_count <> 0) AS kept USING (workspace_id) "
                  "WHERE real.n IS NOT kept.entry_count OR real.b IS NOT kept.offloaded_bytes") == 0;
  };
  // Rows a and b add 2 entries and 600,000 bytes to ws-default. A size of -7 counts as 0, leaving
  // 300,000 of those, and clearing b's path takes them away too. Moving a with size 5 gives
  // ws-other 2 entries and 5 bytes. The digest update must change no tally.
  const std::vector<std::string> statements = {
      row_naming("a", "/r/a.bin"),
      row_naming("b", "/r/b.bin"),
      "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
      "VALUES ('c', 'ws-other', 'GET', 'u', 200, 1, 't')",
      "UPDATE history_entries SET offloaded_size_bytes = -7 WHERE id = 'a'",
      "UPDATE history_entries SET offloaded_body_path = NULL WHERE id = 'b'",
      "UPDATE history_entries SET workspace_id = 'ws-other', offloaded_size_bytes = 5 WHERE id = 'a'",
      "UPDATE history_entries SET offloaded_sha256 = 'x'",
      "DELETE FROM history_entries WHERE id = 'c'",
      "DELETE FROM history_entries",
  };
  // Checked before the first statement as well, so the entries a new database starts with are
  // covered.
  EXPECT_TRUE(in_step());
  for (const auto& statement : statements) {
    exec_on(engine, statement);
    EXPECT_TRUE(in_step()) << statement;
  }
}

// A file written before the tallies existed is counted when it is migrated, and its
// entries are pruned by both rules at the next insert.
TEST(HistoryTallies, AnOlderFileIsCountedWhenMigratedAndPrunedAtTheNextInsert) {
  testing::TempDir dir;
  {
    SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Runs the first twelve scripts, at indexes 0 to 11. The user_version set next has to match,
    // as it tells the opening engine which migrations are already done.
    for (int i = 0; i < 12; ++i) db.exec(std::string(migration_scripts()[static_cast<std::size_t>(i)]));
    db.exec("PRAGMA user_version = 12");
    // A workspace of its own: the new-database sample entries would prune on their own.
    db.exec("INSERT INTO workspaces VALUES ('ws-default', 'Default Workspace', '/tmp', 't', 't')");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
            "SELECT 'old-' || i, 'ws-default', 'GET', 'u', 200, 1, 't' FROM n");
    // Bodies of 600 MB in another workspace and in the default one, newest last: the
    // budget spans every workspace.
    db.exec("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
            "offloaded_body_path, offloaded_size_bytes, created_at) VALUES "
            "('big-other', 'ws-other', 'GET', 'u', 200, 1, '/nonexistent/o.bin', 600000000, 't'), "
            "('big-default', 'ws-default', 'GET', 'u', 200, 1, '/nonexistent/d.bin', 600000000, 't')");
  }
  auto engine = open_engine(dir.path());
  ASSERT_TRUE(engine) << engine.error().message;
  // The 5,000 numbered rows and big-default make 5,001. big-other is counted under its own
  // workspace.
  EXPECT_EQ(int_on(*engine, "SELECT entry_count FROM history_tallies WHERE workspace_id = 'ws-default'"), 5001);
  EXPECT_EQ(int_on(*engine, "SELECT offloaded_bytes FROM history_tallies WHERE workspace_id = 'ws-other'"), 600000000);

  HistoryInsert insert;
  insert.url = "http://api.test/new";
  ASSERT_TRUE(insert_history_entry(engine->storage, insert));
  // The insert makes 5,002 entries in ws-default, so two must go, and this direct insert prunes
  // before it returns.
  EXPECT_EQ(int_on(*engine, "SELECT count(*) FROM history_entries WHERE workspace_id = 'ws-default'"), 5000);
  // big-other is alone in its workspace, so the entry bound would not touch it. It goes because
  // the two bodies total 1,200,000,000 bytes, over the budget, and it is the older one. The
  // 600,000,000 bytes left fit, so big-default stays.
  EXPECT_EQ(int_on(*engine, "SELECT count(*) FROM history_entries WHERE id IN ('old-1', 'old-2', 'big-other')"), 0);
  EXPECT_EQ(int_on(*engine, "SELECT count(*) FROM history_entries WHERE id IN ('old-3', 'big-default')"), 2);
  // The tally has to follow the pruning's own deletes, or the next insert would decide from a
  // stale count.
  EXPECT_EQ(int_on(*engine, "SELECT entry_count FROM history_tallies WHERE workspace_id = 'ws-default'"), 5000);
}

}  // namespace
}  // namespace corvanite
