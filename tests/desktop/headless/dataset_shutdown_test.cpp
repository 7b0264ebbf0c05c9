// `corvanite --serve` ended by SIGTERM while it reads a large data file: the parse is told
// to end, so the process exits at once instead of waiting for the last of its rows. The
// process is the built binary, driven as the browser drives it.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/desktop/headless/serve_process.h"
#include "tests/support/poll_until.h"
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

//! The resident memory of the process, in KiB (0 once it is gone).
long resident_kib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(DatasetShutdown, SigtermDuringTheParseOfALargeDataFileExitsAtOnce) {
  testing::TempDir data;
  testing::TempDir files;
  // 100,000 rows of 250 values, within the file and row limits: tens of millions of
  // fields, which take the parse seconds.
  const auto file = files.path() / "wide.csv";
  {
    std::ofstream out(file, std::ios::binary);
    std::string header = "c1";
    for (int i = 2; i <= 250; ++i) header += fmt::format(",c{}", i);
    out << header << '\n';
    std::string row = "1";
    for (int i = 1; i < 250; ++i) row += ",1";
    row += '\n';
    for (int i = 0; i < 100'000; ++i) out << row;
  }

  ServeProcess process(data.path());
  const auto address = process.announced_address();
  ASSERT_TRUE(address);

  RunningBridge running(*address);
  asio::io_context& io = running.io;
  BridgeClient& bridge = running.bridge;

  auto opened = asio::co_spawn(io, bridge.open(Clock::now() + 20s), asio::use_future);
  ASSERT_EQ(opened.wait_for(30s), std::future_status::ready);
  opened.get();
  const long idle_kib = resident_kib(process.pid());
  const std::string command = "data_dataset_load";  // the coroutine holds it by reference
  auto sent = asio::co_spawn(io, bridge.call_without_waiting(command, json{{"path", file.string()}}), asio::use_future);
  ASSERT_EQ(sent.wait_for(10s), std::future_status::ready);
  const int call = sent.get();
  // The file's 50 MB are read, then the rows grow: well past that, the parse is under way.
  ASSERT_TRUE(testing::poll_until([&] { return resident_kib(process.pid()) > idle_kib + 150 * 1024; }, 30s))
      << "the parse did not start; output:\n" << process.output();
  (void)call;

  const ServeProcess::SignalledExit exit = process.signal_and_wait(SIGTERM);
  EXPECT_TRUE(exit.clean()) << exit.describe() << "\noutput:\n" << process.output();
}

}  // namespace
}  // namespace corvanite::desktop
