// Another process holds the database (python3's sqlite3, BEGIN EXCLUSIVE) while the engine
// sends a saved request, runs a collection over data, runs a flow whose node sends a saved
// request, saves a flow, or takes webhook hits: once for a hold past one busy timeout and
// once for a hold past two. A send answers after its rows' first try, which waits one busy
// timeout at most, and its rows wait for the database. After the release every store
// writes again (nothing answers "DB lock poisoned"), and every write that was acknowledged
// (a send that answered, its rows written once the database is free, a run that finished,
// a hit answered 200, a flow saved) is in the file.
//
// Most rows run against a busy timeout of 500 ms, the shipped 5 s scaled down ten times:
// the same road, each try failing "database is locked" and waiting for another. One row
// holds the file 12 s against the shipped 5 s.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/demo_servers/test_server/test_server.h"
#include "core/pipeline/execute.h"
#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/data_run_store.h"
#include "core/runner/flow/flow_store.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history.h"
#include "core/storage/history_upkeep.h"
#include "tests/core/runner/flow/flow_engine_run.h"
#include "tests/core/storage/database_holder.h"
#include "tests/core/webhook/receiver_fixture.h"

namespace corvanite::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

enum class Activity { SavedSend, DataRun, FlowWithSavedRequest, FlowSave, WebhookHits };

struct HoldCase {
  const char* label;
  Activity activity;
  std::chrono::milliseconds busy_timeout;  //!< the connection's, for this case
  std::chrono::milliseconds hold;          //!< how long the holder keeps the lock at least
};

void PrintTo(const HoldCase& row, std::ostream* out) { *out << row.label; }

constexpr const char* kHitRequest = "POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}";
constexpr int kHeldHits = 20;
constexpr std::uint32_t kDataRunIterations = 2;

class HeldDatabaseRuns : public ReceiverFixture, public ::testing::WithParamInterface<HoldCase> {
 protected:
  HeldDatabaseRuns() {
    debug_port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Shop",
                                                  std::nullopt, CollectionFormat::Yaml);
    if (!created) throw std::runtime_error(created.error().message);
    collection_id_ = created->id;
    RequestTabState tab = new_request_tab("tab-new", "Saved");
    tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?held=1", debug_port_);
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id_, std::nullopt, tab,
                                            std::nullopt);
    if (!saved) throw std::runtime_error(saved.error().message);
    request_id_ = saved->requests.at(0).id;
  }
  ~HeldDatabaseRuns() override { stop_debug_server(*local_server(engine, kTestServerId)); }
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  //! The first column of the first row as another connection reads it: what was committed.
  long long committed(const std::string& sql) {
    SQLite::Database other(engine.storage.db_path.string(), SQLite::OPEN_READONLY);
    other.exec("PRAGMA busy_timeout = 5000");
    return other.execAndGet(sql).getInt64();
  }
  long long saved_request_rows() {
    return committed("SELECT count(*) FROM history_entries WHERE url LIKE '%fast-ok?held=1%'");
  }

  Result<HttpExecutionResult> send_saved_request() {
    auto saved = find_saved_request(*engine.collections, request_id_);
    if (!saved) return make_error(CoreErrorKind::NotFound, "no saved request");
    return run_sync(*engine.runtime, pipeline::run_request_boxed(engine, {}, saved_request_to_tab(*saved)));
  }

  //! Runs the collection kDataRunIterations times; its `finished` event.
  json run_collection() {
    struct Feed {
      std::mutex mutex;
      std::condition_variable changed;
      std::optional<json> finished;
    };
    auto feed = std::make_shared<Feed>();
    DataRunConfig config;
    config.collection_id = collection_id_;
    config.iterations = kDataRunIterations;
    auto started = start_data_run(engine, config, [feed](std::string text) {
      json event = json::parse(text);
      std::lock_guard lock(feed->mutex);
      if (event["type"] == "finished") feed->finished = std::move(event);
      feed->changed.notify_all();
      return true;
    });
    if (!started) {
      ADD_FAILURE() << started.error().message;
      return nullptr;
    }
    std::unique_lock lock(feed->mutex);
    if (!feed->changed.wait_for(lock, 120s, [&] { return feed->finished.has_value(); })) {
      ADD_FAILURE() << "the data run did not finish";
      return nullptr;
    }
    return *feed->finished;
  }

  FlowDocument flow_sending_the_saved_request() const {
    FlowHttpConfig http;
    http.request_id = request_id_;
    FlowDocument document;
    document.id = "flow-held";
    document.name = "Held";
    document.nodes.push_back(FlowNode{"s", "s", "", 0, 0, FlowNodeConfig{FlowStartSettings{}}});
    document.nodes.push_back(FlowNode{"h", "h", "", 0, 0, FlowNodeConfig{std::move(http)}});
    document.edges = {FlowEdge{"sh", "s", "out", "h"}};
    return document;
  }

  static FlowDocument named_flow(const std::string& name) {
    FlowDocument flow;
    flow.name = name;
    return flow;
  }

  std::uint16_t debug_port_ = 0;
  std::string collection_id_;
  std::string request_id_;
};

TEST_P(HeldDatabaseRuns, EveryAcknowledgedWriteIsStoredAndTheEngineWritesOnAfterTheHold) {
  const HoldCase& row = GetParam();
  ASSERT_GT(row.hold, row.busy_timeout);
  engine.storage.db->set_busy_timeout(row.busy_timeout);
  engine.webhook->store_retry_delay = 50ms;
  const std::uint16_t port = started_port();
  ASSERT_NE(port, 0);
  const long long hits_before = committed("SELECT count(*) FROM webhook_hits");

  // What the activity was told while the database was held.
  std::optional<Result<HttpExecutionResult>> sent;
  json finished;
  std::optional<flow_test::FinishedFlowRun> flow_run;
  std::optional<Result<FlowDocument>> flow_saved;
  int hits_answered = 0;
  std::future<void> activity;
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    const auto held_at = std::chrono::steady_clock::now();
    activity = std::async(std::launch::async, [&] {
      switch (row.activity) {
        case Activity::SavedSend: sent = send_saved_request(); break;
        case Activity::DataRun: finished = run_collection(); break;
        case Activity::FlowWithSavedRequest: flow_run = flow_test::run_flow_to_end(engine, flow_sending_the_saved_request()); break;
        case Activity::FlowSave: flow_saved = save_flow(engine, named_flow("during the hold")); break;
        case Activity::WebhookHits:
          for (int i = 0; i < kHeldHits; ++i) {
            const auto answer = exchange(port, kHitRequest);
            if (answer && answer->status == 200) ++hits_answered;
          }
          break;
      }
    });
    // The holder keeps the file for the case's length, whatever the activity does meanwhile.
    ASSERT_TRUE(poll_until([&] { return std::chrono::steady_clock::now() - held_at >= row.hold; },
                           row.hold + 10s, 10ms));
    EXPECT_EQ(committed("SELECT count(*) FROM webhook_hits"), hits_before);
    holder.release();
  }
  ASSERT_EQ(activity.wait_for(120s), std::future_status::ready);
  activity.get();
  // A send's rows that met the hold wait for the database, and are written once it is free.
  const auto& waiting = *engine.storage.history_upkeep->waiting_writes;
  EXPECT_TRUE(poll_until([&] { return waiting.count() == 0; }, 15s, 10ms)) << waiting.count() << " still waiting";

  // Every write the activity was told of is in the file.
  switch (row.activity) {
    case Activity::SavedSend:
      ASSERT_TRUE(sent && *sent) << (sent ? sent->error().message : "no answer");
      EXPECT_EQ((*sent)->status_code, 200);
      EXPECT_NE(std::find((*sent)->warnings.begin(), (*sent)->warnings.end(),
                          "The history entry and the latest response are waiting for the database, which another "
                          "program holds; they are written when the database is free"),
                (*sent)->warnings.end());
      EXPECT_EQ(saved_request_rows(), 1);
      EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM chain_responses WHERE request_id = '{}'", request_id_)), 1);
      break;
    case Activity::DataRun: {
      ASSERT_TRUE(finished.is_object());
      EXPECT_EQ(finished["summary"]["status"], "completed");
      // Stored at once, or (the run ended in the hold) said to wait and stored since.
      if (finished.contains("record_error")) {
        EXPECT_EQ(finished["record_error"], kDataRunRecordWaits);
      }
      const std::string run_id = finished["run_id"];
      EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM collection_runs WHERE id = '{}'", run_id)), 1);
      EXPECT_EQ(saved_request_rows(), kDataRunIterations);
      break;
    }
    case Activity::FlowWithSavedRequest:
      ASSERT_TRUE(flow_run.has_value());
      EXPECT_EQ(flow_run->summary.status, FlowRunStatus::Success) << flow_run->summary.error.value_or("");
      EXPECT_EQ(saved_request_rows(), 1);
      EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM chain_responses WHERE request_id = '{}'", request_id_)), 1);
      break;
    case Activity::FlowSave:
      ASSERT_TRUE(flow_saved.has_value());
      if (*flow_saved) {
        EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM flows WHERE id = '{}'", (*flow_saved)->id)), 1);
      } else {
        // Refused once the busy timeout passed: a storage error, nothing stored.
        EXPECT_EQ(flow_saved->error(), (CoreError{CoreErrorKind::StorageError, "database is locked"}));
        EXPECT_EQ(committed("SELECT count(*) FROM flows WHERE name = 'during the hold'"), 0);
      }
      break;
    case Activity::WebhookHits:
      EXPECT_EQ(hits_answered, kHeldHits);
      EXPECT_TRUE(poll_until(
          [&] { return committed("SELECT count(*) FROM webhook_hits") == hits_before + hits_answered; }, 30s, 20ms))
          << committed("SELECT count(*) FROM webhook_hits") - hits_before << " of " << hits_answered << " stored";
      break;
  }

  // Every store writes again.
  ASSERT_TRUE(lock_db(engine.storage).has_value());
  auto listed = list_flows(engine.storage);
  ASSERT_TRUE(listed) << listed.error().message;
  auto searched = search_history(engine.storage, "fast-ok", 10);
  ASSERT_TRUE(searched) << searched.error().message;
  auto saved = save_flow(engine, named_flow("after the hold"));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM flows WHERE id = '{}'", saved->id)), 1);
  const long long hits_after_hold = committed("SELECT count(*) FROM webhook_hits");
  const auto after = exchange(port, kHitRequest);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 200);
  EXPECT_TRUE(poll_until([&] { return committed("SELECT count(*) FROM webhook_hits") == hits_after_hold + 1; }));
  const long long rows_before_send = saved_request_rows();
  auto again = send_saved_request();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->warnings.empty());
  EXPECT_EQ(saved_request_rows(), rows_before_send + 1);
  EXPECT_EQ(waiting.count(), 0u);
}

// A data run during a hold goes on sending its rows (each send answers after its rows'
// first try, and their rows wait), its cancel answers at once, and its record is stored
// once after the release: `finished` says it was, or that it waited.
TEST_F(HeldDatabaseRuns, ADataRunGoesOnDuringAHoldAndItsCancelAnswersAtOnce) {
  engine.storage.db->set_busy_timeout(500ms);
  struct Feed {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t rows = 0;
    std::optional<json> finished;
  };
  auto feed = std::make_shared<Feed>();
  DataRunConfig config;
  config.collection_id = collection_id_;
  config.iterations = 1000;
  std::string run_id;
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    auto started = start_data_run(engine, config, [feed](std::string text) {
      json event = json::parse(text);
      std::lock_guard lock(feed->mutex);
      if (event["type"] == "rows") feed->rows += static_cast<std::uint32_t>(event["rows"].size());
      if (event["type"] == "finished") feed->finished = std::move(event);
      feed->changed.notify_all();
      return true;
    });
    ASSERT_TRUE(started) << started.error().message;
    run_id = *started;
    {
      std::unique_lock lock(feed->mutex);
      EXPECT_TRUE(feed->changed.wait_for(lock, 30s, [&] { return feed->rows >= 5; })) << feed->rows << " rows";
    }
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine.data_runs->running.cancel(run_id));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    holder.release();
  }
  std::unique_lock lock(feed->mutex);
  ASSERT_TRUE(feed->changed.wait_for(lock, 60s, [&] { return feed->finished.has_value(); }));
  const json& finished = *feed->finished;
  EXPECT_EQ(finished["summary"]["status"], "cancelled");
  if (finished.contains("record_error")) {
    EXPECT_EQ(finished["record_error"], kDataRunRecordWaits) << finished.dump();
  }
  const auto& waiting = *engine.storage.history_upkeep->waiting_writes;
  EXPECT_TRUE(poll_until([&] { return waiting.count() == 0; }, 15s, 10ms)) << waiting.count();
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM collection_runs WHERE id = '{}'", run_id)), 1);
  EXPECT_GE(saved_request_rows(), 5);
}

const HoldCase kHoldCases[] = {
    // Past one busy timeout, inside two (7 s against 5 s, scaled down ten times).
    {"SavedSendPastOneTimeout", Activity::SavedSend, 500ms, 700ms},
    {"DataRunPastOneTimeout", Activity::DataRun, 500ms, 700ms},
    {"FlowNodePastOneTimeout", Activity::FlowWithSavedRequest, 500ms, 700ms},
    {"FlowSavePastOneTimeout", Activity::FlowSave, 500ms, 700ms},
    {"WebhookHitsPastOneTimeout", Activity::WebhookHits, 500ms, 700ms},
    // Past two busy timeouts (12 s against 5 s, scaled down ten times).
    {"SavedSendPastTwoTimeouts", Activity::SavedSend, 500ms, 1200ms},
    {"DataRunPastTwoTimeouts", Activity::DataRun, 500ms, 1200ms},
    {"FlowNodePastTwoTimeouts", Activity::FlowWithSavedRequest, 500ms, 1200ms},
    {"FlowSavePastTwoTimeouts", Activity::FlowSave, 500ms, 1200ms},
    {"WebhookHitsPastTwoTimeouts", Activity::WebhookHits, 500ms, 1200ms},
    // The same against the shipped busy timeout.
    {"SavedSendTwelveSecondsAgainstTheShippedTimeout", Activity::SavedSend, kDatabaseBusyTimeout, 12000ms},
};

INSTANTIATE_TEST_SUITE_P(Holds, HeldDatabaseRuns, ::testing::ValuesIn(kHoldCases),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvanite::testing
