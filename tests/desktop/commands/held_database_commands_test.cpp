// Another process holds the database (python3's sqlite3, BEGIN EXCLUSIVE) for 20 s against
// the shipped busy timeout of 5 s, while ten sends go out through the real command table:
// each send answers within one busy timeout of its response, saying that its history row
// waits for the database, and every other command (one that needs no write) answers at
// once meanwhile, as without the hold. Once the holder lets go every row is written.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/demo_servers/test_server/test_server.h"
#include "core/models/request_tab.h"
#include "core/reader/record_table.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/history_upkeep.h"
#include "desktop/bridge/command_table.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kWaitingWarning =
    "The history entry is waiting for the database, which another program holds; it is written when the database is "
    "free";

class HeldDatabaseCommands : public corvanite::testing::EngineFixture {
 protected:
  HeldDatabaseCommands() {
    engine.servers->add(new_debug_server_slot(engine.runtime, 0));
    port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  }
  ~HeldDatabaseCommands() override { stop_debug_server(*local_server(engine, kTestServerId)); }

  std::future<CommandReply> start_call(std::string name, nlohmann::json args) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    CommandCall call;
    call.name = std::move(name);
    call.args = arguments_from_json(args);
    call.channels = channels_;
    call.reply = ReplyHandle([promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    dispatch_call(app_command_table(), CommandEnv{&engine, nullptr, engine.runtime.get()}, std::move(call));
    return future;
  }

  nlohmann::json tab_json(const std::string& id) {
    RequestTabState tab = new_request_tab(id, "Held");
    tab.url = "http://127.0.0.1:" + std::to_string(port_) + "/__debug/fast-ok?held=" + id;
    return nlohmann::json::parse(reader::to_json(tab).dump());
  }

  //! How long a command took to answer, failing the test when it answered no success.
  Clock::duration answer_time(const std::string& name, const nlohmann::json& args) {
    const auto began = Clock::now();
    auto reply = start_call(name, args);
    EXPECT_EQ(reply.wait_for(30s), std::future_status::ready) << name;
    EXPECT_TRUE(std::holds_alternative<JsonReply>(reply.get())) << name;
    return Clock::now() - began;
  }

  //! The sends' event channels, whose frames are not looked at here.
  struct IgnoredChannels final : ChannelTransport {
    void deliver_channel_frame(std::uint32_t, std::string) override {}
  };
  std::shared_ptr<ChannelTransport> channels_ = std::make_shared<IgnoredChannels>();
  std::uint16_t port_ = 0;
};

TEST_F(HeldDatabaseCommands, SendsAnswerWithinOneBusyTimeoutAndOtherCommandsAtOnce) {
  ASSERT_EQ(engine.storage.db->busy_timeout(), kDatabaseBusyTimeout);
  // The receiver loads its settings and inboxes (writing the default inbox) when first
  // asked, as the page does when it opens: that write is not the one under test.
  (void)answer_time("webhook_status", nlohmann::json::object());
  constexpr int kSends = 10;
  const auto hold = 20s;
  std::vector<std::future<CommandReply>> sends;
  std::vector<Clock::time_point> sent_at;
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    const auto held_at = Clock::now();
    for (int i = 0; i < kSends; ++i) {
      sent_at.push_back(Clock::now());
      sends.push_back(start_call("execute_http_request", {{"tab", tab_json("tab-held-" + std::to_string(i))},
                                                          {"onEvent", "__CHANNEL__:" + std::to_string(2 * i + 1)},
                                                          {"onStream", "__CHANNEL__:" + std::to_string(2 * i + 2)}}));
    }
    // Half a second in, while the first rows' try waits for the database, and again later.
    std::this_thread::sleep_until(held_at + 500ms);
    for (const auto at : {500ms, 6000ms, 12000ms}) {
      std::this_thread::sleep_until(held_at + at);
      SCOPED_TRACE(at.count());
      EXPECT_LT(answer_time("format_json_body", {{"text", R"({"a":[1,2,{"b":null}]})"}}), 1500ms);
      EXPECT_LT(answer_time("flow_list", nlohmann::json::object()), 1500ms);
      EXPECT_LT(answer_time("webhook_status", nlohmann::json::object()), 1500ms);
      EXPECT_LT(answer_time("search_history", {{"query", "fast-ok"}, {"limit", 10}}), 1500ms);
    }
    for (int i = 0; i < kSends; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(sends[i].wait_until(sent_at[i] + 8s), std::future_status::ready);
      const CommandReply reply = sends[i].get();
      ASSERT_TRUE(std::holds_alternative<JsonReply>(reply))
          << (std::holds_alternative<ErrorReply>(reply)  ? std::get<ErrorReply>(reply).value.dump()
              : std::holds_alternative<Rejection>(reply) ? std::get<Rejection>(reply).text
                                                         : "bytes");
      const auto result = nlohmann::json::parse(std::get<JsonReply>(reply).value.dump());
      EXPECT_EQ(result.at("status_code"), 200);
      const auto& warnings = result.at("warnings");
      EXPECT_NE(std::find(warnings.begin(), warnings.end(), kWaitingWarning), warnings.end()) << warnings.dump();
    }
    EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE url LIKE '%held=tab-held-%'"), 0);
    std::this_thread::sleep_until(held_at + hold);
    holder.release();
  }
  const auto released_at = Clock::now();
  const auto& waiting = *engine.storage.history_upkeep->waiting_writes;
  EXPECT_TRUE(corvanite::testing::poll_until([&] { return waiting.count() == 0; }, 15s, 10ms)) << waiting.count();
  EXPECT_LT(Clock::now() - released_at, 15s);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE url LIKE '%held=tab-held-%'"), kSends);
  // In the order of the sends.
  EXPECT_EQ(query_int("SELECT count(*) FROM (SELECT url, rowid AS r, created_at AS c FROM history_entries "
                      "WHERE url LIKE '%held=tab-held-%') a JOIN (SELECT url, rowid AS r, created_at AS c FROM "
                      "history_entries WHERE url LIKE '%held=tab-held-%') b ON a.r < b.r AND a.c > b.c"),
            0);
}

}  // namespace
}  // namespace corvanite::desktop
