// `corvanite --serve` ended by SIGTERM while a data run has a send in flight (an event
// stream that never ends, with the whole-request time limit far away): the run is stopped,
// not waited out, and stored as cancelled before the process exits by itself. The process is the built binary, driven as the browser drives it. How long the
// exit took is recorded as the test's `exit_after_sigterm_ms` property.

#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/models/request_tab.h"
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

//! The data run's events as they came: each channel frame carries one as its `message`.
std::vector<json> run_events(const std::vector<json>& frames) {
  std::vector<json> events;
  for (const json& frame : frames) {
    if (frame.is_object() && frame.contains("message")) events.push_back(frame["message"]);
  }
  return events;
}

std::string event_types(const std::vector<json>& events) {
  std::string types;
  for (const json& event : events) types += " " + event.value("type", std::string("?"));
  return types;
}

//! A collection with one request, to an event stream that never ends, and a long run of
//! it started; returns once the run has announced its start.
asio::awaitable<void> start_endless_run(BridgeClient& bridge, int channel, Clock::time_point deadline) {
  co_await bridge.open(deadline);
  // The arguments are named before each co_await (g++ 12 cannot take a braced list there).
  json create = json::object();
  create["name"] = "Runs";
  create["directoryPath"] = nullptr;
  create["format"] = "yaml";
  const json collection = co_await bridge.call("create_collection", std::move(create));
  const std::string collection_id = collection["id"].get<std::string>();
  RequestTabState tab = new_request_tab("req-endless", "Endless");
  tab.url = "corvanite://debug/sse?interval_ms=100&count=0";
  tab.network.timeout_ms = 120'000;
  json save = json::object();
  save["collectionId"] = collection_id;
  save["requestId"] = nullptr;
  save["tab"] = json::parse(reader::to_json(tab).dump());
  save["folderPath"] = nullptr;
  (void)co_await bridge.call("save_collection_request", std::move(save));
  json config = json::object();
  config["collection_id"] = collection_id;
  config["iterations"] = 1000;
  json start = json::object();
  start["config"] = std::move(config);
  start["onEvent"] = BridgeClient::channel_arg(channel);
  (void)co_await bridge.call("data_run_start", std::move(start));
  const std::vector<int> channels{channel};
  co_await bridge.until_frames_on(channels);
}

TEST(DataRunShutdown, SigtermStopsARunWithASendInFlightAndStoresItCancelled) {
  testing::TempDir data;
  ServeProcess process(data.path());
  const auto address = process.announced_address();
  ASSERT_TRUE(address);

  RunningBridge running(*address);
  asio::io_context& io = running.io;
  BridgeClient& bridge = running.bridge;

  const int channel = bridge.channel();
  bridge.keep_frames_of(channel);
  auto started = asio::co_spawn(io, start_endless_run(bridge, channel, Clock::now() + 30s), asio::use_future);
  ASSERT_EQ(started.wait_for(40s), std::future_status::ready);
  ASSERT_NO_THROW(started.get()) << process.output();
  // The page reads on until the host ends the connection.
  auto closed = asio::co_spawn(io, bridge.read_until_closed(), asio::use_future);

  const ServeProcess::SignalledExit exit = process.signal_and_wait(SIGTERM);
  ::testing::Test::RecordProperty("exit_after_sigterm_ms",
                                  static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(exit.took).count()));
  EXPECT_TRUE(exit.clean()) << exit.describe() << "\noutput:\n" << process.output();
  ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
  closed.get();

  // The run began, and once the page was gone it was stopped and stored as cancelled,
  // rather than left to run until the process ended under it.
  const std::vector<json> events = run_events(bridge.frames_of(channel));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().value("type", ""), "started") << event_types(events);
  SQLite::Database db((data.path() / "corvanite.db").string(), SQLite::OPEN_READONLY);
  SQLite::Statement stored(db, "SELECT status, summary_json FROM collection_runs WHERE id = ?1");
  stored.bind(1, events.front().value("run_id", ""));
  ASSERT_TRUE(stored.executeStep()) << "the run was not stored; output:\n" << process.output();
  const std::string summary = stored.getColumn(1).getString();
  EXPECT_EQ(stored.getColumn(0).getString(), "cancelled") << summary;
  // The send in flight was cancelled with its run, not failed by a server stopped under
  // it: no iteration ended, so none was counted, and no later one was begun.
  const json listed = json::parse(summary);
  EXPECT_EQ(listed.value("rows_done", -1), 0) << summary;
  EXPECT_EQ(listed.value("requests_failed", -1), 0) << summary;
  std::printf("exit after SIGTERM with a data run's send in flight: %s\n", exit.describe().c_str());
}

}  // namespace
}  // namespace corvanite::desktop
