// The engine starts while another process holds its database (BEGIN EXCLUSIVE from
// python3's sqlite3) on a file that is up to date: nothing of the start waits for the
// write lock, whatever stands at the name of the file of writes kept aside, and the
// start's own writes (the kept writes, the default workspace, the demo collection) land
// once the holder lets go, each row once, however often a write-back ran.

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine_health.h"
#include "core/pipeline/kept_send_records.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/database.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_writes.h"
#include "core/storage/migrations.h"
#include "core/storage/store_retry.h"
#include "core/webhook/receiver.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class HeldDatabaseStart : public testing::EngineFixture {
 protected:
  fs::path kept_file() const { return dir.path() / kKeptWritesFileName; }

  //! Stops the fixture's engine, leaving its data folder as it was.
  void stop_engine() {
    engine.runtime->shutdown();
    engine = CoreEngine{};
  }

  Result<CoreEngine> start_engine(const fs::path& data_dir) {
    return new_core_engine({.data_dir = data_dir, .credential_store = keychain, .runtime = {}, .debug_server_port = 0,
                            .demo_broker_port = 0, .demo_grpc_port = 0, .proxy_port = 0, .first_mock_port = 0});
  }

  //! The first column of the first row as another connection reads it: what was committed.
  long long committed(const fs::path& db, const std::string& sql) {
    SQLite::Database other(db.string(), SQLite::OPEN_READONLY);
    other.exec("PRAGMA busy_timeout = 5000");
    return other.execAndGet(sql).getInt64();
  }

  //! A send's rows as the file keeps them: a history row with its id and a latest response.
  static KeptWrite kept_send(int n) {
    pipeline::SendRecords records;
    records.history = true;
    records.latest = true;
    HistoryInsert row;
    row.url = "http://kept.test/" + std::to_string(n);
    row.status_code = 200;
    row.response_body = "kept";
    row.created_at = "2026-01-01T00:00:00+00:00";
    row.id = fmt::format("00000000-0000-4000-8000-{:012}", n);
    records.row = row;
    records.request_id = "req-kept-" + std::to_string(n);
    records.status_code = 200;
    records.response.body = std::make_shared<const std::string>("kept");
    records.recorded_at = row.created_at;
    return pipeline::kept_send_records_entry(records);
  }
};

struct AtTheKeptName {
  const char* label;
  std::function<void(const fs::path&)> make;
};

// The start reads only the schema's version, which a holder of the write lock does not
// keep from it: the engine serves at once (well within one busy timeout) and its health
// answers, whatever stands at the name of the file of writes kept aside.
TEST_F(HeldDatabaseStart, AStartBesideAHolderServesWhateverStandsAtTheKeptName) {
  const fs::path db = storage().db_path;
  // The receiver's first load wrote its default inbox, as on any database in use.
  load_webhook_server(*engine.webhook);
  ASSERT_EQ(committed(db, "SELECT count(*) FROM webhook_inboxes"), 1);
  stop_engine();
  const std::vector<AtTheKeptName> cases{
      {"nothing", [](const fs::path&) {}},
      {"a directory", [](const fs::path& at) { fs::create_directories(at); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a file past the bound",
       [](const fs::path& at) {
         std::ofstream(at) << "{\"writes\":[";
         fs::resize_file(at, kKeptWritesFile.max_bytes + 1);  // sparse: nothing is written
       }},
      {"a file of writes the database cannot take yet",
       [](const fs::path& at) {
         auto file = KeptWritesFile::make(at);
         ASSERT_TRUE(file->keep({kept_send(1)}));
       }},
  };
  for (const auto& at : cases) {
    SCOPED_TRACE(at.label);
    at.make(kept_file());
    testing::DatabaseHolder holder(db);
    ASSERT_TRUE(holder.held());
    const auto began = Clock::now();
    auto started = start_engine(dir.path());
    const auto took = Clock::now() - began;
    ASSERT_TRUE(started) << started.error().message;
    engine = std::move(*started);
    EXPECT_EQ(engine.storage.db->busy_timeout(), kDatabaseBusyTimeout);
    EXPECT_LT(took, kDatabaseBusyTimeout * 3 / 4) << "the start waited for the write lock";
    const auto asked = Clock::now();
    auto health = build_engine_health_report(engine);
    EXPECT_LT(Clock::now() - asked, kDatabaseBusyTimeout * 3 / 4) << "the health waited for the write lock";
    ASSERT_TRUE(health) << health.error().message;
    EXPECT_EQ(health->status, "Healthy");
    EXPECT_FALSE(health->environments.empty());
    holder.release();
    // Whatever stood there is gone from the name: set aside, or written back.
    EXPECT_TRUE(testing::poll_until([&] { return !fs::exists(fs::symlink_status(kept_file())); }))
        << "the kept name still holds something";
    stop_engine();
  }
  EXPECT_EQ(committed(db, "SELECT count(*) FROM history_entries WHERE url = 'http://kept.test/1'"), 1);
  EXPECT_EQ(committed(db, "SELECT count(*) FROM chain_responses WHERE request_id = 'req-kept-1'"), 1);
  std::size_t set_aside = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with(std::string(kKeptWritesFileName) + ".unreadable")) ++set_aside;
  }
  EXPECT_EQ(set_aside, 3u);
  auto restarted = start_engine(dir.path());
  ASSERT_TRUE(restarted) << restarted.error().message;
  engine = std::move(*restarted);
}

// The stop keeps the writes still waiting aside, last of its steps; a write that comes to
// wait after that (a send whose recording reaches the lane late) is kept behind them, not
// dropped.
TEST_F(HeldDatabaseStart, AWriteThatComesToWaitAfterTheStopsKeepAsideIsKeptToo) {
  const auto& upkeep = storage().history_upkeep;
  ASSERT_TRUE(upkeep->kept_writes);
  const auto waiting = [](int n) {
    WaitingWrite write;
    write.what = "test write " + std::to_string(n);
    write.write = [] { return Status(std::unexpected(storage_error_from_sqlite_code(SQLITE_BUSY))); };
    write.keep_aside = [n] { return KeptWrite{"late", {{"n", n}}}; };
    return write;
  };
  ASSERT_TRUE(wait_for_another_try(upkeep, waiting(1)));
  keep_waiting_writes_aside(*upkeep);
  EXPECT_FALSE(upkeep->waiting_writes->queued());
  ASSERT_TRUE(wait_for_another_try(upkeep, waiting(2)));
  EXPECT_FALSE(upkeep->waiting_writes->queued());
  std::vector<int> kept;
  const KeptWritesBack back = upkeep->kept_writes->write_back({{"late", [&](const nlohmann::json& entry) -> Status {
                                                                  kept.push_back(entry.at("n").get<int>());
                                                                  return {};
                                                                }}});
  EXPECT_EQ(back.written, 2u);
  EXPECT_EQ(kept, (std::vector<int>{1, 2}));
}

// A database without a workspace (its rows deleted by another program) that another
// program holds as the engine starts: the default workspace is seeded once the holder
// lets go, whole, while the engine serves.
TEST_F(HeldDatabaseStart, TheDefaultWorkspaceIsSeededOnceTheHolderLetsGo) {
  const fs::path db = storage().db_path;
  stop_engine();
  {
    SQLite::Database other(db.string(), SQLite::OPEN_READWRITE);
    other.exec("PRAGMA foreign_keys = ON; DELETE FROM workspaces; DELETE FROM history_entries");
  }
  ASSERT_EQ(committed(db, "SELECT count(*) FROM environments"), 0);
  testing::DatabaseHolder holder(db);
  ASSERT_TRUE(holder.held());
  const auto began = Clock::now();
  auto started = start_engine(dir.path());
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_LT(Clock::now() - began, kDatabaseBusyTimeout * 3 / 4) << "the start waited for the write lock";
  engine = std::move(*started);
  EXPECT_EQ(committed(db, "SELECT count(*) FROM workspaces"), 0);
  holder.release();
  EXPECT_TRUE(testing::poll_until([&] { return committed(db, "SELECT count(*) FROM workspaces") == 1; }));
  EXPECT_EQ(committed(db, "SELECT count(*) FROM environments"), 3);
  EXPECT_EQ(committed(db, "SELECT count(*) FROM history_entries"), 2);
}

// A data folder whose database holds no collection yet (as on a first start, or once every
// collection was removed) that another program holds as the engine starts: the engine
// serves at once, and the demo collection is made once the holder lets go, whole, with its
// one request, while the engine serves. The start's sweeps (a history row whose body file
// is gone, a keychain slot of a save that never committed) do not wait: what the held
// database refuses them is left for the next start.
TEST_F(HeldDatabaseStart, TheDemoCollectionIsMadeOnceTheHolderLetsGo) {
  const fs::path db = storage().db_path;
  std::string gone_body = (storage().responses_dir / "gone.body").string();
  std::replace(gone_body.begin(), gone_body.end(), '\\', '/');
  stop_engine();
  {
    SQLite::Database other(db.string(), SQLite::OPEN_READWRITE);
    other.exec("DELETE FROM collections_registry");
    SQLite::Statement body(other,
                           "UPDATE history_entries SET offloaded_body_path = ?1 WHERE rowid = "
                           "(SELECT min(rowid) FROM history_entries)");
    body.bind(1, gone_body);
    ASSERT_EQ(body.exec(), 1);
    other.exec("INSERT INTO secret_slot_journal (slot_id, state, noted_at) VALUES ('slot-never-committed', "
               "'pending', '2026-01-01T00:00:00Z')");
  }
  const std::string gone_rows = fmt::format("SELECT count(*) FROM history_entries WHERE offloaded_body_path = '{}'",
                                            gone_body);
  const std::string pending_slots = "SELECT count(*) FROM secret_slot_journal WHERE slot_id = 'slot-never-committed'";
  fs::remove_all(dir.path() / "collections");
  testing::DatabaseHolder holder(db);
  ASSERT_TRUE(holder.held());
  const auto began = Clock::now();
  auto started = start_engine(dir.path());
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_LT(Clock::now() - began, kDatabaseBusyTimeout * 3 / 4) << "the start waited for the write lock";
  engine = std::move(*started);
  auto health = build_engine_health_report(engine);
  ASSERT_TRUE(health) << health.error().message;
  EXPECT_TRUE(clone_collection_list(*engine.collections).empty());
  EXPECT_EQ(committed(db, "SELECT count(*) FROM collections_registry"), 0);
  holder.release();
  EXPECT_EQ(committed(db, gone_rows), 1);
  EXPECT_EQ(committed(db, pending_slots), 1);
  EXPECT_TRUE(testing::poll_until([&] { return committed(db, "SELECT count(*) FROM collections_registry") == 1; }));
  EXPECT_TRUE(testing::poll_until([&] {
    const auto listed = clone_collection_list(*engine.collections);
    return listed.size() == 1 && listed[0].requests.size() == 1;
  }));
  const auto collections = clone_collection_list(*engine.collections);
  ASSERT_EQ(collections.size(), 1u);
  EXPECT_EQ(collections[0].name, "Core Echo API");
  ASSERT_EQ(collections[0].requests.size(), 1u);
  EXPECT_EQ(collections[0].requests[0].id, "req-get-echo");

  // The next start finds it registered and makes no second one.
  stop_engine();
  auto restarted = start_engine(dir.path());
  ASSERT_TRUE(restarted) << restarted.error().message;
  engine = std::move(*restarted);
  EXPECT_EQ(clone_collection_list(*engine.collections).size(), 1u);
  EXPECT_EQ(committed(db, "SELECT count(*) FROM collections_registry"), 1);
  EXPECT_EQ(committed(db, gone_rows), 0);
  EXPECT_EQ(committed(db, pending_slots), 0);
}

// A write-back that ended midway (the engine killed after it wrote 1,047 of 3,000 kept
// sends, before it could take them off the file) runs again at the next start and writes
// nothing twice: one history row and one latest response each.
TEST_F(HeldDatabaseStart, AWriteBackEndedMidwayRunsAgainAndWritesNothingTwice) {
  constexpr int kKept = 3'000;
  constexpr int kWrittenBeforeTheEnd = 1'047;
  const fs::path db = storage().db_path;
  stop_engine();
  {
    auto file = KeptWritesFile::make(kept_file());
    std::vector<KeptWrite> writes;
    for (int n = 0; n < kKept; ++n) writes.push_back(kept_send(n));
    ASSERT_TRUE(file->keep(std::move(writes)));
  }
  const fs::path as_left = dir.path() / "as-left.json";
  fs::copy_file(kept_file(), as_left);
  {
    // The first write-back: the database takes 1,047 entries, then the hold begins.
    auto opened = open_database(db);
    ASSERT_TRUE(opened);
    Storage first;
    first.db = *opened;
    first.db_path = db;
    first.responses_dir = dir.path() / "responses";
    int taken = 0;
    const KeptWriteReaders readers{{std::string(pipeline::kKeptSendRecordsKind), [&](const nlohmann::json& entry) {
                                      if (taken == kWrittenBeforeTheEnd) {
                                        return Status(std::unexpected(storage_error_from_sqlite_code(SQLITE_BUSY)));
                                      }
                                      ++taken;
                                      return pipeline::write_kept_send_records(first, entry);
                                    }}};
    const KeptWritesBack back = KeptWritesFile::make(kept_file())->write_back(readers);
    EXPECT_EQ(back.written, static_cast<std::size_t>(kWrittenBeforeTheEnd));
    EXPECT_EQ(back.left, static_cast<std::size_t>(kKept - kWrittenBeforeTheEnd));
  }
  EXPECT_EQ(committed(db, "SELECT count(*) FROM history_entries WHERE url LIKE 'http://kept.test/%'"),
            kWrittenBeforeTheEnd);
  // The file as the end left it: every entry still in it.
  fs::copy_file(as_left, kept_file(), fs::copy_options::overwrite_existing);
  auto started = start_engine(dir.path());
  ASSERT_TRUE(started) << started.error().message;
  engine = std::move(*started);
  EXPECT_FALSE(fs::exists(kept_file()));
  EXPECT_EQ(committed(db, "SELECT count(*) FROM history_entries WHERE url LIKE 'http://kept.test/%'"), kKept);
  EXPECT_EQ(committed(db, "SELECT count(DISTINCT url) FROM history_entries WHERE url LIKE 'http://kept.test/%'"), kKept);
  EXPECT_EQ(committed(db, "SELECT count(*) FROM chain_responses WHERE request_id LIKE 'req-kept-%'"), kKept);
}

}  // namespace
}  // namespace corvanite
