// A pre-request script sets a global while another process holds the database (BEGIN
// EXCLUSIVE from python3's sqlite3). The save is tried as every held write is, each try on
// the blocking pool: the send's lane runs other work between tries (the other sends of the
// page), and the send answers within one busy timeout, its phase naming the refused save.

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
#include "core/storage/settings.h"
#include "tests/core/storage/database_holder.h"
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
  EXPECT_NE(error->find("database is locked"), std::string::npos) << *error;
}

}  // namespace
}  // namespace corvanite
