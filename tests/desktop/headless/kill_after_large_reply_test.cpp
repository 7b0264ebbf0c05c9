// `corvanite --serve` killed (SIGKILL) right after it has answered a send of a 50 MB
// body, ten times over one data directory: the body's file is written after the reply, so
// the kill often lands while it is being written. After each restart the history holds
// that send's entry with its complete body file, or no entry for it; never a row whose
// file is missing or does not match its digest; and no temporary file is left (one is
// planted before each restart besides whatever the kill left).
// The process is the built binary, driven as the browser drives it.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/models/request_tab.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/history.h"
#include "core/storage/history_body_files.h"
#include "core/util/sha256.h"
#include "tests/core/http/loopback_server.h"
#include "tests/desktop/headless/serve_process.h"
#include "tests/support/poll_until.h"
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

constexpr std::size_t kBodyBytes = 50 * 1024 * 1024;
constexpr int kKills = 10;

//! The limits of each round's waits, all on conditions: the process's addresses, the send
//! and its reply, the exit after the kill.
struct Limits {
  std::chrono::seconds start{20};
  std::chrono::seconds reply{60};
  std::chrono::seconds exit{10};
  std::chrono::seconds body_file{30};  //!< a settled round's file, after the reply
};

//! A different 50 MB answer for every round, so that every round writes a new file.
std::string answer_for(int round) {
  std::string body = fmt::format("{{\"round\":{},\"rows\":[", round);
  const std::string row = R"({"id":12345,"name":"customer","status":"active"},)";
  while (body.size() + row.size() < kBodyBytes - 2) body += row;
  body.resize(kBodyBytes - 2, ' ');
  body += "]}";
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                     "Connection: close\r\n\r\n",
                     body.size()) +
         body;
}

//! How many body files the responses folder holds.
std::size_t body_files_in(const fs::path& responses) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(responses)) count += entry.path().extension() == ".bin" ? 1 : 0;
  return count;
}

//! Sends `url` as the interface does and kills the process as soon as the reply is read,
//! before anything else runs (or, with a `settle` limit, once one more body file has its
//! name); returns the reply.
asio::awaitable<json> send_then_kill(BridgeClient& bridge, std::string url, Clock::time_point deadline, pid_t pid,
                                     fs::path responses, std::chrono::seconds settle) {
  const std::size_t files_before = body_files_in(responses);
  co_await bridge.open(deadline);
  RequestTabState tab = new_request_tab("tab-large", "Large answer");
  tab.auth.type = AuthType::None;
  tab.url = std::move(url);
  json args = json::object();
  args["tab"] = json::parse(reader::to_json(tab).dump());
  args["onEvent"] = BridgeClient::channel_arg(bridge.channel());
  args["onStream"] = BridgeClient::channel_arg(bridge.channel());
  json reply = co_await bridge.call("execute_http_request", std::move(args));
  if (settle.count() > 0) {
    EXPECT_TRUE(corvanite::testing::poll_until([&] { return body_files_in(responses) > files_before; }, settle))
        << "the body file never got its name";
  }
  ::kill(pid, SIGKILL);
  co_return reply;
}

//! One round: start, send, kill at the reply (or once its file is written). Fails the test
//! when any wait runs out.
void send_and_kill(const fs::path& data_dir, const std::string& url, const Limits& limits, bool settle) {
  ServeProcess process(data_dir);
  const auto address = process.announced_address(limits.start);
  ASSERT_TRUE(address);

  asio::io_context io;
  BridgeClient bridge(io, *address);
  auto killed = asio::co_spawn(io,
                               send_then_kill(bridge, url, Clock::now() + limits.reply, process.pid(),
                                              data_dir / "responses", settle ? limits.body_file : std::chrono::seconds(0)),
                               asio::use_future);
  io.run();
  json reply;
  try {
    reply = killed.get();
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\noutput:\n" << process.output();
  }
  EXPECT_EQ(reply["body_size_bytes"], kBodyBytes);
  const auto status = process.wait_exit(Clock::now() + limits.exit);
  ASSERT_TRUE(status.has_value()) << "still running after SIGKILL";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "wait status " << *status;
}

struct Outcome {
  bool kept = false;        //!< the round's entry survived, with its file
  std::size_t entries = 0;  //!< offloaded entries in the history
};

//! The restart: an engine on the data directory (its start-up sweep runs), then every
//! offloaded entry checked against its file.
Outcome check_after_restart(const fs::path& data_dir, int round) {
  Outcome outcome;
  // Besides whatever the kill left, a temporary file of a write that never ended.
  std::ofstream(data_dir / "responses" / fmt::format("00000000-0000-4000-8000-{:012}.partial", round)) << "half";
  auto engine = new_core_engine(
      {.data_dir = data_dir, .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
  EXPECT_TRUE(engine) << engine.error().message;
  if (!engine) return outcome;
  for (const auto& entry : fs::directory_iterator(engine->storage.responses_dir)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(kPartialBodyFileSuffix)) << entry.path();
  }
  const auto listed = search_history(engine->storage, "", 500);
  EXPECT_TRUE(listed) << listed.error().message;
  if (!listed) return outcome;
  for (const auto& entry : listed->entries) {
    if (!entry.offloaded_body_path) continue;
    ++outcome.entries;
    const fs::path file = *entry.offloaded_body_path;
    EXPECT_TRUE(fs::exists(file)) << "a row without its file: " << file;
    if (!fs::exists(file)) continue;
    const std::string bytes = corvanite::testing::read_file_bytes(file);
    EXPECT_EQ(bytes.size(), entry.offloaded_size_bytes) << file;
    EXPECT_EQ(sha256_hex(bytes), entry.offloaded_sha256.value_or("")) << file;
    if (entry.url.ends_with(fmt::format("round={}", round))) outcome.kept = true;
  }
  return outcome;
}

TEST(KillAfterLargeReply, HistoryHoldsTheEntryWithItsWholeFileOrNoEntry) {
  const Limits limits;
  corvanite::testing::TempDir data;
  int kept = 0;
  // Ten kills at the reply, then one once the file is written, whose entry must stay.
  for (int round = 1; round <= kKills + 1; ++round) {
    const bool settle = round > kKills;
    SCOPED_TRACE(fmt::format("round {}{}", round, settle ? ", killed once the body file is written" : ""));
    {
      corvanite::testing::LoopbackServer server(corvanite::testing::ServerMode::Respond, answer_for(round));
      send_and_kill(data.path(), fmt::format("http://127.0.0.1:{}/large?round={}", server.port(), round), limits,
                    settle);
    }
    if (::testing::Test::HasFatalFailure()) return;
    const Outcome outcome = check_after_restart(data.path(), round);
    if (settle) {
      EXPECT_TRUE(outcome.kept);
    } else {
      kept += outcome.kept ? 1 : 0;
    }
    if (::testing::Test::HasFailure()) return;
  }
  // Either outcome is right at the reply; how often each came is worth seeing.
  std::printf("%d of %d sends killed at their reply kept their entry\n", kept, kKills);
}

}  // namespace
}  // namespace corvanite::desktop
