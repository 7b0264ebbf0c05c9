// The engine stops (as on SIGTERM) while another process holds the database and writes
// wait for it: acknowledged webhook hits and sends' rows. The stop is prompt, however long
// the busy timeout, and what waited is kept in a file of its own in the data folder, which
// the next start writes into the database before it serves, then removes.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_writes.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/storage/database_holder.h"
#include "tests/core/webhook/receiver_fixture.h"
#include "tests/support/data_folder_scan.h"
#include "tests/support/poll_until.h"
#include "tests/support/secret_environment.h"
#include "tests/support/written_secrets.h"

namespace corvanite::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kKeptHitRequest = "POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 9\r\n\r\n{\"n\":\"x\"}";

class HeldDatabaseShutdown : public ReceiverFixture {
 protected:
  //! The first column of the first row as another connection reads it: what was committed.
  long long committed(const std::string& sql) {
    SQLite::Database other(engine.storage.db_path.string(), SQLite::OPEN_READONLY);
    other.exec("PRAGMA busy_timeout = 5000");
    return other.execAndGet(sql).getInt64();
  }
};

TEST_F(HeldDatabaseShutdown, AStopDuringAHoldIsPromptAndTheNextStartWritesWhatWaited) {
  ASSERT_EQ(engine.storage.db->busy_timeout(), kDatabaseBusyTimeout);
  const std::uint16_t debug_port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::uint16_t port = started_port();
  ASSERT_NE(port, 0);
  const long long hits_before = committed("SELECT count(*) FROM webhook_hits");
  const std::filesystem::path kept_file = engine.data_dir / kKeptWritesFileName;
  constexpr int kHits = 30;
  constexpr int kSends = 3;
  Clock::duration stopping{};
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    int answered = 0;
    for (int i = 0; i < kHits; ++i) {
      const auto answer = exchange(port, kKeptHitRequest);
      if (answer && answer->status == 200) ++answered;
    }
    ASSERT_EQ(answered, kHits);
    for (int i = 0; i < kSends; ++i) {
      RequestTabState tab = new_request_tab(fmt::format("tab-stop-{}", i), "Stop");
      tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?stopped={}", debug_port, i);
      auto sent = run_sync(*engine.runtime, pipeline::run_request_boxed(engine, {}, tab));
      ASSERT_TRUE(sent) << sent.error().message;
      EXPECT_EQ(sent->warnings.size(), 1u);
    }
    EXPECT_EQ(engine.storage.history_upkeep->waiting_writes->count(), static_cast<std::uint64_t>(kSends));
    // A try of the hits may be waiting out the busy timeout right now: the stop ends it.
    const auto began = Clock::now();
    engine.runtime->shutdown();
    stopping = Clock::now() - began;
    EXPECT_LT(stopping, 3s);
    EXPECT_TRUE(std::filesystem::exists(kept_file));
    holder.release();
  }
  EXPECT_EQ(committed("SELECT count(*) FROM webhook_hits"), hits_before);
  EXPECT_EQ(committed("SELECT count(*) FROM history_entries WHERE url LIKE '%fast-ok?stopped=%'"), 0);

  // The next start, on the same data folder.
  const std::filesystem::path data_dir = engine.data_dir;
  engine = CoreEngine{};
  auto started = new_core_engine({.data_dir = data_dir, .credential_store = keychain, .runtime = {},
                                  .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                  .proxy_port = 0, .first_mock_port = 0});
  ASSERT_TRUE(started) << started.error().message;
  engine = std::move(*started);
  EXPECT_FALSE(std::filesystem::exists(kept_file));
  EXPECT_EQ(committed("SELECT count(*) FROM webhook_hits"), hits_before + kHits);
  EXPECT_EQ(committed("SELECT count(*) FROM webhook_hits WHERE CAST(body AS TEXT) = '{\"n\":\"x\"}'"), kHits);
  EXPECT_EQ(committed("SELECT count(*) FROM history_entries WHERE url LIKE '%fast-ok?stopped=%'"), kSends);
  // In the order of the sends.
  EXPECT_EQ(committed("SELECT count(*) FROM (SELECT rowid AS r, url AS u FROM history_entries WHERE url LIKE "
                      "'%stopped=%') a JOIN (SELECT rowid AS r, url AS u FROM history_entries WHERE url LIKE "
                      "'%stopped=%') b ON a.r < b.r AND a.u > b.u"),
            0);
}

// What a stop in a hold keeps aside of a send (its history row and the latest response of
// its saved request, in the kept writes' file) holds no form of a secret its script wrote:
// not in the file, not in the rows the next start writes from it.
TEST_F(HeldDatabaseShutdown, TheKeptWritesOfAStopInAHoldHoldNoFormOfASecret) {
  ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  const WrittenSecret a = base64_secret();
  const WrittenSecret b = quoted_secret();
  ASSERT_TRUE(activate_secret_environment(engine.storage, {{a.variable, a.value}, {b.variable, b.value}}));
  LoopbackServer echo(ServerMode::Echo);
  auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Kept",
                                                std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(created) << created.error().message;
  RequestTabState tab = new_request_tab("tab-kept", "Kept");
  tab.url = fmt::format("http://127.0.0.1:{}/kept", echo.port());
  tab.body_mode = BodyMode::Raw;
  tab.pre_request_script = fmt::format(
      "const a = pm.environment.get('{}'); const b = pm.environment.get('{}');\n"
      "pm.request.url = pm.request.url + '?a=' + encodeURIComponent(a);\n"
      "pm.request.headers.add({{key: 'X-B', value: encodeURIComponent(b).replace(/%[0-9A-F]{{2}}/g, m => m.toLowerCase())}});\n"
      "pm.request.body.raw = JSON.stringify({{client_secret: b}});",
      a.variable, b.variable);
  auto saved = save_request_in_collection(engine.storage, *engine.collections, created->id, std::nullopt, tab,
                                          std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(saved->requests.size(), 1u);
  tab.id = saved->requests[0].id;
  const std::filesystem::path data_dir = engine.data_dir;
  const std::vector<std::string> forms = every_form({a, b});
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    auto sent = run_sync(*engine.runtime, pipeline::run_request_boxed(engine, {}, tab));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(sent->warnings.size(), 1u);
    ASSERT_TRUE(echo.wait_for_requests(1));
    EXPECT_NE(echo.requests()[0].find("GET /kept?a=" + a.forms[1] + " HTTP/1.1"), std::string::npos)
        << echo.requests()[0];
    engine.runtime->shutdown();
    ASSERT_TRUE(std::filesystem::exists(data_dir / kKeptWritesFileName));
    EXPECT_NE(read_file_bytes(data_dir / kKeptWritesFileName).find("/kept?a=********"), std::string::npos);
    EXPECT_TRUE(data_folder_holds_none(data_dir, forms));
    holder.release();
  }
  engine = CoreEngine{};
  auto restarted = new_core_engine({.data_dir = data_dir, .credential_store = keychain, .runtime = {},
                                    .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                    .proxy_port = 0, .first_mock_port = 0});
  ASSERT_TRUE(restarted) << restarted.error().message;
  engine = std::move(*restarted);
  EXPECT_FALSE(std::filesystem::exists(data_dir / kKeptWritesFileName));
  EXPECT_EQ(committed("SELECT count(*) FROM history_entries WHERE url LIKE '%/kept?a=********'"), 1);
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM chain_responses WHERE request_id = '{}'", tab.id)), 1);
  EXPECT_TRUE(data_folder_holds_none(data_dir, forms));
}

// A data run that the engine stops during a hold, before its first row is recorded or
// after some (the rows it waits for before the stop): its record and the rows its sends
// recorded are kept aside with the other writes, and the next start writes them.
class HeldDatabaseDataRunStop : public HeldDatabaseShutdown, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(HeldDatabaseDataRunStop, ADataRunStoppedInAHoldKeepsItsRecordAndItsRows) {
  const std::uint32_t rows_before_the_stop = GetParam();
  const std::uint16_t debug_port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Shop",
                                                std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(created) << created.error().message;
  RequestTabState tab = new_request_tab("tab-run", "Run");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?run=stopped", debug_port);
  ASSERT_TRUE(save_request_in_collection(engine.storage, *engine.collections, created->id, std::nullopt, tab,
                                         std::nullopt));
  engine.storage.db->set_busy_timeout(300ms);
  const std::filesystem::path data_dir = engine.data_dir;
  std::string run_id;
  std::atomic<std::uint32_t> rows{0};
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    DataRunConfig config;
    config.collection_id = created->id;
    config.iterations = 1000;
    auto started = start_data_run(engine, config, [&rows](std::string text) {
      const nlohmann::json event = nlohmann::json::parse(text);
      if (event["type"] == "rows") rows += static_cast<std::uint32_t>(event["rows"].size());
      return true;
    });
    ASSERT_TRUE(started) << started.error().message;
    run_id = *started;
    EXPECT_TRUE(poll_until([&] { return rows.load() >= rows_before_the_stop; }, 30s)) << rows.load() << " rows";
    const auto began = Clock::now();
    engine.runtime->shutdown();
    EXPECT_LT(Clock::now() - began, 8s);
    holder.release();
  }
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM collection_runs WHERE id = '{}'", run_id)), 0);
  engine = CoreEngine{};
  auto restarted = new_core_engine({.data_dir = data_dir, .credential_store = keychain, .runtime = {},
                                    .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                    .proxy_port = 0, .first_mock_port = 0});
  ASSERT_TRUE(restarted) << restarted.error().message;
  engine = std::move(*restarted);
  EXPECT_FALSE(std::filesystem::exists(data_dir / kKeptWritesFileName));
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM collection_runs WHERE id = '{}'", run_id)), 1);
  EXPECT_GE(committed("SELECT count(*) FROM history_entries WHERE url LIKE '%fast-ok?run=stopped%'"),
            rows_before_the_stop);
}

INSTANTIATE_TEST_SUITE_P(RowsBeforeTheStop, HeldDatabaseDataRunStop, ::testing::Values(0u, 2u));

}  // namespace
}  // namespace corvanite::testing
