// `corvanite --serve` ended by SIGTERM while a mock route's looping script runs for many
// callers at once (every place of the route scripts' lane taken, the rest refused): the
// process exits by itself, its scripts stopped rather than waited out (the queue alone
// would take seven seconds; how long the exit took is the test's `exit_after_signal_ms`).
// The process is the built binary, driven as the browser drives it, with curl as the
// callers.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/desktop/headless/serve_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"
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

//! How long the process is watched after SIGTERM (a hang, not a figure).
constexpr auto kRouteScriptExitWatch = 40s;
//! More callers than the lane of route scripts holds (32).
constexpr int kCallers = 48;

json spinning_server_draft() {
  const json route = {{"id", ""},     {"name", ""},      {"enabled", true}, {"method", "GET"}, {"path", "/spin"},
                      {"responses", json::array({{{"id", ""}, {"name", ""}, {"status", 200}, {"headers", json::array()},
                                                  {"body", R"({"ok":true})"}, {"delay_ms", 0}}})},
                      {"rules", json::array()}, {"default_response_id", ""}, {"script", "for (;;) {}"},
                      {"origin", "manual"}, {"origin_label", ""}, {"origin_id", nullptr}, {"hits", 0}};
  return {{"draft",
           {{"name", "Spinning"}, {"port", nullptr}, {"delay_ms", 0},
            {"source", {{"kind", "blank"}, {"routes", json::array({route})}}}, {"start", true}}}};
}

TEST(MockRouteScriptShutdown, SigtermWhileLoopingScriptsRunStopsThemAndExits) {
  testing::TempDir data;
  ServeProcess process(data.path());
  const auto address = process.announced_address();
  ASSERT_TRUE(address);
  RunningBridge running(*address);
  asio::io_context& io = running.io;
  BridgeClient& bridge = running.bridge;
  auto on_bridge = [&](auto work) { return asio::co_spawn(io, std::move(work), asio::use_future).get(); };

  std::string url;
  try {
    on_bridge(bridge.open(Clock::now() + 20s));
    const json created = on_bridge(bridge.call("mock_create_server", spinning_server_draft()));
    url = fmt::format("http://127.0.0.1:{}/spin", created["server"]["config"]["port"].get<int>());
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\noutput:\n" << process.output();
  }
  // The callers, each with its own connection, left waiting when the process ends.
  std::thread callers([&] {
    (void)testing::shell_output(fmt::format(
        "for i in $(seq {}); do curl -s -o /dev/null --max-time 60 {} & done; wait", kCallers, url));
  });
  struct JoinCallers {
    std::thread& callers;
    ~JoinCallers() { callers.join(); }
  } join_callers{callers};
  // Every caller has reached the server's handler.
  const bool all_in = testing::poll_until(
      [&] {
        const json servers = on_bridge(bridge.call("mock_list_servers", json::object()));
        return servers[0]["stats"]["requests"].get<int>() == kCallers;
      },
      20s);
  ASSERT_TRUE(all_in) << process.output();

  const ServeProcess::SignalledExit exit = process.signal_and_wait(SIGTERM, kRouteScriptExitWatch);
  EXPECT_TRUE(exit.clean()) << exit.describe() << "\noutput:\n" << process.output();
}

}  // namespace
}  // namespace corvanite::desktop
