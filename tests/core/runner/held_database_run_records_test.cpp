// A flow run, a schedule run and a data run that end while another process holds the
// database (BEGIN EXCLUSIVE from python3's sqlite3): the run ends, its record waits for the
// database with the sends' rows, and meanwhile the reads beside it answer as without the
// hold (no write waits out the busy timeout under the connection's lock). The record is
// stored once the holder lets go or, when the engine stops first, kept aside and stored at
// the next start. A data run can be cancelled until it has ended, its record's wait too.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/demo_servers/test_server/test_server.h"
#include "core/pipeline/execute.h"
#include "core/runner/cron/schedule_run.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/flow/flow_store.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_writes.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/runner/flow/flow_engine_run.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

//! The connection's busy timeout here: the shipped 5 s, shortened.
constexpr auto kBusyTimeout = 2000ms;
//! What a read beside the run may take: well under one busy timeout.
constexpr auto kReadAnswers = 1000ms;

enum class Run { Flow, Schedule, Data };
enum class Ending { HolderLetsGo, EngineStops };

struct RecordCase {
  const char* label;
  Run run;
  Ending ending;
};

void PrintTo(const RecordCase& row, std::ostream* out) { *out << row.label; }

//! A data run's events, as its sink hands them over.
struct DataRunFeed {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint32_t rows = 0;
  std::optional<json> finished;

  DataRunEventSink sink() {
    return [this](std::string text) {
      json event = json::parse(text);
      std::lock_guard lock(mutex);
      if (event["type"] == "rows") rows += static_cast<std::uint32_t>(event["rows"].size());
      if (event["type"] == "finished") finished = std::move(event);
      changed.notify_all();
      return true;
    };
  }
  //! Waits up to `limit` for `done` over the feed.
  template <class Done>
  bool wait_for(std::chrono::milliseconds limit, Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return done(*this); });
  }
};

class HeldDatabaseRunFixture : public EngineFixture {
 protected:
  HeldDatabaseRunFixture() {
    const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Checks",
                                                  std::nullopt, CollectionFormat::Yaml);
    if (!created) throw std::runtime_error(created.error().message);
    collection_id_ = created->id;
    RequestTabState tab = new_request_tab("tab-check", "Check");
    tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?record=1", port);
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id_, std::nullopt, tab,
                                            std::nullopt);
    if (!saved) throw std::runtime_error(saved.error().message);
    request_id_ = saved->requests.at(0).id;
  }

  //! The first column of the first row as another connection reads it: what was committed.
  long long committed(const std::string& sql) {
    SQLite::Database other(engine.storage.db_path.string(), SQLite::OPEN_READONLY);
    other.exec("PRAGMA busy_timeout = 5000");
    return other.execAndGet(sql).getInt64();
  }

  FlowDocument stored_flow() {
    FlowHttpConfig http;
    http.request_id = request_id_;
    FlowDocument document;
    document.name = "Held record";
    document.nodes.push_back(FlowNode{"s", "s", "", 0, 0, FlowNodeConfig{FlowStartSettings{}}});
    document.nodes.push_back(FlowNode{"h", "h", "", 0, 0, FlowNodeConfig{std::move(http)}});
    document.edges = {FlowEdge{"sh", "s", "out", "h"}};
    auto saved = save_flow(engine, std::move(document));
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? *saved : FlowDocument{};
  }

  //! Starts a data run of the collection, `iterations` times, feeding `feed`.
  std::string start_collection_run(std::uint32_t iterations, DataRunFeed& feed) {
    DataRunConfig config;
    config.collection_id = collection_id_;
    config.iterations = iterations;
    auto started = start_data_run(engine, config, feed.sink());
    EXPECT_TRUE(started) << started.error().message;
    return started ? *started : std::string();
  }

  std::string stored_schedule() {
    Schedule schedule;
    schedule.name = "Held record";
    schedule.cron = "0 0 1 1 *";
    schedule.target = ScheduleCollectionTarget{collection_id_, std::nullopt};
    auto saved = save_schedule(engine, schedule);
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? saved->id : std::string();
  }

  std::string collection_id_;
  std::string request_id_;
};

class HeldDatabaseRunRecords : public HeldDatabaseRunFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(HeldDatabaseRunRecords, TheRunEndsReadsAnswerAndItsRecordLandsLater) {
  const RecordCase& row = GetParam();
  engine.storage.db->set_busy_timeout(kBusyTimeout);
  // Stored before the hold; the run is made during it. Its record: the query that counts it.
  std::function<std::string()> run;
  std::string table;
  if (row.run == Run::Flow) {
    FlowDocument flow = stored_flow();
    table = "flow_runs";
    run = [this, flow] {
      auto finished = flow_test::run_flow_to_end(engine, flow);
      EXPECT_TRUE(finished.has_value());
      if (!finished) return std::string();
      EXPECT_EQ(finished->summary.status, FlowRunStatus::Success) << finished->summary.error.value_or("");
      return finished->summary.run_id;
    };
  } else if (row.run == Run::Data) {
    table = "collection_runs";
    run = [this] {
      // The run ends during the hold: `finished` says that its record waits.
      DataRunFeed feed;
      const std::string run_id = start_collection_run(3, feed);
      EXPECT_TRUE(feed.wait_for(60s, [](DataRunFeed& f) { return f.finished.has_value(); })) << "no finished";
      if (!feed.finished) return std::string();
      EXPECT_EQ((*feed.finished)["summary"]["status"], "completed");
      EXPECT_EQ((*feed.finished)["record_error"], kDataRunRecordWaits);
      EXPECT_FALSE(engine.data_runs->running.cancel(run_id)) << "an ended run is not cancelled";
      return run_id;
    };
  } else {
    const std::string schedule_id = stored_schedule();
    table = "schedule_runs";
    run = [this, schedule_id] {
      auto ran = run_sync(*engine.runtime, schedule_run_now(engine, schedule_id));
      EXPECT_TRUE(ran) << ran.error().message;
      if (!ran) return std::string();
      EXPECT_EQ(ran->status, ScheduleRunStatus::Passed);
      return ran->id;
    };
  }
  const auto records = [&](const std::string& id) {
    return committed(fmt::format("SELECT count(*) FROM {} WHERE id = '{}'", table, id));
  };

  std::string run_id;
  const std::filesystem::path data_dir = engine.data_dir;
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    auto running = std::async(std::launch::async, run);
    // Reads beside the run, through its sends' first tries and its record's.
    while (running.wait_for(100ms) != std::future_status::ready) {
      const auto began = Clock::now();
      auto flows = list_flows(engine.storage);
      auto searched = search_history(engine.storage, "fast-ok", 10);
      const auto took = Clock::now() - began;
      ASSERT_TRUE(flows) << flows.error().message;
      ASSERT_TRUE(searched) << searched.error().message;
      EXPECT_LT(took, kReadAnswers) << "a read waited behind a write";
    }
    run_id = running.get();
    ASSERT_FALSE(run_id.empty());
    EXPECT_EQ(records(run_id), 0);
    EXPECT_GE(engine.storage.history_upkeep->waiting_writes->count(), 1u) << "the record waits";
    if (row.ending == Ending::EngineStops) {
      engine.runtime->shutdown();
      EXPECT_TRUE(std::filesystem::exists(data_dir / kKeptWritesFileName));
    }
  }
  if (row.ending == Ending::HolderLetsGo) {
    EXPECT_TRUE(poll_until([&] { return records(run_id) == 1; }, 20s)) << "the record is stored after the hold";
    EXPECT_TRUE(poll_until([&] { return engine.storage.history_upkeep->waiting_writes->count() == 0; }, 20s));
    EXPECT_EQ(records(run_id), 1);
    return;
  }
  EXPECT_EQ(records(run_id), 0);
  ASSERT_TRUE(start_again());
  EXPECT_FALSE(std::filesystem::exists(data_dir / kKeptWritesFileName));
  EXPECT_EQ(records(run_id), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HeldDatabaseRunRecords,
    ::testing::Values(RecordCase{"FlowRunStoredAfterTheHold", Run::Flow, Ending::HolderLetsGo},
                      RecordCase{"FlowRunKeptAtAStop", Run::Flow, Ending::EngineStops},
                      RecordCase{"ScheduleRunStoredAfterTheHold", Run::Schedule, Ending::HolderLetsGo},
                      RecordCase{"ScheduleRunKeptAtAStop", Run::Schedule, Ending::EngineStops},
                      RecordCase{"DataRunStoredAfterTheHold", Run::Data, Ending::HolderLetsGo},
                      RecordCase{"DataRunKeptAtAStop", Run::Data, Ending::EngineStops}),
    [](const auto& info) { return std::string(info.param.label); });

class HeldDatabaseDataRun : public HeldDatabaseRunFixture {
 protected:
  //! Sends the saved request once, so that its rows wait for the database: the sends that
  //! come after it while the hold lasts join them without a try of their own.
  void queue_a_send() {
    auto saved = find_saved_request(*engine.collections, request_id_);
    ASSERT_TRUE(saved.has_value());
    auto sent = run_sync(*engine.runtime, pipeline::run_request_boxed(engine, {}, saved_request_to_tab(*saved)));
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_GE(engine.storage.history_upkeep->waiting_writes->count(), 1u);
  }
  long long records(const std::string& run_id) {
    return committed(fmt::format("SELECT count(*) FROM collection_runs WHERE id = '{}'", run_id));
  }
};

// However long the database's busy timeout (here a minute, against a hold that outlasts
// the test's waits), a data run cancelled in a hold ends at once: its first send, which
// waits for its rows' first try, is dropped (or never begins), its record's first try
// fails and the record waits; after the release it is stored once.
TEST_F(HeldDatabaseDataRun, ACancelInAHoldEndsTheRunAtOnceAndItsRecordLandsOnce) {
  engine.storage.db->set_busy_timeout(60s);
  DataRunFeed feed;
  std::string run_id;
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    run_id = start_collection_run(1000, feed);
    ASSERT_FALSE(run_id.empty());
    EXPECT_TRUE(engine.data_runs->running.cancel(run_id));
    ASSERT_TRUE(feed.wait_for(30s, [](DataRunFeed& f) { return f.finished.has_value(); }))
        << "the run did not end in the hold";
    EXPECT_EQ((*feed.finished)["summary"]["status"], "cancelled");
    EXPECT_EQ((*feed.finished)["record_error"], kDataRunRecordWaits);
    EXPECT_FALSE(engine.data_runs->running.cancel(run_id));
    EXPECT_EQ(records(run_id), 0);
  }
  EXPECT_TRUE(poll_until([&] { return engine.storage.history_upkeep->waiting_writes->count() == 0; }, 20s));
  EXPECT_EQ(records(run_id), 1);
}

// A run whose loop is done while its record's first tries still wait out the busy timeout
// has not ended: `data_run_cancel` reaches it, and the record then waits at once.
TEST_F(HeldDatabaseDataRun, ARunIsCancellableWhileItsRecordIsTried) {
  constexpr std::uint32_t kIterations = 5;
  engine.storage.db->set_busy_timeout(300ms);
  DataRunFeed feed;
  std::string run_id;
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    queue_a_send();
    // The run's sends join the waiting rows without a try; its record's first tries wait
    // for a minute.
    engine.storage.db->set_busy_timeout(60s);
    run_id = start_collection_run(kIterations, feed);
    ASSERT_FALSE(run_id.empty());
    ASSERT_TRUE(feed.wait_for(30s, [](DataRunFeed& f) { return f.rows == kIterations; })) << "the loop did not end";
    EXPECT_FALSE(feed.wait_for(0ms, [](DataRunFeed& f) { return f.finished.has_value(); }));
    EXPECT_TRUE(engine.data_runs->running.cancel(run_id)) << "the run has not ended yet";
    ASSERT_TRUE(feed.wait_for(30s, [](DataRunFeed& f) { return f.finished.has_value(); }))
        << "the cancel did not end the record's tries";
    // Every iteration ran: the run completed, and its record waits.
    EXPECT_EQ((*feed.finished)["summary"]["status"], "completed");
    EXPECT_EQ((*feed.finished)["record_error"], kDataRunRecordWaits);
    EXPECT_EQ(records(run_id), 0);
  }
  EXPECT_TRUE(poll_until([&] { return engine.storage.history_upkeep->waiting_writes->count() == 0; }, 20s));
  EXPECT_EQ(records(run_id), 1);
}

}  // namespace
}  // namespace corvanite::testing
