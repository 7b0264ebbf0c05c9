// Deletes that another process's hold on the database (python3's sqlite3, BEGIN EXCLUSIVE)
// refuses, through the real command table: a row per kind of thing that lives in memory
// beside its row (a mock server serving, a flow on its schedule, an armed schedule). Each
// refusal names the other program and what was not deleted, and the thing stays as its row
// holds it: listed and serving (or armed) then, and again after a stop and a start.

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/cron/schedule_store.h"
#include "core/runner/cron/scheduler.h"
#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_schedules.h"
#include "core/runner/flow/flow_store.h"
#include "core/servers/local_server_registry.h"
#include "desktop/bridge/command_table.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

//! The connection's busy timeout here: the shipped 5 s, shortened.
constexpr auto kRefusingBusyTimeout = 1000ms;

//! How every refusal of a held database begins; what was not saved follows.
const std::string kHeldRefusal = "database is locked: another program holds the database; ";

class HeldDatabaseRefusedDeletes : public corvanite::testing::EngineFixture {
 protected:
  HeldDatabaseRefusedDeletes() { engine.storage.db->set_busy_timeout(kRefusingBusyTimeout); }
  ~HeldDatabaseRefusedDeletes() override { stop_local_servers(engine, std::chrono::seconds(5)); }

  //! The command's reply as {"ok": …} or {"error": …}.
  Json call(std::string name, const Json& args) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    CommandCall command;
    command.name = std::move(name);
    command.args = arguments_from_json(args);
    command.reply = ReplyHandle([promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    dispatch_call(app_command_table(), CommandEnv{&engine, nullptr, engine.runtime.get()}, std::move(command));
    if (future.wait_for(30s) != std::future_status::ready) return {{"error", "no reply"}};
    const CommandReply reply = future.get();
    if (const auto* ok = std::get_if<JsonReply>(&reply)) return {{"ok", Json::parse(ok->value.dump())}};
    if (const auto* error = std::get_if<ErrorReply>(&reply)) return {{"error", Json::parse(error->value.dump())}};
    return {{"error", "not a JSON reply"}};
  }

  Json ok_of(const std::string& name, const Json& args) {
    const Json reply = call(name, args);
    EXPECT_TRUE(reply.contains("ok")) << name << " " << reply.dump();
    return reply.value("ok", Json());
  }

  //! Stops the engine as the application does on leaving, and starts it again on the same
  //! data folder.
  void restart() {
    stop_local_servers(engine, std::chrono::seconds(5));
    engine.runtime->shutdown();
    ASSERT_TRUE(start_again());
    engine.storage.db->set_busy_timeout(kRefusingBusyTimeout);
  }
};

struct RefusedDelete {
  const char* label;
  //! Makes the thing, in memory and stored; its id.
  std::function<std::string()> make;
  std::string command;
  std::function<Json(const std::string& id)> args;
  //! What its refusal says was not deleted, after the held database's words.
  std::string refused;
  //! Whether it is there: what a start does for it first (the launch's own calls), then
  //! listed, and serving or armed.
  std::function<bool(const std::string& id)> there;
};

TEST_F(HeldDatabaseRefusedDeletes, ARefusedDeleteLeavesItListedAndServingThenAndAfterARestart) {
  std::uint16_t mock_port = 0;
  const std::vector<RefusedDelete> cases = {
      {"a mock server",
       [&] {
         const Json made = ok_of("mock_create_server",
                                   {{"draft",
                                     {{"name", "Held mock"}, {"port", nullptr}, {"delay_ms", 0},
                                      {"source", {{"kind", "blank"}, {"routes", Json::array()}}}, {"start", true}}}});
         mock_port = made.at("server").at("config").at("port").get<std::uint16_t>();
         return made.at("server").at("config").at("id").get<std::string>();
       },
       "mock_delete_server", [](const std::string& id) { return Json{{"serverId", id}}; },
       "the mock servers were not saved",
       [&](const std::string& id) {
         (void)ok_of("mock_autostart", Json::object());
         bool listed_running = false;
         for (const Json& server : ok_of("mock_list_servers", Json::object())) {
           if (server.at("config").at("id") == id) listed_running = server.at("running").get<bool>();
         }
         const std::string answered = corvanite::testing::shell_output(
             "curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://127.0.0.1:" + std::to_string(mock_port) +
             "/health");
         EXPECT_TRUE(listed_running);
         EXPECT_EQ(answered, "200");
         return listed_running && answered == "200";
       }},
      {"a flow on its schedule",
       [this] {
         FlowDocument flow = create_flow(engine, "Held flow").value();
         std::get<FlowStartSettings>(flow.nodes.front().config.settings) = FlowStartSettings{FlowTrigger::Schedule, 3600};
         return save_flow(engine, std::move(flow)).value().id;
       },
       "flow_delete", [](const std::string& id) { return Json{{"flowId", id}}; }, "the flow was not deleted",
       [this](const std::string& id) {
         EXPECT_TRUE(flow_start_scheduler(engine));
         const auto stored = load_flow(engine.storage, id);
         const auto armed = scheduled_flow_ids(*engine.flows);
         const bool scheduled = std::find(armed.begin(), armed.end(), id) != armed.end();
         EXPECT_TRUE(stored && *stored);
         EXPECT_TRUE(scheduled);
         return stored && *stored && scheduled;
       }},
      {"an armed schedule",
       [this] {
         Schedule schedule;
         schedule.name = "Held schedule";
         schedule.cron = "0 0 1 1 *";
         schedule.target = ScheduleCollectionTarget{"col-held", std::nullopt};
         return save_schedule(engine, std::move(schedule)).value().id;
       },
       "schedule_delete", [](const std::string& id) { return Json{{"scheduleId", id}}; },
       "the schedule was not deleted",
       [this](const std::string& id) {
         EXPECT_TRUE(schedule_start(engine));
         const auto stored = load_schedule(engine.storage, id);
         bool armed = false;
         {
           std::lock_guard lock(engine.schedules->timers_mutex);
           armed = engine.schedules->timers.contains(id);
         }
         EXPECT_TRUE(stored && *stored);
         EXPECT_TRUE(armed);
         return stored && *stored && armed;
       }},
  };
  std::vector<std::string> ids;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    ids.push_back(each.make());
    ASSERT_TRUE(each.there(ids.back()));
  }
  {
    corvanite::testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].label);
      const Json reply = call(cases[i].command, cases[i].args(ids[i]));
      EXPECT_EQ(reply, Json({{"error", {{"kind", "StorageError"}, {"message", kHeldRefusal + cases[i].refused}}}}));
      EXPECT_TRUE(cases[i].there(ids[i])) << "now";
    }
  }
  restart();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_TRUE(cases[i].there(ids[i])) << "after a restart";
  }
}

}  // namespace
}  // namespace corvanite::desktop
