// Another process holds the database (python3's sqlite3, BEGIN EXCLUSIVE) while more
// writing commands than the runtime has io or blocking threads are called at once,
// through the real command table, on a runtime of two of each (a 2-core machine). Each
// answers within one busy timeout: the database's error while the hold lasts, ok once it
// ended. Meanwhile a CPU-bound command and a read answer at once, as without the hold.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/storage/database.h"
#include "desktop/bridge/command_table.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

//! Fewer than the writing commands called at once below.
constexpr std::size_t kIoThreads = 2;
constexpr std::size_t kBlockingThreads = 2;

class HeldDatabaseWrites : public ::testing::Test {
 protected:
  HeldDatabaseWrites() {
    auto started = new_core_engine({.data_dir = dir.path(),
                                    .credential_store = std::make_shared<MemoryCredentialStore>(),
                                    .runtime = Runtime::make_shared(kIoThreads, kBlockingThreads),
                                    .debug_server_port = 0,
                                    .demo_broker_port = 0,
                                    .demo_grpc_port = 0,
                                    .proxy_port = 0,
                                    .first_mock_port = 0});
    if (!started) throw std::runtime_error(started.error().display());
    engine = std::move(*started);
  }
  ~HeldDatabaseWrites() override {
    if (engine.runtime) engine.runtime->shutdown();
  }

  std::future<CommandReply> start_call(std::string name, const Json& args) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    CommandCall call;
    call.name = std::move(name);
    call.args = arguments_from_json(args);
    call.reply = ReplyHandle([promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    dispatch_call(app_command_table(), CommandEnv{&engine, nullptr, engine.runtime.get()}, std::move(call));
    return future;
  }

  //! The reply as {"ok": …} or {"error": …} (a refusal or raw bytes: {"other": …}).
  static Json reply_json(const CommandReply& reply) {
    if (const auto* ok = std::get_if<JsonReply>(&reply)) return {{"ok", Json::parse(ok->value.dump())}};
    if (const auto* error = std::get_if<ErrorReply>(&reply)) return {{"error", Json::parse(error->value.dump())}};
    if (const auto* refused = std::get_if<Rejection>(&reply)) return {{"other", refused->text}};
    return {{"other", "bytes"}};
  }

  //! How long a command took to answer, failing the test unless it answered ok.
  Clock::duration answer_time(const std::string& name, const Json& args) {
    const auto began = Clock::now();
    auto reply = start_call(name, args);
    EXPECT_EQ(reply.wait_for(30s), std::future_status::ready) << name;
    EXPECT_TRUE(reply_json(reply.get()).contains("ok")) << name;
    return Clock::now() - began;
  }

  struct Write {
    std::string name;
    Json args;
  };

  //! Writing commands, each of whose bodies writes a row or a setting.
  std::vector<Write> writes(const std::string& round) const {
    const Json variables = Json::parse(R"([["v1","host","example.test","",false,true,""]])");
    return {
        {"upsert_environment",
         {{"envId", "env-held-" + round}, {"name", "Held " + round}, {"isActive", false},
          {"variables", variables}, {"color", nullptr}}},
        {"set_active_environment", {{"envId", "env-seed"}}},
        {"delete_environment", {{"envId", "env-gone-" + round}}},
        {"delete_history_entry", {{"entryId", "entry-" + round}}},
        {"delete_oauth2_token", {{"key", "token-" + round}}},
        {"set_global_network_settings", {{"network", network_}}},
    };
  }

  void SetUp() override {
    auto network = start_call("get_global_network_settings", Json::object()).get();
    network_ = reply_json(network).at("ok");
    const Json variables = Json::parse(R"([["s1","k","v","",false,true,""]])");
    for (const char* id : {"env-seed", "env-gone-held", "env-gone-free"}) {
      ASSERT_LT(answer_time("upsert_environment", {{"envId", id}, {"name", id}, {"isActive", false},
                                                   {"variables", variables}, {"color", nullptr}}),
                30s);
    }
  }

  //! Starts every write at once, then checks, half a second and a second in, that
  //! `format_json_body` and `flow_list` each answer within 1.5 s.
  std::vector<std::future<CommandReply>> start_writes_and_check_others(const std::vector<Write>& batch) {
    std::vector<std::future<CommandReply>> replies;
    const auto began = Clock::now();
    for (const auto& write : batch) replies.push_back(start_call(write.name, write.args));
    for (const auto at : {500ms, 1000ms}) {
      std::this_thread::sleep_until(began + at);
      SCOPED_TRACE(at.count());
      EXPECT_LT(answer_time("format_json_body", {{"text", R"({"a":[1,2,{"b":null}]})"}}), 1500ms);
      EXPECT_LT(answer_time("flow_list", Json::object()), 1500ms);
      EXPECT_LT(answer_time("list_environment_details", Json::object()), 1500ms);
    }
    return replies;
  }

  corvanite::testing::TempDir dir;
  CoreEngine engine;
  Json network_;
};

TEST_F(HeldDatabaseWrites, WritesAnswerWithinOneBusyTimeoutAndLeaveOtherCommandsAnswering) {
  const auto busy_timeout = engine.storage.db->busy_timeout();
  ASSERT_EQ(busy_timeout, kDatabaseBusyTimeout);
  // A round while the hold outlasts the busy timeout: each write gives the database's
  // error, and nothing of it is written.
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    const auto batch = writes("held");
    ASSERT_GT(batch.size(), kIoThreads + kBlockingThreads);
    const auto began = Clock::now();
    auto replies = start_writes_and_check_others(batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      SCOPED_TRACE(batch[i].name);
      ASSERT_EQ(replies[i].wait_until(began + busy_timeout + 1500ms), std::future_status::ready);
      const Json reply = reply_json(replies[i].get());
      ASSERT_TRUE(reply.contains("error")) << reply.dump();
      EXPECT_EQ(reply["error"]["kind"], "StorageError") << reply.dump();
      EXPECT_NE(reply["error"]["message"].get<std::string>().find("database is locked"), std::string::npos)
          << reply.dump();
    }
    // Each waited for the database until its busy timeout had passed.
    EXPECT_GE(Clock::now() - began, busy_timeout);
  }
  Json environments = reply_json(start_call("list_environment_details", Json::object()).get());
  EXPECT_EQ(environments.dump().find("env-held-held"), std::string::npos) << environments.dump();
  EXPECT_NE(environments.dump().find("env-gone-held"), std::string::npos) << environments.dump();

  // A round whose hold ends a second and a half in: each write answers ok once it ended.
  {
    auto holder = std::make_unique<corvanite::testing::DatabaseHolder>(engine.storage.db_path);
    ASSERT_TRUE(holder->held());
    const auto batch = writes("free");
    const auto began = Clock::now();
    auto replies = start_writes_and_check_others(batch);
    std::this_thread::sleep_until(began + 1500ms);
    holder->release();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      SCOPED_TRACE(batch[i].name);
      ASSERT_EQ(replies[i].wait_until(began + busy_timeout), std::future_status::ready);
      const Json reply = reply_json(replies[i].get());
      EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    }
  }
  environments = reply_json(start_call("list_environment_details", Json::object()).get());
  const std::string listed = environments.dump();
  EXPECT_NE(listed.find("env-held-free"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("env-gone-free"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("id":"env-seed")"), std::string::npos) << listed;
}

}  // namespace
}  // namespace corvanite::desktop
