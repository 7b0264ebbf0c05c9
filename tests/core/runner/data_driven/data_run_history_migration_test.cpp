// A database whose stored data runs keep their iterations apart from their records (one
// row each by position in `collection_run_rows`), opened by this build: every run's
// iterations are back in its record, in position order, and read back whole; a run whose
// iterations cannot be put back keeps what it has and is named in the log. The file is
// made with the schema scripts up to that form and the rows as that form wrote them: the
// record without its iterations, each iteration by the same writer.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/runner/data_driven/data_run_store.h"
#include "core/storage/migrations.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace data_run_history_migration {
namespace {

//! The schema version whose runs keep their iterations apart.
constexpr int kRowsApartVersion = 16;

//! A finished run of `rows` iterations of two steps each, started `second` seconds after
//! 03:00:00; labels and texts that JSON has to escape.
DataRunRecord run_of(const std::string& run_id, std::uint32_t rows, int second) {
  DataRunRecord r;
  r.run_id = run_id;
  r.collection_id = "shop";
  r.collection_name = "Shop \"main\"";
  r.scope_label = "Shop / Auth";
  r.environment_name = "Local";
  r.dataset_source = "people.csv";
  r.config.collection_id = "shop";
  r.config.iterations = rows;
  r.columns = {DataRunColumn{"req-1", "Get user", "GET", std::nullopt},
               DataRunColumn{"req-2", "Update user", "PUT", std::string("users")}};
  for (std::uint32_t i = 0; i < rows; ++i) {
    DataRunRow row{i, fmt::format("Ada \u00e9 {}\n\"{}\"", i, i), CellOutcome::Pass, {}, 3.25 + i, std::nullopt};
    for (std::uint32_t s = 0; s < 2; ++s) {
      DataRunCell cell;
      cell.column = s;
      cell.outcome = i % 7 == 3 ? CellOutcome::Fail : CellOutcome::Pass;
      cell.status_code = i % 7 == 3 ? 500 : 200;
      cell.duration_ms = 1.5 * (i + 1);
      cell.summary = "PASS (200)";
      cell.url = fmt::format("http://127.0.0.1:8080/users/{}?q=\u00e9\t", i);
      cell.tests = {{"status is 200", "passed", std::nullopt}};
      row.steps.push_back(std::move(cell));
    }
    r.rows.push_back(std::move(row));
  }
  r.summary.run_id = run_id;
  r.summary.total_rows = rows;
  r.summary.progress.rows_done = rows;
  r.summary.progress.requests_sent = rows * 2;
  r.summary.started_at = fmt::format("2026-12-28T03:{:02}:{:02}+00:00", second / 60, second % 60);
  r.summary.finished_at = "2026-12-28T04:00:00+00:00";
  return r;
}

//! A database file at kRowsApartVersion, its runs written as that form wrote them.
class RowsApartFile {
 public:
  explicit RowsApartFile(const testing::TempDir& dir)
      : db_((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    for (int i = 0; i < kRowsApartVersion; ++i) db_.exec(std::string(migration_scripts()[static_cast<std::size_t>(i)]));
    db_.exec(fmt::format("PRAGMA user_version = {}", kRowsApartVersion));
  }

  //! The record with no iterations, each iteration a row of its own, inserted in the
  //! position order given (the table's order is not the positions').
  void store_apart(const DataRunRecord& record, const std::vector<std::size_t>& order) {
    DataRunRecord head = record;
    head.rows.clear();
    insert_run(record, data_run_json(head));
    SQLite::Statement insert(db_, "INSERT INTO collection_run_rows (run_id, position, row_json) VALUES (?1, ?2, ?3)");
    for (const std::size_t position : order) {
      insert.bind(1, record.run_id);
      insert.bind(2, static_cast<std::int64_t>(position));
      insert.bind(3, data_run_json(record.rows.at(position)));
      insert.exec();
      insert.reset();
    }
  }
  //! The run as stored before its iterations were kept apart: all inside its record.
  void store_inside(const DataRunRecord& record) { insert_run(record, data_run_json(record)); }

  SQLite::Database& db() { return db_; }

 private:
  void insert_run(const DataRunRecord& record, const std::string& record_json) {
    SQLite::Statement insert(db_,
                             "INSERT INTO collection_runs (id, collection_id, started_at, status, summary_json, "
                             "record_json) VALUES (?1, ?2, ?3, 'completed', ?4, ?5)");
    insert.bind(1, record.run_id);
    insert.bind(2, record.collection_id);
    insert.bind(3, record.summary.started_at);
    insert.bind(4, data_run_json(make_data_run_list_item(record)));
    insert.bind(5, record_json);
    insert.exec();
  }

  SQLite::Database db_;
};

std::vector<std::size_t> positions(std::size_t count) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

//! 0, n-1, 1, n-2, ...: an insertion order that is not the positions' order.
std::vector<std::size_t> shuffled(std::size_t count) {
  std::vector<std::size_t> out;
  for (std::size_t low = 0, high = count; low < high;) {
    out.push_back(low++);
    if (low < high) out.push_back(--high);
  }
  return out;
}

std::string text_of(const CoreEngine& engine, const std::string& sql, const std::string& run_id) {
  auto guard = lock_db(engine.storage).value();
  SQLite::Statement select(guard.db(), sql);
  select.bind(1, run_id);
  return select.executeStep() ? select.getColumn(0).getString() : std::string("<no row>");
}

std::string record_text(const CoreEngine& engine, const std::string& run_id) {
  return text_of(engine, "SELECT record_json FROM collection_runs WHERE id = ?1", run_id);
}

std::int64_t rows_apart(const CoreEngine& engine) {
  auto guard = lock_db(engine.storage).value();
  if (!guard.db().tableExists("collection_run_rows")) return -1;
  return guard.db().execAndGet("SELECT COUNT(*) FROM collection_run_rows").getInt64();
}

//! Starts an engine on the folder with the log going to a buffer of its own.
struct StartedWithLog {
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  CoreEngine engine;

  explicit StartedWithLog(const testing::TempDir& dir) {
    const auto before = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("migration-test", log));
    auto started = new_core_engine(
        {.data_dir = dir.path(), .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
    spdlog::set_default_logger(before);
    if (!started) throw std::runtime_error(started.error().display());
    engine = std::move(*started);
  }
  std::string log_text() const {
    std::string out;
    for (const auto& line : log->last_formatted()) out += line;
    return out;
  }
};

TEST(DataRunHistoryMigration, EveryStoredRunGetsItsIterationsBackInItsRecord) {
  testing::TempDir dir;
  const DataRunRecord large = run_of("large", 2000, 1);
  const DataRunRecord small = run_of("small", 3, 2);
  const DataRunRecord none = run_of("none", 0, 3);
  const DataRunRecord older = run_of("older", 4, 4);
  std::string summary_before;
  {
    RowsApartFile file(dir);
    file.store_apart(large, shuffled(large.rows.size()));
    file.store_apart(small, {2, 0, 1});
    file.store_apart(none, {});
    file.store_inside(older);
    summary_before = file.db().execAndGet("SELECT group_concat(summary_json, '|') FROM collection_runs").getString();
  }
  StartedWithLog started(dir);
  const CoreEngine& engine = started.engine;

  for (const DataRunRecord* run : {&large, &small, &none, &older}) {
    SCOPED_TRACE(run->run_id);
    const auto read = read_data_run(engine.storage, run->run_id);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(read->value().rows.size(), run->rows.size());
    EXPECT_EQ(read->value(), *run);
    // The record's text is the one this build writes for the whole run.
    EXPECT_EQ(record_text(engine, run->run_id), data_run_json(*run));
  }
  {
    auto guard = lock_db(engine.storage).value();
    EXPECT_EQ(guard.db().execAndGet("SELECT group_concat(summary_json, '|') FROM collection_runs").getString(),
              summary_before);
    EXPECT_EQ(schema_version(guard.db()).value(), kSchemaVersion);
    // Nothing is left apart, so the rows table and its trigger are gone.
    EXPECT_FALSE(guard.db().tableExists("collection_run_rows"));
    EXPECT_EQ(guard.db().execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'trg_collection_runs_ad'").getInt(),
              0);
    EXPECT_EQ(guard.db().execAndGet("PRAGMA integrity_check").getString(), "ok");
  }
  EXPECT_EQ(started.log_text(), "");
  EXPECT_EQ(list_data_runs(engine.storage, std::nullopt, 10).value().size(), 4u);
}

TEST(DataRunHistoryMigration, ARunWhoseIterationsCannotGoBackKeepsWhatItHasAndIsLogged) {
  struct Case {
    const char* name;
    const char* damage;  //!< SQL run on the file after the runs are stored
  };
  const Case cases[] = {
      {"an iteration that is not JSON",
       "UPDATE collection_run_rows SET row_json = substr(row_json, 1, 20) WHERE run_id = 'hurt' AND position = 1"},
      {"a record that is not JSON",
       "UPDATE collection_runs SET record_json = substr(record_json, 1, 30) WHERE id = 'hurt'"},
      {"a record that holds iterations of its own",
       "UPDATE collection_runs SET record_json = json_set(record_json, '$.rows', json('[{\"index\":9}]')) "
       "WHERE id = 'hurt'"},
      {"iterations of a run no longer stored", "DELETE FROM collection_runs WHERE id = 'hurt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const DataRunRecord hurt = run_of("hurt", 3, 1);
    const DataRunRecord sound = run_of("sound", 5, 2);
    std::string hurt_record;
    std::string hurt_rows;
    {
      RowsApartFile file(dir);
      file.store_apart(hurt, positions(3));
      file.store_apart(sound, shuffled(5));
      // Deleting the run deletes its rows through the trigger: orphans need it out of the way.
      if (std::string(c.name).starts_with("iterations of a run")) file.db().exec("DROP TRIGGER trg_collection_runs_ad");
      file.db().exec(c.damage);
      hurt_record = file.db().execAndGet("SELECT coalesce((SELECT record_json FROM collection_runs WHERE id = 'hurt'), '<no row>')").getString();
      hurt_rows = file.db().execAndGet("SELECT group_concat(row_json, '|') FROM (SELECT row_json FROM collection_run_rows "
                                       "WHERE run_id = 'hurt' ORDER BY position)").getString();
    }
    StartedWithLog started(dir);
    const CoreEngine& engine = started.engine;
    // The sound run is whole; the hurt one is exactly as it was, its rows still apart.
    EXPECT_EQ(read_data_run(engine.storage, "sound").value().value(), sound);
    EXPECT_EQ(record_text(engine, "hurt"), hurt_record);
    EXPECT_EQ(text_of(engine, "SELECT group_concat(row_json, '|') FROM (SELECT row_json FROM collection_run_rows "
                              "WHERE run_id = ?1 ORDER BY position)", "hurt"),
              hurt_rows);
    EXPECT_EQ(rows_apart(engine), 3);
    EXPECT_NE(started.log_text().find("the 3 iterations of run hurt could not be put back into its record and stay apart"),
              std::string::npos)
        << started.log_text();
    EXPECT_EQ(started.log_text().find("sound"), std::string::npos);
    auto guard = lock_db(engine.storage).value();
    EXPECT_EQ(schema_version(guard.db()).value(), kSchemaVersion);
  }
}

TEST(DataRunHistoryMigration, ADeletedRunTakesTheIterationsItKeptApart) {
  testing::TempDir dir;
  {
    RowsApartFile file(dir);
    file.store_apart(run_of("hurt", 2, 1), positions(2));
    file.db().exec("UPDATE collection_run_rows SET row_json = 'x' WHERE position = 0");
  }
  StartedWithLog started(dir);
  ASSERT_EQ(rows_apart(started.engine), 2);
  EXPECT_TRUE(delete_data_run(started.engine.storage, "hurt").value());
  EXPECT_EQ(rows_apart(started.engine), 0);
}

}  // namespace
}  // namespace data_run_history_migration
}  // namespace corvanite
