// A pre-request script sets a global while another process holds the database (BEGIN
// EXCLUSIVE from python3's sqlite3). The save is tried as every held write is, each try on
// the blocking pool: the send's lane runs other work between tries (the other sends of the
// page), and the send answers within one busy timeout, its phase naming the refused save.
// A script that sets globals, collection and environment variables waits once for all
// three, and for its rows too: the send answers within one busy timeout, every refused
// scope named in its phase; once the holder lets go, a send of the same script saves all.

#include <chrono>
#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/demo_servers/test_server/test_server.h"
#include "core/pipeline/chain_run.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/storage/database_holder.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

//! The connection's busy timeout here: the shipped 5 s, shortened.
constexpr auto kBusyTimeout = 1500ms;
//! How long a job posted to the send's lane may wait for it: well under one busy timeout.
constexpr auto kLaneAnswers = 500ms;

class HeldDatabaseScriptSave : public testing::EngineFixture {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }
};

TEST_F(HeldDatabaseScriptSave, TheSendsLaneRunsOtherWorkWhileTheScriptsSaveWaits) {
  engine.storage.db->set_busy_timeout(kBusyTimeout);
  const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  RequestTabState tab = new_request_tab("tab-held-script", "Held script");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?script=held", port);
  tab.pre_request_script = "pm.globals.set('held', 'yes');";
  asio::io_context& lane = engine.runtime->send_lane();
  std::future<Result<HttpExecutionResult>> sent;
  {
    testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    const auto began = Clock::now();
    sent = asio::co_spawn(lane, run_chained_request(engine, default_exec_scope(), tab, {}), asio::use_future);
    // Jobs posted to the lane while the send runs, its script's save included, each run soon.
    int probes = 0;
    while (sent.wait_for(50ms) != std::future_status::ready) {
      ASSERT_LT(Clock::now() - began, 30s) << "the send did not answer";
      const auto posted = Clock::now();
      auto probe = asio::post(lane, asio::use_future);
      ASSERT_EQ(probe.wait_for(10s), std::future_status::ready);
      EXPECT_LT(Clock::now() - posted, kLaneAnswers) << "the lane waited for the script's save";
      ++probes;
    }
    EXPECT_GT(probes, 0);
    EXPECT_LT(Clock::now() - began, 2 * kBusyTimeout + 1500ms);
  }
  auto result = sent.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_code, 200);
  ASSERT_TRUE(result->scripts.has_value());
  ASSERT_FALSE(result->scripts->phases.empty());
  const auto& error = result->scripts->phases.front().error;
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("Could not save globals: "), std::string::npos) << *error;
  EXPECT_NE(error->find("database is locked: another program holds the database"), std::string::npos) << *error;
}

TEST_F(HeldDatabaseScriptSave, ThreeScopesInAHoldWaitOneBusyTimeoutAndEachRefusalIsReported) {
  engine.storage.db->set_busy_timeout(kBusyTimeout);
  const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  ASSERT_TRUE(save_environment(engine.storage, kDefaultWorkspaceId, "env-held", "Held", true,
                               {{"v1", "host", "a", "a", false, true, ""}}, std::nullopt));
  const auto root = dir.path() / "collections" / "col-held";
  testing::write_file(root / "collection.yaml", "id: col-held\nname: Held\n");
  ASSERT_TRUE(
      register_collection(*engine.collections, "col-held", "ws-default", "Held", root, CollectionFormat::Yaml));
  RequestTabState tab = new_request_tab("tab-three-scopes", "Three scopes");
  tab.collection_id = "col-held";
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?script=three", port);
  tab.pre_request_script =
      "pm.globals.set('g', 'one'); pm.collectionVariables.set('c', 'two'); pm.environment.set('e', 'three');";
  const std::string held = "Storage error: database is locked: another program holds the database";
  {
    testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    const auto began = Clock::now();
    auto sent = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    // One wait for the three saves and the send's rows: not one per scope, nor another
    // for the rows.
    EXPECT_LT(Clock::now() - began, kBusyTimeout + 1500ms);
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(sent->status_code, 200);
    ASSERT_TRUE(sent->scripts.has_value());
    ASSERT_EQ(sent->scripts->phases.size(), 1u);
    EXPECT_EQ(sent->scripts->phases[0].error,
              "Could not save globals: " + held + "\nCould not save collection variables: " + held +
                  "\nCould not save environment \"Held\": " + held);
    EXPECT_FALSE(sent->scripts->environment_changed);
    std::vector<std::string> scopes;
    for (const auto& change : sent->scripts->variable_changes) scopes.push_back(change.scope + ":" + change.key);
    EXPECT_EQ(scopes, (std::vector<std::string>{"globals:g", "collection:c", "environment:e"}));
    EXPECT_FALSE(sent->warnings.empty()) << "the send's rows wait for the database";
  }
  auto sent = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(sent->scripts.has_value());
  EXPECT_EQ(sent->scripts->phases.at(0).error, std::nullopt);
  EXPECT_TRUE(sent->scripts->environment_changed);
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'scripting.globals'"), R"({"g":"one"})");
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'scripting.collection_vars.col-held'"),
            R"({"c":"two"})");
  EXPECT_NE(query_text("SELECT variables_json FROM environments WHERE id = 'env-held'").find(R"("three")"),
            std::string::npos);
}

}  // namespace
}  // namespace corvanite
