// The mock servers across a crash of `corvanite --serve`: servers created through the
// bridge, the process killed with SIGKILL, and the next process lists the same servers,
// exactly those that were running already running again before any page asks, and
// mock_autostart leaves them as they are.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/desktop/headless/serve_process.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::BridgeClient;
using testing::ServeProcess;

struct BridgeCall {
  std::string cmd;
  json args;
};

asio::awaitable<std::vector<json>> open_and_call_all(BridgeClient& bridge, std::vector<BridgeCall> calls) {
  co_await bridge.open(Clock::now() + 20s);
  std::vector<json> replies;
  for (auto& call : calls) replies.push_back(co_await bridge.reply(call.cmd, std::move(call.args)));
  co_return replies;
}

//! Starts the process on `data_dir`, makes the calls one after another, then kills the
//! process with SIGKILL. The calls' reply frames.
std::vector<json> calls_then_sigkill(const std::filesystem::path& data_dir, std::vector<BridgeCall> calls) {
  ServeProcess process(data_dir);
  const auto address = process.announced_address();
  if (!address) return {};
  asio::io_context io;
  auto keep_running = asio::make_work_guard(io);
  BridgeClient bridge(io, *address);
  auto answered = asio::co_spawn(io, open_and_call_all(bridge, std::move(calls)), asio::use_future);
  std::thread runner([&] { io.run(); });
  std::vector<json> replies;
  try {
    if (answered.wait_for(60s) == std::future_status::ready) replies = answered.get();
    else ADD_FAILURE() << "the calls were not answered";
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << "\noutput:\n" << process.output();
  }
  io.stop();
  runner.join();
  EXPECT_EQ(::kill(process.pid(), SIGKILL), 0);
  (void)process.wait_exit(Clock::now() + 30s);
  return replies;
}

json blank_draft(const std::string& name, bool start) {
  return {{"draft",
           {{"name", name}, {"port", nullptr}, {"delay_ms", 0}, {"source", {{"kind", "blank"}, {"routes", json::array()}}},
            {"start", start}}}};
}

//! What survives a restart of a status: its settings and its routes.
json kept_of(const json& statuses) {
  json kept = json::array();
  for (const auto& status : statuses) {
    json config = status["config"];
    kept.push_back({{"config", config}, {"route_count", status["route_count"]}});
  }
  return kept;
}

TEST(MockServersRestart, AKilledProcessLeavesTheServersToTheNext) {
  testing::TempDir data;
  const auto first = calls_then_sigkill(
      data.path(), {{"mock_create_server", blank_draft("Running", true)},
                    {"mock_create_server", blank_draft("Stopped", false)},
                    {"mock_list_servers", json::object()}});
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(first[2].value("t", ""), "ok") << first[2].dump();
  const json before = first[2]["value"];
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0]["running"], true);

  const auto second = calls_then_sigkill(data.path(), {{"mock_list_servers", json::object()},
                                                       {"mock_autostart", json::object()}});
  ASSERT_EQ(second.size(), 2u);
  const json listed = second[0]["value"];
  EXPECT_EQ(kept_of(listed), kept_of(before));
  EXPECT_EQ(listed[0]["running"], true);
  EXPECT_EQ(listed[1]["running"], false);
  const json started = second[1]["value"];
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0]["running"], true) << started.dump();
  EXPECT_EQ(started[1]["running"], false);
}

}  // namespace
}  // namespace corvanite::desktop
