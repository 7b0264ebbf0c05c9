// The engine stops (as on SIGTERM) while another process holds the database and writes
// wait for it: acknowledged webhook hits and sends' rows. The stop is prompt, however long
// the busy timeout, and what waited is kept in a file of its own in the data folder, which
// the next start writes into the database before it serves, then removes.

#include <sqlite3.h>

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
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_writes.h"
#include "tests/core/storage/database_holder.h"
#include "tests/core/webhook/receiver_fixture.h"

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

}  // namespace
}  // namespace corvanite::testing
