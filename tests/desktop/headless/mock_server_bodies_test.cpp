// Request bodies of a mock server in a `corvanite --serve` process of its own, so that the
// bodies it holds never count in the test process: 52,428,800 bytes are accepted and one
// byte more is refused with 413 and leaves no trace; 64 parallel 50 MiB uploads are
// answered 200 or, past the byte budget of bodies being read, 503, and the process's
// peak memory stays far below what holding them all would take.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/desktop/headless/serve_process.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::BridgeClient;
using testing::ServeProcess;
using testing::shell_output;

//! A served process and a bridge to it, for calls between other work.
class ServedMockBridge {
 public:
  explicit ServedMockBridge(const std::filesystem::path& data_dir) : process_(data_dir) {
    const auto address = process_.announced_address();
    if (!address) return;
    bridge_ = std::make_unique<BridgeClient>(io_, *address);
    runner_ = std::thread([this] { io_.run(); });
    auto opened = asio::co_spawn(io_, bridge_->open(Clock::now() + 20s), asio::use_future);
    opened.get();
  }
  ~ServedMockBridge() {
    io_.stop();
    if (runner_.joinable()) runner_.join();
    (void)process_.signal_and_wait(SIGTERM, 30s);
  }

  //! The value of an "ok" reply (the call throws otherwise).
  json call(const std::string& cmd, json args = json::object()) {
    auto answered = asio::co_spawn(io_, bridge_->call(cmd, std::move(args)), asio::use_future);
    return answered.get();
  }

  //! The process's peak resident memory (VmHWM), in KiB.
  long peak_kib() {
    std::ifstream status(fmt::format("/proc/{}/status", process_.pid()));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  ServeProcess process_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::unique_ptr<BridgeClient> bridge_;
  std::thread runner_;
};

json upload_draft() {
  const json route = {{"id", ""},     {"name", ""},      {"enabled", true}, {"method", "POST"}, {"path", "/up"},
                      {"responses", json::array({{{"id", ""}, {"name", ""}, {"status", 200}, {"headers", json::array()},
                                                  {"body", R"({"ok":true})"}, {"delay_ms", 0}}})},
                      {"rules", json::array()}, {"default_response_id", ""}, {"script", ""}, {"origin", "manual"},
                      {"origin_label", ""}, {"origin_id", nullptr}, {"hits", 0}};
  return {{"draft",
           {{"name", "Uploads"}, {"port", nullptr}, {"delay_ms", 0},
            {"source", {{"kind", "blank"}, {"routes", json::array({route})}}}, {"start", true}}}};
}

TEST(MockServerBodies, TheLimitAndTheBudgetHoldInTheServingProcess) {
  testing::TempDir data;
  ServedMockBridge served(data.path());
  const json created = served.call("mock_create_server", upload_draft());
  const std::string url = fmt::format("http://127.0.0.1:{}/up", created["server"]["config"]["port"].get<int>());
  const std::string id = created["server"]["config"]["id"];

  struct Case {
    std::uint64_t bytes;
    std::string expected;  //!< status, a blank, the body
    std::uint32_t requests;  //!< counted after it
  };
  const Case cases[] = {
      {52'428'800, R"(200 {"ok":true})", 1},
      {52'428'801, R"(413 {"error":"Bodies larger than 50 MB are not accepted"})", 1},
  };
  for (const auto& c : cases) {
    const auto file = data.path() / fmt::format("body-{}", c.bytes);
    shell_output(fmt::format("head -c {} /dev/zero > {}", c.bytes, testing::shell_quote(file.string())));
    const std::string out = shell_output(
        fmt::format("curl -s -w '\\n%{{http_code}}' --data-binary @{} {}", testing::shell_quote(file.string()), url));
    const auto newline = out.rfind('\n');
    ASSERT_NE(newline, std::string::npos) << out;
    EXPECT_EQ(out.substr(newline + 1) + " " + out.substr(0, newline), c.expected) << c.bytes;
    EXPECT_EQ(served.call("mock_list_servers")[0]["stats"]["requests"], c.requests) << c.bytes;
  }
  EXPECT_EQ(served.call("chaos_log", {{"limit", 100}}).size(), 1u);  // the refused body left no row

  const auto file = data.path() / "body-52428800";
  const std::string statuses = shell_output(fmt::format(
      "for i in $(seq 64); do curl -s -o /dev/null -w '%{{http_code}}\\n' --data-binary @{} {} & done; wait",
      testing::shell_quote(file.string()), url));
  std::size_t accepted = 0;
  std::size_t refused = 0;
  std::istringstream lines(statuses);
  for (std::string line; std::getline(lines, line);) {
    if (line == "200") ++accepted;
    else if (line == "503") ++refused;
    else ADD_FAILURE() << "status " << line;
  }
  EXPECT_EQ(accepted + refused, 64u);
  EXPECT_GE(accepted, 1u);
  // All 64 held at once would be 3.2 GB; the budget keeps it to 256 MiB of bodies. A
  // sanitizer's shadow memory grows with the bytes that pass: the peak says something
  // only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(served.peak_kib(), 1024 * 1024) << "KiB";
#endif
}

}  // namespace
}  // namespace corvanite::desktop
