// The shared mock state across a restart of `corvanite --serve`: a change made through
// the bridge and the process ended at once, by SIGTERM or by SIGKILL, well inside the
// delay of a route script's save, is there when the next process lists the state. The
// process is the built binary, driven as the browser drives it.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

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

asio::awaitable<json> open_and_call(BridgeClient& bridge, std::string cmd, json args) {
  co_await bridge.open(Clock::now() + 20s);
  co_return co_await bridge.reply(cmd, std::move(args));
}

//! Starts the process on `data_dir`, makes one call through the bridge, then ends the
//! process with `signal` as soon as the call is answered. The call's reply frame.
json call_then_signal(const std::filesystem::path& data_dir, const std::string& cmd, json args, int signal) {
  ServeProcess process(data_dir);
  const auto address = process.announced_address();
  if (!address) return nullptr;
  asio::io_context io;
  auto keep_running = asio::make_work_guard(io);
  BridgeClient bridge(io, *address);
  auto answered = asio::co_spawn(io, open_and_call(bridge, cmd, std::move(args)), asio::use_future);
  std::thread runner([&] { io.run(); });
  json reply;
  try {
    if (answered.wait_for(30s) == std::future_status::ready) reply = answered.get();
    else ADD_FAILURE() << cmd << " was not answered";
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << "\noutput:\n" << process.output();
  }
  io.stop();
  runner.join();
  const ServeProcess::SignalledExit exit = process.signal_and_wait(signal, 30s);
  EXPECT_TRUE(signal == SIGKILL ? exit.killed_by(SIGKILL) : exit.clean()) << exit.describe() << "\n" << process.output();
  return reply;
}

json call_then_sigterm(const std::filesystem::path& data_dir, const std::string& cmd, json args) {
  return call_then_signal(data_dir, cmd, std::move(args), SIGTERM);
}

TEST(MockStateRestart, ASetThenSigtermSurvivesTheRestart) {
  testing::TempDir data;
  const json set = call_then_sigterm(data.path(), "mock_state_set", {{"key", "cart"}, {"value", R"({"items":[1,2]})"}});
  ASSERT_EQ(set.value("t", ""), "ok") << set.dump();
  const json listed = call_then_sigterm(data.path(), "mock_state_list", json::object());
  ASSERT_EQ(listed.value("t", ""), "ok") << listed.dump();
  EXPECT_EQ(listed["value"], json::parse(R"([{"key":"cart","value":"{\n  \"items\": [\n    1,\n    2\n  ]\n}","size":15}])"))
      << listed.dump();
}

TEST(MockStateRestart, AnAnsweredChangeSurvivesKill9) {
  struct Step {
    std::string cmd;
    json args;
    json listed;  //!< what the next process lists
  };
  const Step steps[] = {
      {"mock_state_set", {{"key", "cart"}, {"value", "[1]"}}, json::parse(R"([{"key":"cart","value":"[\n  1\n]","size":3}])")},
      {"mock_state_set", {{"key", "user"}, {"value", "ada"}},
       json::parse(R"([{"key":"cart","value":"[\n  1\n]","size":3},{"key":"user","value":"\"ada\"","size":5}])")},
      {"mock_state_delete", {{"key", "cart"}}, json::parse(R"([{"key":"user","value":"\"ada\"","size":5}])")},
      {"mock_state_clear", json::object(), json::array()},
  };
  testing::TempDir data;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.cmd + " " + step.args.dump());
    const json changed = call_then_signal(data.path(), step.cmd, step.args, SIGKILL);
    ASSERT_EQ(changed.value("t", ""), "ok") << changed.dump();
    const json listed = call_then_signal(data.path(), "mock_state_list", json::object(), SIGKILL);
    ASSERT_EQ(listed.value("t", ""), "ok") << listed.dump();
    EXPECT_EQ(listed["value"], step.listed) << listed.dump();
  }
}

}  // namespace
}  // namespace corvanite::desktop
