// The engine stops (as on SIGTERM) while another process holds the database and writes
// wait for it: acknowledged webhook hits and sends' rows. The stop is prompt, however long
// the busy timeout, and what waited is kept in a file of its own in the data folder, which
// the next start writes into the database before it serves, then removes.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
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
#include "core/storage/history.h"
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
  ASSERT_TRUE(start_again());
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

// What waits at a stop is kept whatever its size: a saved request's 41 MiB answer (its
// history row and its latest response) and 100 hits of 1 MiB, all answered during the
// hold. Their bodies wait in their body files, so the file of writes kept aside holds only
// their rows' texts, and the next start stores each once.
TEST_F(HeldDatabaseShutdown, ALargeAnswerAndLargeHitsWaitingAtAStopAreEachStoredOnceAfterTheNextStart) {
  const std::uint16_t debug_port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::uint16_t port = started_port();
  ASSERT_NE(port, 0);
  auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Big",
                                                std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(created) << created.error().message;
  RequestTabState tab = new_request_tab("tab-big", "Big");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/huge-json?size_mb=41", debug_port);
  auto saved = save_request_in_collection(engine.storage, *engine.collections, created->id, std::nullopt, tab,
                                          std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string request_id = saved->requests.at(0).id;
  engine.storage.db->set_busy_timeout(300ms);
  engine.webhook->store_retry_delay = 50ms;
  constexpr int kHits = 100;
  constexpr std::size_t kHitBytes = std::size_t{1} << 20;
  const std::filesystem::path kept_file = engine.data_dir / kKeptWritesFileName;
  const std::filesystem::path data_dir = engine.data_dir;
  std::uint64_t answer_bytes = 0;
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    auto found = find_saved_request(*engine.collections, request_id);
    ASSERT_TRUE(found);
    auto sent = run_sync(*engine.runtime, pipeline::run_request_boxed(engine, {}, saved_request_to_tab(*found)));
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_TRUE(sent->body);
    answer_bytes = sent->body->size();
    EXPECT_GE(answer_bytes, std::uint64_t{40} << 20);
    EXPECT_NE(std::find(sent->warnings.begin(), sent->warnings.end(),
                        "The history entry and the latest response are waiting for the database, which another "
                        "program holds; they are written when the database is free"),
              sent->warnings.end());
    int answered = 0;
    for (int i = 0; i < kHits; ++i) {
      std::string body = fmt::format("{{\"hit\":{:3},\"pad\":\"", i);
      body.resize(kHitBytes - 2, 'p');
      body += "\"}";
      const auto answer = exchange(port, fmt::format("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Type: "
                                                     "application/json\r\nContent-Length: {}\r\n\r\n{}",
                                                     body.size(), body));
      if (answer && answer->status == 200) ++answered;
    }
    ASSERT_EQ(answered, kHits);
    engine.runtime->shutdown();
    ASSERT_TRUE(std::filesystem::exists(kept_file));
    // The rows' texts only: the bodies are in their files.
    EXPECT_LT(std::filesystem::file_size(kept_file), std::uintmax_t{1} << 20);
    holder.release();
  }
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM chain_responses WHERE request_id = '{}'", request_id)), 0);
  ASSERT_TRUE(start_again());
  EXPECT_FALSE(std::filesystem::exists(kept_file));
  EXPECT_EQ(committed("SELECT count(*) FROM history_entries WHERE url LIKE '%huge-json?size_mb=41%'"), 1);
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM chain_responses WHERE request_id = '{}'", request_id)), 1);
  // Past the latest response's 16 MiB it is kept as dropped, as it would have been at once.
  EXPECT_EQ(committed(fmt::format("SELECT body_dropped FROM chain_responses WHERE request_id = '{}'", request_id)), 1);
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM webhook_hits WHERE length(body) = {}", kHitBytes)), kHits);
  EXPECT_EQ(committed(fmt::format("SELECT count(DISTINCT substr(body, 1, 12)) FROM webhook_hits WHERE length(body) = {}",
                                  kHitBytes)),
            kHits);
  // The history row reads back whole from its body file.
  auto listed = search_history(engine.storage, "", 5);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_FALSE(listed->entries.empty());
  auto loaded = load_history_entry_body(engine.storage, listed->entries.front().id);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->body.size(), answer_bytes);
  // The hits' body files go once their hits are stored; the answer's stays, its row names it.
  EXPECT_TRUE(poll_until(
      [&] {
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(engine.storage.responses_dir)) {
          if (entry.path().extension() == ".bin") ++files;
        }
        return files == 1;
      },
      20s));
}

// Each write takes its room in the file of writes kept aside when it is acknowledged: once
// the waiting writes take all of it, the next send is told at once that its rows were not
// written, and the next hit is answered 503, never told it waits and then dropped at the
// stop. What was told it waits is stored after the next start, every one.
TEST_F(HeldDatabaseShutdown, ASendOrAHitPastWhatAStopCanKeepIsToldAtOnce) {
  const std::uint16_t debug_port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::uint16_t port = started_port();
  ASSERT_NE(port, 0);
  engine.storage.db->set_busy_timeout(200ms);
  const std::filesystem::path data_dir = engine.data_dir;
  // A small file, so that a few writes fill it.
  const auto small = KeptWritesFile::make(data_dir / kKeptWritesFileName, 8 * 1024);
  engine.storage.history_upkeep->kept_writes = small;
  engine.webhook->kept_writes = small;
  int waited = 0;
  std::optional<HttpExecutionResult> refused;
  {
    DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    for (int i = 0; i < 200 && !refused; ++i) {
      RequestTabState tab = new_request_tab(fmt::format("tab-room-{}", i), "Room");
      tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?room={}", debug_port, i);
      auto sent = run_sync(*engine.runtime, pipeline::run_request_boxed(engine, {}, tab));
      ASSERT_TRUE(sent) << sent.error().message;
      ASSERT_EQ(sent->warnings.size(), 1u);
      if (sent->warnings[0].find("is waiting for the database") != std::string::npos) {
        ++waited;
      } else {
        refused = std::move(*sent);
      }
    }
    ASSERT_TRUE(refused.has_value()) << "the file never filled";
    EXPECT_GT(waited, 0);
    EXPECT_EQ(refused->warnings[0],
              "The history entry was not written: the database, which another program holds, has as many writes "
              "waiting for it as can be kept");
    EXPECT_EQ(engine.storage.history_upkeep->waiting_writes->count(), static_cast<std::uint64_t>(waited));
    const auto answer = exchange(port, kKeptHitRequest);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 503);
    EXPECT_NE(answer->body.find("as many writes wait for the database as can be kept"), std::string::npos)
        << answer->body;
    engine.runtime->shutdown();
    holder.release();
  }
  ASSERT_TRUE(start_again());
  EXPECT_EQ(committed("SELECT count(*) FROM history_entries WHERE url LIKE '%fast-ok?room=%'"), waited);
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
  ASSERT_TRUE(start_again());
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
  ASSERT_TRUE(start_again());
  EXPECT_FALSE(std::filesystem::exists(data_dir / kKeptWritesFileName));
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM collection_runs WHERE id = '{}'", run_id)), 1);
  EXPECT_GE(committed("SELECT count(*) FROM history_entries WHERE url LIKE '%fast-ok?run=stopped%'"),
            rows_before_the_stop);
}

INSTANTIATE_TEST_SUITE_P(RowsBeforeTheStop, HeldDatabaseDataRunStop, ::testing::Values(0u, 2u));

}  // namespace
}  // namespace corvanite::testing
