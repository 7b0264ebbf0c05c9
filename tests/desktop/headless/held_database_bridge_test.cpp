// `corvanite --serve` while another process holds its database (python3's sqlite3, BEGIN
// EXCLUSIVE): with more writing commands waiting for the database on one page's bridge
// than the engine has threads, a second page opens its bridge and its commands answer at
// once, and each write answers with the database's error within one busy timeout.

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/storage/database.h"
#include "tests/core/storage/database_holder.h"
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

//! More than the engine's io threads and blocking workers together (one of each per core)
//! on the machines this runs on.
constexpr int kWrites = 40;

struct HeldOutcome {
  Clock::duration second_page_answered{};  //!< from opening its bridge to its last answer
  std::vector<json> writes;                //!< each write's reply frame
  Clock::duration writes_answered{};       //!< from the first write to the last reply
};

asio::awaitable<HeldOutcome> writes_beside_a_second_page(asio::io_context& io, const testing::ServeAddress& address,
                                                         Clock::time_point deadline) {
  HeldOutcome outcome;
  BridgeClient first(io, address);
  co_await first.open(deadline);
  const auto began = Clock::now();
  std::vector<int> ids;
  // The arguments are named before each co_await: GCC 12 cannot copy a text literal
  // inside one.
  const std::string deleting = "delete_oauth2_token";
  for (int i = 0; i < kWrites; ++i) {
    json args = json::object();
    args["key"] = fmt::format("token-{}", i);
    ids.push_back(co_await first.call_without_waiting(deleting, std::move(args)));
  }
  BridgeClient second(io, address);
  const auto opening = Clock::now();
  co_await second.open(deadline);
  json body = json::object();
  body["text"] = std::string(R"({"a":[1,2,{"b":null}]})");
  const std::string formatting = "format_json_body";
  const std::string listing = "flow_list";
  (void)co_await second.call(formatting, std::move(body));
  (void)co_await second.call(listing);
  outcome.second_page_answered = Clock::now() - opening;
  for (const int id : ids) outcome.writes.push_back(co_await first.reply_to(id));
  outcome.writes_answered = Clock::now() - began;
  co_return outcome;
}

TEST(HeldDatabaseBridge, ASecondPageAnswersWhileWritesWaitForTheDatabase) {
  corvanite::testing::TempDir data;
  ServeProcess process(data.path());
  const auto address = process.announced_address();
  ASSERT_TRUE(address);
  corvanite::testing::DatabaseHolder holder(data.path() / "corvanite.db");
  ASSERT_TRUE(holder.held());
  asio::io_context io;
  auto run = asio::co_spawn(io, writes_beside_a_second_page(io, *address, Clock::now() + 60s), asio::use_future);
  io.run();
  HeldOutcome outcome;
  try {
    outcome = run.get();
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\noutput:\n" << process.output();
  }
  EXPECT_LT(outcome.second_page_answered, 1500ms);
  EXPECT_LT(outcome.writes_answered, kDatabaseBusyTimeout + 1500ms);
  ASSERT_EQ(outcome.writes.size(), static_cast<std::size_t>(kWrites));
  for (const json& reply : outcome.writes) {
    EXPECT_EQ(reply.value("t", ""), "err") << reply.dump();
    EXPECT_NE(reply.dump().find("database is locked"), std::string::npos) << reply.dump();
  }
}

}  // namespace
}  // namespace corvanite::desktop
