// `corvanite --serve` killed (SIGKILL) in the middle of a run of small sends, ten times
// over one data directory (1,000 sends in all), each time right after a reply and at a
// different send of the run: a send's history row is committed before its reply, while its full-text index row
// and the log's checkpoint come later, so the kill lands with both still to do. After each
// restart every answered send is in the history, a search finds it, and the database
// passes SQLite's integrity check.
// The process is the built binary, driven as the browser drives it.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/models/request_tab.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/history.h"
#include "tests/core/http/loopback_server.h"
#include "tests/desktop/headless/serve_process.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::BridgeClient;
using testing::ServeProcess;

constexpr int kRunsKilled = 10;

//! The sends of a run: runs of different lengths, 1,000 sends over the ten.
int sends_of_run(int round) { return 10 * round + 45; }

//! Sends `count` GETs, one after the other, each to a URL of its own, and kills the
//! process as soon as the last reply is read; returns the URLs that were answered.
asio::awaitable<std::vector<std::string>> send_run_then_kill(BridgeClient& bridge, std::uint16_t port, int round,
                                                         int count, Clock::time_point deadline, pid_t pid) {
  std::vector<std::string> answered;
  co_await bridge.open(deadline);
  for (int i = 0; i < count; ++i) {
    RequestTabState tab = new_request_tab("tab-small", "Small answer");
    tab.auth.type = AuthType::None;
    tab.url = fmt::format("http://127.0.0.1:{}/small/r{}s{}", port, round, i);
    json args = json::object();
    args["tab"] = json::parse(reader::to_json(tab).dump());
    args["onEvent"] = BridgeClient::channel_arg(bridge.channel());
    args["onStream"] = BridgeClient::channel_arg(bridge.channel());
    json reply = co_await bridge.call("execute_http_request", std::move(args));
    if (reply.value("status_code", 0) == 200) answered.push_back(tab.url);
  }
  ::kill(pid, SIGKILL);
  co_return answered;
}

TEST(KillDuringSends, EveryAnsweredSendIsInTheHistoryAndFoundAfterTheRestart) {
  corvanite::testing::TempDir data;
  corvanite::testing::LoopbackServer server(corvanite::testing::ServerMode::Respond,
                                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  std::vector<std::string> answered;
  for (int round = 1; round <= kRunsKilled; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    {
      ServeProcess process(data.path());
      const auto address = process.announced_address();
      ASSERT_TRUE(address);
      asio::io_context io;
      BridgeClient bridge(io, *address);
      // Runs of different lengths: the kill lands at a different point of the index
      // step's and the checkpoint's turns.
      auto killed = asio::co_spawn(io, send_run_then_kill(bridge, server.port(), round, sends_of_run(round), Clock::now() + 60s,
                                                      process.pid()),
                                   asio::use_future);
      io.run();
      try {
        const auto urls = killed.get();
        EXPECT_EQ(urls.size(), static_cast<std::size_t>(sends_of_run(round)));
        answered.insert(answered.end(), urls.begin(), urls.end());
      } catch (const std::exception& e) {
        FAIL() << e.what() << "\noutput:\n" << process.output();
      }
      const auto status = process.wait_exit(Clock::now() + 10s);
      ASSERT_TRUE(status.has_value()) << "still running after SIGKILL";
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "wait status " << *status;
    }
    {
      SQLite::Database db((data.path() / "corvanite.db").string(), SQLite::OPEN_READWRITE);
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    auto engine = new_core_engine(
        {.data_dir = data.path(), .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
    ASSERT_TRUE(engine) << engine.error().message;
    for (const auto& url : answered) {
      // The last segment of the path is a word of its own: r<round>s<send>.
      const std::string word = url.substr(url.rfind('/') + 1);
      const auto found = search_history(engine->storage, word, 5);
      ASSERT_TRUE(found) << found.error().message;
      bool hit = false;
      for (const auto& entry : found->entries) hit = hit || entry.url == url;
      EXPECT_TRUE(hit) << "not found after the restart: " << url;
    }
    engine->runtime->shutdown();
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace corvanite::desktop
