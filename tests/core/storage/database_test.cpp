/*
 * Opens real SQLite files in temporary folders and checks what start-up leaves in them: the
 * schema, connection settings, file modes, upgraded rows and error texts. The upgrade tests share
 * one path: a raw connection runs the first migration scripts, stamps user_version by hand, adds
 * rows and closes at the end of its block, and only then does the engine open the same file and
 * bring it up to date. Checks of an upgraded file run on the engine's own connection, reached
 * through lock_db. The search helper adds missing index rows before it asks, so a test of the
 * index as start-up left it has to query the table directly.
 */
#include <sys/stat.h>

#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/database.h"
#include "core/storage/history_index.h"
#include "core/storage/migrations.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::TempDir;

// The name filter drops SQLite's own objects, such as the automatic indexes behind primary keys,
// so that callers can compare the indexes and triggers as exact sets.
std::set<std::string> schema_names(SQLite::Database& db, const char* type) {
  std::set<std::string> names;
  SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  query.bind(1, type);
  while (query.executeStep()) names.insert(query.getColumn(0).getString());
  return names;
}

// Each call brings a new credential store, so two engines started on one folder have only its
// files in common.
Result<CoreEngine> start_engine(const TempDir& dir) {
  return new_core_engine({.data_dir = dir.path(), .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
}

// The columns are named so that one statement serves the old schemas (versions 3, 9, 11 and 15) as
// well as the newest. Every row gets the same created_at, so no test can tell these rows apart by
// time; their order comes from the rowid.
void insert_history(SQLite::Database& db, const std::string& id, const std::string& url) {
  SQLite::Statement insert(db,
                           "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
                           "response_snippet, created_at) VALUES (?1, 'ws-default', 'GET', ?2, 200, 5, 'hello', "
                           "'2026-01-01T00:00:00+00:00')");
  insert.bind(1, id);
  insert.bind(2, url);
  insert.exec();
}

//! The index's matches, once the index step has added the rows it lacks.
std::vector<std::string> search(SQLite::Database& db, const std::string& match) {
  (void)index_unindexed_history_rows(db);
  std::vector<std::string> ids;
  // match is an FTS5 query, not plain text: callers put a word in double quotes and add * to ask
  // for a prefix. The order by rowid gives insertion order, so expected lists can be compared as
  // they are.
  SQLite::Statement query(db, "SELECT entry_id FROM history_fts WHERE history_fts MATCH ?1 ORDER BY rowid");
  query.bind(1, match);
  while (query.executeStep()) ids.push_back(query.getColumn(0).getString());
  return ids;
}

TEST(Database, NewDataDirectoryGetsTheWholeSchemaInWalMode) {
  TempDir dir;
  auto engine = start_engine(dir);
  ASSERT_TRUE(engine) << engine.error().display();
  // Declared after the engine, so it is destroyed first and the lock is let go while the storage
  // still exists.
  auto guard = lock_db(engine->storage).value();
  auto& db = guard.db();

  EXPECT_EQ(schema_version(db).value(), kSchemaVersion);
  // Write-ahead logging is recorded in the file, but foreign_keys and synchronous belong to a
  // connection, so those two mean something only when read on the engine's own.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
  EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1);  // NORMAL

  const std::set<std::string> tables{
      "workspaces",     "environments", "collections_registry", "history_entries", "scheduled_jobs",
      "history_fts",    "app_settings", "chain_responses",      "webhook_inboxes", "webhook_hits",
      "flows",          "flow_runs",    "schedules",            "schedule_runs",   "load_test_runs",
      "collection_runs", "history_tallies"};
  auto found = schema_names(db, "table");
  // Tables are checked one by one and not as an exact set, because an FTS5 table brings shadow
  // tables of its own (history_fts_data and others) that the list would have to name.
  for (const auto& table : tables) EXPECT_TRUE(found.contains(table)) << table;
  // An exact set: an index that a migration adds, or forgets to drop, fails here until this list
  // agrees with the schema.
  EXPECT_EQ(schema_names(db, "index"),
            (std::set<std::string>{"idx_webhook_hits_inbox", "idx_flow_runs_flow", "idx_schedule_runs_schedule",
                                   "idx_load_test_runs_started", "idx_collection_runs_started",
                                   "idx_history_entries_offloaded", "idx_history_entries_body_path",
                                   "idx_history_entries_created_at"}));
  EXPECT_EQ(schema_names(db, "trigger"), (std::set<std::string>{"trg_history_entries_ai", "trg_history_entries_ad",
                                                                "trg_history_entries_au"}));
  // The tokenizer's options can be read back only from the CREATE statement that SQLite keeps as
  // text.
  auto fts_sql = db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'history_fts'").getString();
  EXPECT_NE(fts_sql.find("fts5"), std::string::npos);
  EXPECT_NE(fts_sql.find("unicode61 remove_diacritics 1"), std::string::npos);

  // Column defaults and the color column of migration 2.
  db.exec("INSERT INTO workspaces VALUES ('ws', 'W', '/tmp', 't', 't')");
  // Leaves out is_active, variables_json and color so that the schema has to supply them: 0, '[]'
  // and NULL.
  db.exec("INSERT INTO environments (id, workspace_id, name, updated_at) VALUES ('e', 'ws', 'E', 't')");
  SQLite::Statement env(db, "SELECT is_active, variables_json, color FROM environments WHERE id = 'e'");
  ASSERT_TRUE(env.executeStep());
  EXPECT_EQ(env.getColumn(0).getInt(), 0);
  EXPECT_EQ(env.getColumn(1).getString(), "[]");
  EXPECT_TRUE(env.getColumn(2).isNull());
}

TEST(Database, FilesArePrivateToTheUser) {
  TempDir dir;
  // A folder below the temporary one, so that the mode checked is the one the engine gives and not
  // the one TempDir gave its own folder.
  auto data = dir / "data";
  auto engine = new_core_engine({.data_dir = data, .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
  ASSERT_TRUE(engine);
  struct stat info {};
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type: a folder's 040700 becomes 0700. An
  // exact match also fails on a mode that is too narrow.
  EXPECT_EQ(info.st_mode & 0777, 0700);
  ASSERT_EQ(::stat((data / "corvanite.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  for (const auto& folder : {data / "responses", data / "workspaces", data / "workspaces" / "default"}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700) << folder;
  }
}

TEST(Database, DeletesCascadeAndHistoryDeleteDropsItsIndexRow) {
  TempDir dir;
  auto engine = start_engine(dir).value();
  auto guard = lock_db(engine.storage).value();
  auto& db = guard.db();
  // Parents are inserted before children, as foreign keys are enforced on this connection. Only
  // the parents are deleted at the end, so the children can go only by cascade. The first DELETE
  // removes the entries a new database starts with, which would otherwise upset the index count at
  // the end of the test.
  db.exec(R"sql(
    DELETE FROM history_entries;
    INSERT INTO workspaces VALUES ('ws', 'W', '/tmp', 't', 't');
    INSERT INTO environments (id, workspace_id, name, updated_at) VALUES ('e1', 'ws', 'E', 't');
    INSERT INTO webhook_inboxes VALUES ('in', 'Inbox', '{}', 't');
    INSERT INTO webhook_hits VALUES ('h', 'in', 't', 'POST', '/', '{}', x'00');
    INSERT INTO flows VALUES ('f', 'Flow', '{}', 't', 't');
    INSERT INTO flow_runs VALUES ('r', 'f', 't', 'ok', 'manual', 1.5, '{}');
    DELETE FROM workspaces; DELETE FROM webhook_inboxes; DELETE FROM flows;
  )sql");
  for (const char* table : {"environments", "webhook_hits", "flow_runs"}) {
    EXPECT_EQ(db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt(), 0) << table;
  }

  insert_history(db, "a", "http://example.test/alpha");
  insert_history(db, "b", "http://example.test/beta");
  EXPECT_EQ(search(db, "beta"), std::vector<std::string>{"b"});
  db.exec("DELETE FROM history_entries WHERE id = 'b'");
  EXPECT_TRUE(search(db, "beta").empty());
  // Two rows were indexed and one was deleted, so a count of 1 shows that the trigger removed b's
  // row and left a's alone.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM history_fts").getInt(), 1);
}

TEST(Database, VersionThreeUpgradesAndOldHistoryBecomesSearchableByRowid) {
  TempDir dir;
  {
    SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (int i = 0; i < 3; ++i) db.exec(std::string(migration_scripts()[static_cast<std::size_t>(i)]));
    // Start-up resumes after this number: 3 says that scripts 0 to 2 have run and that migration 4
    // is next.
    db.exec("PRAGMA user_version = 3");
    insert_history(db, "old-1", "http://example.test/orders");
    insert_history(db, "old-2", "http://example.test/users");
    // The deletion also leaves a gap: the rows that stay have rowids 2 and 3. An index numbered
    // afresh from 1 would pair old-3 with rowid 2, and the join on both rowid and id below would
    // not count 2.
    db.exec("DELETE FROM history_entries WHERE id = 'old-1'");  // the first-form trigger cleans by id
    insert_history(db, "old-3", "http://example.test/users/7");
  }
  auto engine = start_engine(dir);
  ASSERT_TRUE(engine) << engine.error().display();
  auto guard = lock_db(engine->storage).value();
  auto& db = guard.db();
  EXPECT_EQ(schema_version(db).value(), kSchemaVersion);
  EXPECT_EQ(search(db, "users"), (std::vector<std::string>{"old-2", "old-3"}));
  // Index rows now carry the history rows' own rowids.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM history_fts f JOIN history_entries h ON h.rowid = f.rowid "
                          "AND h.id = f.entry_id WHERE h.id LIKE 'old-%'")
                .getInt(),
            2);
}

// Version 9 had no prefix indexes, version 11 had them up to four characters.
TEST(Database, UpgradesRebuildTheIndexWithPrefixesAndKeepEveryEntrySearchable) {
  for (const int from : {9, 11}) {
    SCOPED_TRACE(fmt::format("from version {}", from));
    TempDir dir;
    {
      SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      // Script i is migration i + 1, so the loop stops right after migration 9 or 11.
      for (int i = 0; i < from; ++i) db.exec(std::string(migration_scripts()[static_cast<std::size_t>(i)]));
      db.exec(fmt::format("PRAGMA user_version = {}", from));
      insert_history(db, "old-1", "http://example.test/yaks/17");
      insert_history(db, "old-2", "http://example.test/zebras/170");
      db.exec("DELETE FROM history_entries WHERE id = 'old-1'");
      insert_history(db, "old-3", "http://example.test/zebras/7");
      insert_history(db, "old-4", "http://example.test/zebrafishtanks/70");
    }
    auto engine = start_engine(dir);
    ASSERT_TRUE(engine) << engine.error().display();
    auto guard = lock_db(engine->storage).value();
    auto& db = guard.db();
    // A prefix index serves only prefixes of exactly its own length, which is why each length from
    // 1 to 12 is listed.
    EXPECT_NE(db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'history_fts'").getString().find(
                  "prefix = '1 2 3 4 5 6 7 8 9 10 11 12'"),
              std::string::npos);
    // Asked before the first search, whose index step would add missing rows itself: the three
    // entries left of four must be in the index once start-up is done.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM history_fts WHERE entry_id LIKE 'old-%'").getInt(), 3);
    struct Case {
      std::string match;
      std::vector<std::string> ids;
    };
    // zebrafishtanks has 14 letters, so its three rows ask for 12, 13 and 14 of them: the longest
    // indexed prefix and two beyond it, which must still match. "17"* finds old-2 through its 170,
    // while old-1, whose path held 17 itself, must not come back.
    const std::vector<Case> cases{
        {"\"z\"*", {"old-2", "old-3", "old-4"}},   // one character: served by a prefix index
        {"\"zebra\"*", {"old-2", "old-3", "old-4"}},  // up to twelve likewise
        {"\"zebras\"*", {"old-2", "old-3"}},
        {"\"zebrafishtan\"*", {"old-4"}},
        {"\"zebrafishtank\"*", {"old-4"}},  // longer than every prefix index
        {"\"zebrafishtanks\"*", {"old-4"}},
        {"\"17\"*", {"old-2"}},         // the deleted entry's words are gone
        {"\"yaks\"*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(db, c.match), c.ids) << c.match;
    // The delete trigger and the index step keep the new table in step.
    insert_history(db, "new-1", "http://example.test/zebras/9");
    // The search below only adds rows to the index, so old-2 can leave it by the delete trigger
    // alone.
    db.exec("DELETE FROM history_entries WHERE id = 'old-2'");
    EXPECT_EQ(search(db, "\"zebras\"*"), (std::vector<std::string>{"old-3", "new-1"}));
  }
}

//! Every row of the table in rowid order, each column as its SQL literal.
std::vector<std::string> dump_table_rows(SQLite::Database& db, const std::string& table) {
  // Builds one text expression from the table's present columns: for columns id and url it is
  // quote(rowid) || ',' || quote(id) || ',' || quote(url). quote keeps values apart that plain
  // text would merge, such as NULL and '' or the number 1 and the text '1'. A column added,
  // dropped or moved by a migration changes the dump too.
  std::vector<std::string> rows;
  SQLite::Statement columns(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  columns.bind(1, table);
  std::string quoted = "quote(rowid)";
  while (columns.executeStep()) quoted += " || ',' || quote(" + columns.getColumn(0).getString() + ")";
  // A table name cannot be bound as a parameter, so it is joined into the statement; callers pass
  // fixed names.
  SQLite::Statement query(db, "SELECT " + quoted + " FROM " + table + " ORDER BY rowid");
  while (query.executeStep()) rows.push_back(query.getColumn(0).getString());
  return rows;
}

// A file of the shape before the history's workspace index was dropped: the index goes, the
// one on created_at stays, and every entry, its tallies and its index row stay as they were.
TEST(Database, VersionFifteenLosesTheHistoryWorkspaceIndexAndKeepsEveryEntry) {
  TempDir dir;
  std::vector<std::string> entries_before;
  std::vector<std::string> tallies_before;
  {
    SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (int i = 0; i < 15; ++i) db.exec(std::string(migration_scripts()[static_cast<std::size_t>(i)]));
    db.exec("PRAGMA user_version = 15");
    // A workspace of its own: a new database's sample entries are left out.
    db.exec("INSERT INTO workspaces VALUES ('ws-default', 'Default Workspace', '/tmp', 't', 't')");
    insert_history(db, "old-1", "http://example.test/orders/1");
    // old-2 fills the columns that insert_history leaves out and sits in another workspace, so
    // that a value lost or moved by the upgrade shows in the dump.
    db.exec("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
            "request_headers_json, request_body, response_headers_json, response_snippet, offloaded_body_path, "
            "offloaded_size_bytes, offloaded_sha256, created_at) VALUES ('old-2', 'ws-other', 'POST', "
            "'http://example.test/uploads', 201, 40, '[{\"key\":\"A\",\"value\":\"b\"}]', 'x=1', '[]', "
            "'first bytes', '/r/abc.bin', 300000, 'abc', '2026-01-02T00:00:00.5+00:00')");
    insert_history(db, "old-3", "http://example.test/orders/3");
    (void)index_unindexed_history_rows(db);
    insert_history(db, "old-4", "http://example.test/orders/4");  // not yet in the full-text index
    // Taken after the last write, so that any later difference comes from start-up.
    entries_before = dump_table_rows(db, "history_entries");
    tallies_before = dump_table_rows(db, "history_tallies");
    // Guards the comparison below: two empty dumps would be equal as well.
    ASSERT_EQ(entries_before.size(), 4u);
    // The index has to be there first, or its absence after the upgrade would prove nothing.
    ASSERT_TRUE(schema_names(db, "index").contains("idx_history_entries_workspace"));
  }
  auto engine = start_engine(dir);
  ASSERT_TRUE(engine) << engine.error().display();
  auto guard = lock_db(engine->storage).value();
  auto& db = guard.db();
  EXPECT_EQ(schema_version(db).value(), kSchemaVersion);
  const auto indexes = schema_names(db, "index");
  EXPECT_TRUE(indexes.contains("idx_history_entries_created_at"));
  EXPECT_FALSE(indexes.contains("idx_history_entries_workspace"));
  EXPECT_TRUE(indexes.contains("idx_history_entries_offloaded"));
  EXPECT_TRUE(indexes.contains("idx_history_entries_body_path"));
  EXPECT_EQ(dump_table_rows(db, "history_entries"), entries_before);
  EXPECT_EQ(dump_table_rows(db, "history_tallies"), tallies_before);
  // old-1 and old-3 had index rows before the upgrade; old-4 had none and gets its row by the time
  // of this search at the latest. All three must be found, so neither the old index rows nor the
  // record of what is still to be indexed may be lost.
  EXPECT_EQ(search(db, "orders"), (std::vector<std::string>{"old-1", "old-3", "old-4"}));
  EXPECT_EQ(search(db, "uploads"), std::vector<std::string>{"old-2"});
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST(Database, NewerSchemaStopsStartUpAndIsLeftUntouched) {
  TempDir dir;
  {
    SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The file holds a version number and no tables, so a table found afterwards could come only
    // from a script that ran in spite of the number.
    db.exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion + 1));
  }
  auto engine = start_engine(dir);
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().kind, CoreErrorKind::StorageError);
  EXPECT_TRUE(engine.error().message.starts_with("SQLite migration failed: ")) << engine.error().message;
  EXPECT_TRUE(fatal_startup_message(engine.error())
                  .starts_with("Failed to initialize Corvanite CoreEngine: StorageError(\"SQLite migration failed: "));
  // Opened with SQLiteCpp's default flags, which are read-only, so the check cannot alter what it
  // reads.
  SQLite::Database db((dir / "corvanite.db").string());
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kSchemaVersion + 1);
  EXPECT_FALSE(db.tableExists("workspaces"));
}

TEST(Database, FailingMigrationRollsBackToThePreviousVersion) {
  TempDir dir;
  {
    SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (int i = 0; i < 4; ++i) db.exec(std::string(migration_scripts()[static_cast<std::size_t>(i)]));
    db.exec("PRAGMA user_version = 4");
    // A table of the same name but another shape makes migration 5's index fail.
    db.exec("CREATE TABLE webhook_hits (x TEXT)");
  }
  auto engine = start_engine(dir);
  ASSERT_FALSE(engine);
  EXPECT_NE(engine.error().message.find("migration 5"), std::string::npos) << engine.error().message;
  SQLite::Database db((dir / "corvanite.db").string());
  // The version and the tables have to go back together. With 5 recorded, the next start would
  // skip the unfinished migration; with its tables left behind, the next start would run it over
  // them.
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 4);
  EXPECT_FALSE(db.tableExists("webhook_inboxes"));
}

TEST(Database, EnginesOpeningOneNewFileAtOnceEachFindTheWholeSchema) {
  // Two processes on one data folder (the window and a `serve`) may both find the file
  // new or out of date: each switches it to write-ahead logging or finds it switched, one
  // migrates it, and the others wait for it and find nothing left to do.
  for (int round = 0; round < 8; ++round) {
    // A new file for every round: the race exists only on a file that is not yet migrated, and how
    // the threads meet differs from round to round.
    TempDir dir;
    constexpr int kOpeners = 4;
    // One slot for each thread, sized beforehand, so the threads write without a mutex. The slots
    // are read only after the block below has ended, where the jthreads are joined as their vector
    // is destroyed.
    std::vector<std::string> failures(kOpeners);
    std::latch start(kOpeners);
    {
      std::vector<std::jthread> openers;
      for (int i = 0; i < kOpeners; ++i) {
        openers.emplace_back([&, i] {
          auto db = open_database(dir / "corvanite.db", std::chrono::seconds(30));
          // Comes before the check of db on purpose: a thread that returned without arriving would
          // leave the other three waiting for good. The opens race as the threads start, and the
          // migrations race from this point.
          start.arrive_and_wait();
          if (!db) {
            failures[static_cast<std::size_t>(i)] = db.error().message;
            return;
          }
          auto guard = lock_db(*db);
          if (!guard) {
            failures[static_cast<std::size_t>(i)] = guard.error().message;
            return;
          }
          if (auto migrated = run_migrations(guard->db()); !migrated) {
            failures[static_cast<std::size_t>(i)] = migrated.error().message;
          }
        });
      }
    }
    for (const auto& failure : failures) EXPECT_EQ(failure, "") << "round " << round;
    SQLite::Database db((dir / "corvanite.db").string());
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kSchemaVersion);
  }
}

TEST(Database, ReopeningAnUpToDateFileChangesNothing) {
  TempDir dir;
  { ASSERT_TRUE(start_engine(dir)); }
  // The first engine was destroyed within the block above, so this is a reopening and not a second
  // engine beside the first.
  auto engine = start_engine(dir);
  ASSERT_TRUE(engine);
  auto guard = lock_db(engine->storage).value();
  EXPECT_EQ(schema_version(guard.db()).value(), kSchemaVersion);
}

TEST(DatabaseLock, HolderThatThrowsPoisonsTheLockForGood) {
  TempDir dir;
  auto engine = start_engine(dir).value();
  EXPECT_TRUE(lock_db(engine.storage));  // healthy; released at the end of the statement
  // The exception leaves the block while the guard is alive, so the guard is destroyed by stack
  // unwinding. That is what poisons the lock; the guard in the line above, released in the
  // ordinary way, does not.
  try {
    auto guard = lock_db(engine.storage).value();
    throw std::runtime_error("holder failed half-way");
  } catch (const std::runtime_error&) {
  }
  // Asked twice to show that a refused attempt does not clear the poison.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = lock_db(engine.storage);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), (CoreError{CoreErrorKind::Internal,
                                       "DB lock poisoned: poisoned lock: another task failed inside"}));
    EXPECT_EQ(again.error().display(),
              "Internal engine error: DB lock poisoned: poisoned lock: another task failed inside");
  }
}

TEST(DatabaseLock, ReturnedErrorsDoNotPoison) {
  TempDir dir;
  auto engine = start_engine(dir).value();
  auto failing = [&]() -> Status {
    // CORV_TRY hands the guard over or returns the error. Here the guard is held when the function
    // returns an error of its own, and as no exception is in flight its destructor leaves the lock
    // usable.
    auto guard = CORV_TRY(lock_db(engine.storage));
    return make_error(CoreErrorKind::NotFound, "no row");
  };
  EXPECT_FALSE(failing());
  EXPECT_TRUE(lock_db(engine.storage));
}

TEST(SqliteErrors, CarrySqlitesOwnText) {
  TempDir dir;
  auto engine = start_engine(dir).value();
  auto guard = lock_db(engine.storage).value();
  try {
    guard.db().exec("SELECT * FROM no_such_table");
    // Without this, a statement that did not throw would skip the catch block and the test would
    // pass with nothing checked.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(storage_error_from_sqlite(e), (CoreError{CoreErrorKind::StorageError, "no such table: no_such_table"}));
  }
  EXPECT_EQ(storage_error_no_rows().message, "Query returned no rows");
  // Made from a bare result code with no exception at hand: 5 is SQLITE_BUSY, and the text after
  // the number is SQLite's general one for that code.
  EXPECT_EQ(storage_error_from_sqlite_code(5).message, "Error code 5: database is locked");
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// Version 17 kept one latest response per request id. Its rows are kept, as rows of no
// collection (''), with every column as it was; the table now keeps one per collection.
TEST(Database, VersionSeventeenLatestResponsesAreKeptAsRowsOfNoCollection) {
  TempDir dir;
  {
    SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (int i = 0; i < 17; ++i) db.exec(std::string(migration_scripts()[static_cast<std::size_t>(i)]));
    db.exec("PRAGMA user_version = 17");
    // The values differ from column to column, so a copy that swaps two of them shows. The body
    // starts with a zero byte, which a copy made as C text would lose.
    db.exec("INSERT INTO chain_responses (request_id, recorded_at, status_code, headers_json, cookies_json, body, "
            "body_dropped) VALUES ('req-old', '2030-01-01T00:00:00Z', 203, '[1]', '[2]', x'00ff', 1)");
  }
  auto engine = start_engine(dir);
  ASSERT_TRUE(engine) << engine.error().display();
  auto guard = lock_db(engine->storage).value();
  auto& db = guard.db();
  // The result starts with | because collection_id is the empty string. Were it NULL, the whole
  // concatenation would be NULL and the comparison would fail. hex shows both bytes of the body,
  // 00FF.
  EXPECT_EQ(db.execAndGet("SELECT collection_id || '|' || request_id || '|' || recorded_at || '|' || status_code || "
                          "'|' || headers_json || '|' || cookies_json || '|' || hex(body) || '|' || body_dropped "
                          "FROM chain_responses")
                .getString(),
            "|req-old|2030-01-01T00:00:00Z|203|[1]|[2]|00FF|1");
  // The same request id under another collection must be accepted as a second row and not collide
  // with or replace the old one, hence the count of 2.
  db.exec("INSERT INTO chain_responses (collection_id, request_id, recorded_at, status_code, headers_json, "
          "cookies_json, body) VALUES ('col-a', 'req-old', 't', 200, '[]', '[]', x'')");
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM chain_responses WHERE request_id = 'req-old'").getInt(), 2);
}

}  // namespace
}  // namespace corvanite
