// Another process holds the database (python3's sqlite3, BEGIN EXCLUSIVE) while more
// writing commands than the runtime has io or blocking threads are called at once,
// through the real command table, on a runtime of two of each (a 2-core machine): a row
// per family of writers. Each answers within one busy timeout: the database's error while
// the hold lasts, ok once it ended. Meanwhile CPU-bound commands, reads and a send answer
// as without the hold, before any write has answered. Each refusal names the other
// program and what was not saved. Two calls that write one record land in their order,
// and a save of the global settings that the hold refuses leaves the old ones whole, as a
// refused choice to allow a chain leaves it refused.

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/demo_servers/test_server/test_server.h"
#include "core/engine.h"
#include "core/models/request_tab.h"
#include "core/platform/memory_credential_store.h"
#include "core/reader/record_table.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/database.h"
#include "core/storage/secret_vault.h"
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

//! The connection's busy timeout here: the shipped 5 s, shortened.
constexpr auto kBusyTimeout = 3000ms;
//! The busy timeout of a round whose hold ends once the other commands have answered: far
//! longer than a busy machine takes to run them, so that every write still waits when the
//! hold ends (a safety net: the hold ends as soon as they have answered).
constexpr auto kLongBusyTimeout = 20000ms;

//! How every refusal of a held database begins; what was not saved follows.
const std::string kHeld = "database is locked: another program holds the database; ";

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
    engine.storage.db->set_busy_timeout(kBusyTimeout);
    engine.servers->add(new_debug_server_slot(engine.runtime, 0));
    port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  }
  ~HeldDatabaseWrites() override {
    stop_debug_server(*local_server(engine, kTestServerId));
    if (engine.runtime) engine.runtime->shutdown();
  }

  //! The sends' event channels, whose frames are not looked at here.
  struct IgnoredChannels final : ChannelTransport {
    void deliver_channel_frame(std::uint32_t, std::string) override {}
  };

  //! A send of the built-in test server's quick answer.
  Json send_args(const std::string& id) {
    RequestTabState tab = new_request_tab(id, "Held");
    tab.url = "http://127.0.0.1:" + std::to_string(port_) + "/__debug/fast-ok?held=" + id;
    const std::uint32_t channel = ++channel_;
    return {{"tab", Json::parse(reader::to_json(tab).dump())},
            {"onEvent", "__CHANNEL__:" + std::to_string(2 * channel - 1)},
            {"onStream", "__CHANNEL__:" + std::to_string(2 * channel)}};
  }

  std::future<CommandReply> start_call(std::string name, const Json& args) {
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
    const Json answered = reply_json(reply.get());
    EXPECT_TRUE(answered.contains("ok")) << name << " " << answered.dump();
    return Clock::now() - began;
  }

  //! The command's answer, which must be ok.
  Json ok_of(const std::string& name, const Json& args) {
    auto reply = start_call(name, args);
    EXPECT_EQ(reply.wait_for(30s), std::future_status::ready) << name;
    const Json answered = reply_json(reply.get());
    EXPECT_TRUE(answered.contains("ok")) << name << " " << answered.dump();
    return answered.value("ok", Json());
  }

  struct Write {
    std::string name;
    Json args;
    //! What its refusal says was not saved, after the held database's words.
    std::string refused;
  };

  //! Writing commands, a row per family, each of whose bodies writes a row or a setting.
  std::vector<Write> writes(const std::string& round) const {
    const Json variables = Json::parse(R"([["v1","host","example.test","",false,true,""]])");
    Json flow = flow_;
    flow["name"] = "Held flow " + round;
    Json inbox = inbox_;
    Json mock = mock_config_;
    mock["name"] = "Renamed mock " + round;
    return {
        {"upsert_environment",
         {{"envId", "env-held-" + round}, {"name", "Held " + round}, {"isActive", false},
          {"variables", variables}, {"color", nullptr}},
         "the environment was not saved"},
        {"set_active_environment", {{"envId", "env-seed"}}, "the active environment was not changed"},
        {"delete_environment", {{"envId", "env-gone-" + round}}, "the environment was not deleted"},
        {"delete_history_entry", {{"entryId", "entry-" + round}}, "the history entry was not deleted"},
        {"delete_oauth2_token", {{"key", "token-" + round}}, "the token was not deleted"},
        {"set_global_network_settings", {{"network", network_}}, "the global network settings were not saved"},
        {"flow_save", {{"flow", flow}}, "the flow was not saved"},
        {"flow_save", {{"flow", flow}}, "the flow was not saved"},
        {"flow_create", {{"name", "Created flow " + round}}, "the flow was not created"},
        {"flow_delete", {{"flowId", "flow-gone-" + round}}, "the flow was not deleted"},
        {"schedule_save",
         {{"schedule",
           {{"name", "Held schedule " + round},
            {"cron", "0 * * * *"},
            {"target", {{"kind", "collection"}, {"collection_id", collection_id_}, {"folder_path", nullptr}}}}}},
         "the schedule was not saved"},
        {"webhook_create_inbox", {{"name", "Held inbox " + round}, {"slug", "held-" + round}, {"response", nullptr}},
         "the inbox was not created"},
        {"webhook_update_inbox",
         {{"inboxId", inbox.at("id")}, {"name", "Renamed " + round}, {"response", inbox.at("response")}},
         "the inbox was not saved"},
        {"webhook_clear_hits", {{"inboxId", inbox.at("id")}}, "the inbox's hits were not cleared"},
        {"webhook_delete_hit", {{"hitId", "hit-" + round}}, "the hit was not deleted"},
        {"webhook_update_settings", {{"port", 45931}, {"listenAll", false}}, "the receiver settings were not saved"},
        {"chaos_set_policy", {{"policy", chaos_}}, "the chaos policy was not saved"},
        {"mock_state_set", {{"key", "held-" + round}, {"value", "1"}}, "the shared state was not changed"},
        {"mock_state_delete", {{"key", "gone-" + round}}, "the shared state was not changed"},
        {"rename_collection", {{"collectionId", collection_id_}, {"newName", "Renamed " + round}},
         "the collection was not renamed"},
        {"create_collection", {{"name", "Held collection " + round}, {"directoryPath", nullptr}, {"format", "yaml"}},
         "the collection was not created"},
        {"mock_create_server",
         {{"draft",
           {{"name", "Held mock " + round}, {"port", nullptr}, {"delay_ms", 0},
            {"source", {{"kind", "blank"}, {"routes", Json::array()}}}, {"start", false}}}},
         "the mock servers were not saved"},
        {"mock_update_server", {{"config", mock}}, "the mock servers were not saved"},
        {"proxy_update_settings", {{"settings", proxy_settings_}}, "the proxy settings were not saved"},
        {"proxy_regenerate_ca", Json::object(), "no new certificate authority was made; the one in use stays"},
        {"proxy_export_ca", {{"path", (dir.path() / ("ca-" + round + ".pem")).string()}},
         "the proxy's certificate authority was not made"},
        {"mock_import_collection", {{"serverId", mock_id_}, {"collectionId", collection_id_}}, "no route was imported"},
        {"mock_import_openapi", {{"serverId", mock_id_}, {"path", openapi_path()}}, "no route was imported"},
        {"clear_history", Json::object(), "the history was not cleared"},
        {"get_chain_source",
         {{"requestId", "req-get-echo"}, {"collectionId", chaining_collection_id_}, {"allowCollectionId", collection_id_}},
         "the choice to allow the chain was not kept"},
        {"data_run_delete", {{"runId", "run-" + round}}, "the data run was not deleted"},
        {"loadtest_delete", {{"runId", "run-" + round}}, "the load test run was not deleted"},
    };
  }

  void SetUp() override {
    network_ = ok_of("get_global_network_settings", Json::object());
    // The receiver loads its settings and inboxes (writing the default inbox) when first
    // asked, as the page does when it opens.
    (void)ok_of("webhook_status", Json::object());
    const Json inboxes = ok_of("webhook_list_inboxes", Json::object());
    ASSERT_FALSE(inboxes.empty());
    inbox_ = inboxes.at(0);
    chaos_ = ok_of("chaos_get_policy", Json::object());
    proxy_settings_ = ok_of("proxy_status", Json::object()).at("settings");
    proxy_settings_["port"] = 45932;  // the fixture gives none
    flow_ = ok_of("flow_create", {{"name", "Seed flow"}});
    mock_config_ = ok_of("mock_create_server",
                         {{"draft",
                           {{"name", "Import target"}, {"port", nullptr}, {"delay_ms", 0},
                            {"source", {{"kind", "blank"}, {"routes", Json::array()}}}, {"start", false}}}})
                       .at("server").at("config");
    mock_id_ = mock_config_.at("id");
    std::ofstream(openapi_path())
        << R"({"openapi":"3.0.0","info":{"title":"Held","version":"1"},)"
        << R"("paths":{"/held":{"get":{"responses":{"200":{"description":"ok"}}}}}})";
    const Json collections = ok_of("list_collections", Json::object());
    ASSERT_FALSE(collections.empty());
    collection_id_ = collections.at(0).at("id");
    // A collection whose chains would read the first one's answers once allowed.
    chaining_collection_id_ =
        ok_of("create_collection", {{"name", "Chaining"}, {"directoryPath", nullptr}, {"format", "yaml"}}).at("id");
    const Json variables = Json::parse(R"([["s1","k","v","",false,true,""]])");
    for (const char* key : {"gone-held", "gone-free"}) (void)ok_of("mock_state_set", {{"key", key}, {"value", "1"}});
    for (const char* id : {"env-seed", "env-gone-held", "env-gone-free"}) {
      ASSERT_LT(answer_time("upsert_environment", {{"envId", id}, {"name", id}, {"isActive", false},
                                                   {"variables", variables}, {"color", nullptr}}),
                30s);
    }
  }

  //! Starts every write and a send at once, then, half a second and a second in, calls
  //! CPU-bound commands and reads, each of which must answer ok; with `before_writes`, each
  //! before any write has answered (a write that kept a thread or the connection's lock
  //! for its wait would keep them waiting until it answers). The send's reply is last.
  std::vector<std::future<CommandReply>> start_writes_and_call_others(const std::vector<Write>& batch,
                                                                    const std::string& round, bool before_writes) {
    std::vector<std::future<CommandReply>> replies;
    for (const auto& write : batch) replies.push_back(start_call(write.name, write.args));
    const auto began = Clock::now();
    std::future<CommandReply> send = start_call("execute_http_request", send_args("send-" + round));
    const std::vector<std::pair<std::string, Json>> others{
        {"format_json_body", {{"text", R"({"a":[1,2,{"b":null}]})"}}},
        {"get_engine_health", Json::object()},
        {"flow_list", Json::object()},
        {"list_environment_details", Json::object()},
        {"webhook_list_hits", {{"inboxId", inbox_.at("id")}, {"limit", 10}}},
    };
    for (const auto at : {500ms, 1000ms}) {
      std::this_thread::sleep_until(began + at);
      SCOPED_TRACE(at.count());
      for (const auto& [name, args] : others) {
        (void)ok_of(name, args);
        if (!before_writes) continue;
        for (std::size_t i = 0; i < batch.size(); ++i) {
          EXPECT_NE(replies[i].wait_for(0s), std::future_status::ready)
              << name << " answered only once " << batch[i].name << " had";
        }
      }
    }
    replies.push_back(std::move(send));
    return replies;
  }

  //! The send's reply by `by`: its response (a send waits at most one busy timeout from its
  //! rows' first try).
  static void expect_sent(std::future<CommandReply>& send, Clock::time_point by) {
    ASSERT_EQ(send.wait_until(by), std::future_status::ready);
    const Json reply = reply_json(send.get());
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"].at("status_code"), 200);
  }

  std::string openapi_path() const { return (dir.path() / "held-openapi.json").string(); }

  corvanite::testing::TempDir dir;
  CoreEngine engine;
  std::shared_ptr<ChannelTransport> channels_ = std::make_shared<IgnoredChannels>();
  std::uint16_t port_ = 0;
  std::uint32_t channel_ = 0;
  Json network_;
  Json inbox_;
  Json chaos_;
  Json proxy_settings_;
  Json flow_;
  std::string collection_id_;
  std::string chaining_collection_id_;
  Json mock_config_;
  std::string mock_id_;
};

TEST_F(HeldDatabaseWrites, WritesAnswerWithinOneBusyTimeoutAndLeaveOtherCommandsAnswering) {
  const auto busy_timeout = engine.storage.db->busy_timeout();
  ASSERT_EQ(busy_timeout, kBusyTimeout);
  // A round while the hold outlasts the busy timeout: each write gives the database's
  // error, and nothing of it is written. The writes wait at once, each for one busy
  // timeout of its own: one that waited behind another's would answer only after two.
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    const auto batch = writes("held");
    ASSERT_GT(batch.size(), kIoThreads + kBlockingThreads);
    const auto began = Clock::now();
    auto replies = start_writes_and_call_others(batch, "held", false);
    expect_sent(replies.back(), began + 2 * busy_timeout);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      SCOPED_TRACE(batch[i].name);
      ASSERT_EQ(replies[i].wait_until(began + 2 * busy_timeout), std::future_status::ready);
      const Json reply = reply_json(replies[i].get());
      ASSERT_TRUE(reply.contains("error")) << reply.dump();
      EXPECT_EQ(reply["error"]["kind"], "StorageError") << reply.dump();
      EXPECT_EQ(reply["error"]["message"], kHeld + batch[i].refused) << reply.dump();
    }
    // Each waited for the database until its busy timeout had passed.
    EXPECT_GE(Clock::now() - began, busy_timeout);
  }
  Json environments = reply_json(start_call("list_environment_details", Json::object()).get());
  EXPECT_EQ(environments.dump().find("env-held-held"), std::string::npos) << environments.dump();
  EXPECT_NE(environments.dump().find("env-gone-held"), std::string::npos) << environments.dump();
  // The shared state's refused changes were not made: the mock serves what the row holds.
  std::string state = ok_of("mock_state_list", Json::object()).dump();
  EXPECT_EQ(state.find(R"("key":"held-held")"), std::string::npos) << state;
  EXPECT_NE(state.find(R"("key":"gone-held")"), std::string::npos) << state;
  // A refused choice to allow a chain leaves the chain refused.
  const Json chain_source = {{"requestId", "req-get-echo"}, {"collectionId", chaining_collection_id_},
                             {"allowCollectionId", nullptr}};
  Json outside = reply_json(start_call("get_chain_source", chain_source).get());
  EXPECT_TRUE(outside.dump().find("Chained value from another collection") != std::string::npos) << outside.dump();
  // A refused change of a mock server's settings leaves the server as its row holds it.
  std::string mocks = ok_of("mock_list_servers", Json::object()).dump();
  EXPECT_EQ(mocks.find("Renamed mock held"), std::string::npos) << mocks;
  EXPECT_NE(mocks.find("Import target"), std::string::npos) << mocks;

  // A round whose hold ends once the other commands have answered, every write still
  // waiting then (they answered before any write did): each answers ok soon after, within
  // the busy timeout of the first round (a write's tries come a short pause apart).
  engine.storage.db->set_busy_timeout(kLongBusyTimeout);
  {
    auto holder = std::make_unique<corvanite::testing::DatabaseHolder>(engine.storage.db_path);
    ASSERT_TRUE(holder->held());
    const auto batch = writes("free");
    auto replies = start_writes_and_call_others(batch, "free", true);
    holder->release();
    const auto released = Clock::now();
    expect_sent(replies.back(), released + kBusyTimeout);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      SCOPED_TRACE(batch[i].name);
      ASSERT_EQ(replies[i].wait_until(released + kBusyTimeout), std::future_status::ready);
      const Json reply = reply_json(replies[i].get());
      EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    }
  }
  engine.storage.db->set_busy_timeout(kBusyTimeout);
  environments = reply_json(start_call("list_environment_details", Json::object()).get());
  const std::string listed = environments.dump();
  EXPECT_NE(listed.find("env-held-free"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("env-gone-free"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("id":"env-seed")"), std::string::npos) << listed;
  EXPECT_EQ(ok_of("get_chain_source", chain_source), Json()) << "allowed: the echo request was never sent";
  state = ok_of("mock_state_list", Json::object()).dump();
  EXPECT_NE(state.find(R"("key":"held-free")"), std::string::npos) << state;
  EXPECT_EQ(state.find(R"("key":"gone-free")"), std::string::npos) << state;
  mocks = ok_of("mock_list_servers", Json::object()).dump();
  EXPECT_NE(mocks.find("Renamed mock free"), std::string::npos) << mocks;
  const std::string flows = ok_of("flow_list", Json::object()).dump();
  EXPECT_NE(flows.find("Held flow free"), std::string::npos) << flows;
  EXPECT_NE(flows.find("Created flow free"), std::string::npos) << flows;
  EXPECT_EQ(flows.find("Created flow held"), std::string::npos) << flows;
  const std::string collections = ok_of("list_collections", Json::object()).dump();
  EXPECT_NE(collections.find("Renamed free"), std::string::npos) << collections;
  EXPECT_NE(collections.find("Held collection free"), std::string::npos) << collections;
}

TEST_F(HeldDatabaseWrites, TwoSavesOfOneRecordDuringOneHoldLandInTheirOrder) {
  const Json variables = Json::parse(R"([["o1","k","v","",false,true,""]])");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    const auto save = [&](const std::string& name) {
      return start_call("upsert_environment", {{"envId", "env-order"}, {"name", name}, {"isActive", false},
                                               {"variables", variables}, {"color", nullptr}});
    };
    auto older = save("Older " + std::to_string(round));
    // Calls made one after another (the commands' tasks start in turn, on any io thread).
    std::this_thread::sleep_for(50ms);
    auto newer = save("Newer " + std::to_string(round));
    std::this_thread::sleep_for(50ms);
    auto activated = start_call("set_active_environment", {{"envId", "env-order"}});
    std::this_thread::sleep_for(300ms);
    holder.release();
    for (auto* reply : {&older, &newer, &activated}) {
      ASSERT_EQ(reply->wait_for(kBusyTimeout + 2s), std::future_status::ready);
      EXPECT_TRUE(reply_json(reply->get()).contains("ok"));
    }
    const Json listed = ok_of("list_environment_details", Json::object());
    bool found = false;
    for (const auto& environment : listed) {
      if (environment.at("id") != "env-order") continue;
      found = true;
      EXPECT_EQ(environment.at("name"), "Newer " + std::to_string(round));
      EXPECT_EQ(environment.at("is_active"), true) << environment.dump();
    }
    EXPECT_TRUE(found) << listed.dump();
  }
}

TEST_F(HeldDatabaseWrites, AGlobalSettingsSaveTheHoldRefusesLeavesTheOldSettingsWhole) {
  Json network = network_;
  network["proxy_mode"] = "http";
  network["proxy_url"] = "http://alice:old-pass@127.0.0.1:3128";
  network["client_cert_passphrase"] = "old-cert";
  const Json saved = ok_of("set_global_network_settings", {{"network", network}});
  ASSERT_EQ(get_secret(engine.storage.vault, "netproxy:global").value(), "old-pass");
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    network["proxy_url"] = "http://alice:new-pass@127.0.0.1:3128";
    network["client_cert_passphrase"] = "new-cert";
    auto refused = start_call("set_global_network_settings", {{"network", network}});
    ASSERT_EQ(refused.wait_for(kBusyTimeout + 2s), std::future_status::ready);
    const Json reply = reply_json(refused.get());
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    EXPECT_EQ(reply["error"], Json({{"kind", "StorageError"},
                                    {"message", kHeld + "the global network settings were not saved"}}))
        << reply.dump();
  }
  EXPECT_EQ(ok_of("get_global_network_settings", Json::object()), saved);
  EXPECT_EQ(get_secret(engine.storage.vault, "netproxy:global").value(), "old-pass");
  EXPECT_EQ(get_secret(engine.storage.vault, "netcert:global").value(), "old-cert");
}

//! An engine that has not yet asked the receiver for anything.
class HeldDatabaseFreshReceiver : public HeldDatabaseWrites {
 protected:
  void SetUp() override {}
};

TEST_F(HeldDatabaseFreshReceiver, TheFirstStatusDuringAHoldAnswersAtOnceAndTheDefaultInboxFollows) {
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    EXPECT_LT(answer_time("webhook_status", Json::object()), 1500ms);
    EXPECT_LT(answer_time("webhook_list_inboxes", Json::object()), 1500ms);
  }
  const std::string inboxes = ok_of("webhook_list_inboxes", Json::object()).dump();
  EXPECT_NE(inboxes.find(R"("id":"default")"), std::string::npos) << inboxes;
}

}  // namespace
}  // namespace corvanite::desktop
