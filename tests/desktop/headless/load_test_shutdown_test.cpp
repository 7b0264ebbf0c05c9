// `corvanite --serve` ended by SIGTERM while a load test sends to the built-in test server:
// the test is stopped while that server still answers, so it is stored as cancelled with
// no request failed by the shutdown, and the process exits by itself. The process is the
// built binary, driven as the browser drives it. How long the exit took is recorded as the
// test's `exit_after_sigterm_ms` property.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "tests/desktop/headless/serve_process.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::BridgeClient;
using testing::RunningBridge;
using testing::ServeProcess;

//! Requests answered by the newest tick of the run's channel so far (0 before the first).
std::uint64_t answered_so_far(const std::vector<json>& frames) {
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    if (!frame->is_object() || !frame->contains("message")) continue;
    const json& event = (*frame)["message"];
    if (event.value("type", "") == "tick") return event["totals"].value("ok", std::uint64_t{0});
  }
  return 0;
}

//! A long load test of a few users against the built-in test server, each request held
//! there a while (so that some are in flight whenever the signal comes); returns the run's
//! id once the run has had `answered` requests answered.
asio::awaitable<std::string> start_long_load_test(BridgeClient& bridge, int channel, std::uint64_t answered,
                                                  Clock::time_point deadline) {
  co_await bridge.open(deadline);
  // The arguments are named before each co_await (g++ 12 cannot take a braced list there).
  json tab = json::object();
  tab["id"] = "tab-held";
  tab["name"] = "Held";
  tab["method"] = "GET";
  tab["url"] = "corvanite://debug/fast-ok?delay_ms=100";
  tab["auth"] = json{{"type", "none"}};
  json config = json::object();
  config["target"] = json{{"kind", "request"}, {"tab", std::move(tab)}};
  config["profile"] = json{{"kind", "fixed"}, {"vus", 4}, {"duration_ms", 120'000}};
  json start = json::object();
  start["config"] = std::move(config);
  start["onEvent"] = BridgeClient::channel_arg(channel);
  const json run_id = co_await bridge.call("loadtest_start", std::move(start));
  // The ticks arrive while a call is awaited; the run's status is asked for until they
  // show enough answers.
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (answered_so_far(bridge.frames_of(channel)) < answered) {
    if (Clock::now() >= deadline) throw std::runtime_error("the load test answered too few requests in time");
    const json running = co_await bridge.call("loadtest_running");
    if (running != run_id) throw std::runtime_error("the load test is no longer running: " + running.dump());
    pause.expires_after(20ms);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return run_id.get<std::string>();
}

TEST(LoadTestShutdown, SigtermStopsARunningLoadTestBeforeItsServerAndStoresItCancelled) {
  testing::TempDir data;
  ServeProcess process(data.path());
  const auto address = process.announced_address();
  ASSERT_TRUE(address);

  RunningBridge running(*address);
  asio::io_context& io = running.io;
  BridgeClient& bridge = running.bridge;

  const int channel = bridge.channel();
  bridge.keep_frames_of(channel);
  auto started = asio::co_spawn(io, start_long_load_test(bridge, channel, 20, Clock::now() + 30s), asio::use_future);
  ASSERT_EQ(started.wait_for(40s), std::future_status::ready);
  std::string run_id;
  ASSERT_NO_THROW(run_id = started.get()) << process.output();
  // The page reads on until the host ends the connection.
  auto closed = asio::co_spawn(io, bridge.read_until_closed(), asio::use_future);

  const ServeProcess::SignalledExit exit = process.signal_and_wait(SIGTERM);
  ::testing::Test::RecordProperty("exit_after_sigterm_ms",
                                  static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(exit.took).count()));
  EXPECT_TRUE(exit.clean()) << exit.describe() << "\noutput:\n" << process.output();
  // Generous: only a shutdown that hangs on the run or its server gets near it.
  EXPECT_LT(exit.took, 10s) << exit.describe();
  ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
  closed.get();

  SQLite::Database db((data.path() / "corvanite.db").string(), SQLite::OPEN_READONLY);
  SQLite::Statement stored(db, "SELECT status, report_json FROM load_test_runs WHERE id = ?1");
  stored.bind(1, run_id);
  ASSERT_TRUE(stored.executeStep()) << "the run was not stored; output:\n" << process.output();
  const std::string report_text = stored.getColumn(1).getString();
  EXPECT_EQ(stored.getColumn(0).getString(), "cancelled") << report_text;
  const json report = json::parse(report_text);
  EXPECT_EQ(report.value("status", ""), "cancelled");
  // The requests in flight were dropped with the run, not failed by a server stopped under
  // them, and none was sent after it: every request counted was answered, and accepted.
  const json& totals = report["totals"];
  EXPECT_GE(totals.value("requests", std::uint64_t{0}), 20u) << totals.dump();
  EXPECT_EQ(totals.value("errors", std::uint64_t{1}), 0u) << totals["errors_by_kind"].dump();
  EXPECT_EQ(totals.value("failed", std::uint64_t{1}), 0u) << totals["statuses"].dump();
  EXPECT_EQ(totals["errors_by_kind"], json::array());
  std::printf("exit after SIGTERM with a load test running: %s; requests %llu, errors %llu, failed %llu\n",
              exit.describe().c_str(), static_cast<unsigned long long>(totals.value("requests", std::uint64_t{0})),
              static_cast<unsigned long long>(totals.value("errors", std::uint64_t{0})),
              static_cast<unsigned long long>(totals.value("failed", std::uint64_t{0})));
}

}  // namespace
}  // namespace corvanite::desktop
