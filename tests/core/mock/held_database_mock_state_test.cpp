// The shared mock state while another process holds the database (python3's sqlite3,
// BEGIN EXCLUSIVE). A State tab change the hold refuses is not made: the mock serves the
// value the row holds, and a stop and a start find that same value. A route script's
// change, which the mock has served by then, is kept in memory and written once the
// holder lets go, or, when the engine stops first, kept aside and written at the next
// start; either way the next start finds it.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/mock/answer/mock_answer.h"
#include "core/mock/server/registry.h"
#include "core/mock/state/mock_state.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/storage/database.h"
#include "core/storage/kept_writes.h"
#include "core/storage/settings.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

//! The connection's busy timeout here: the shipped 5 s, shortened.
constexpr auto kBusyTimeout = 300ms;

class HeldDatabaseMockState : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
    start();
  }
  void TearDown() override { stop(); }

  //! An engine on the test's data folder, as the application starts one.
  void start() {
    auto started = new_core_engine({.data_dir = dir.path(),
                                    .credential_store = keychain,
                                    .runtime = Runtime::make_shared(2, 2),
                                    .debug_server_port = 0,
                                    .demo_broker_port = 0,
                                    .demo_grpc_port = 0,
                                    .proxy_port = 0,
                                    .first_mock_port = 0});
    ASSERT_TRUE(started) << started.error().display();
    engine = std::move(*started);
    engine.storage.db->set_busy_timeout(kBusyTimeout);
  }
  //! Stops the engine as the application does on leaving.
  void stop() {
    if (engine.runtime) engine.runtime->shutdown();
    engine = CoreEngine{};
  }

  //! The answer of a route that runs `script` and answers `body`.
  std::string served(const std::string& script, const std::string& body) {
    MockRoute route;
    route.id = "rt-state";
    route.method = "GET";
    route.path = "/state";
    route.script = script;
    MockResponse response;
    response.id = "r1";
    response.name = "State";
    response.status = 200;
    response.body = body;
    route.responses = {response};
    auto compiled = compile_mock_route(route);
    EXPECT_TRUE(compiled.has_value());
    if (!compiled) return {};
    const std::vector<KeyValueRow> none;
    MockRequestView view;
    view.method = "GET";
    view.path = "/state";
    view.query = none;
    view.headers = none;
    const MockPathParameters parameters;
    MockRequestFacts facts{"mk-1", "http://127.0.0.1:1/state", "", "127.0.0.1"};
    // Every argument outlives the answer, which is awaited here.
    auto done = boost::asio::co_spawn(
        engine.runtime->io(),
        build_mock_answer(*engine.mock_state, **compiled, facts, view, parameters, *engine.mocks->scripts),
        boost::asio::use_future);
    EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
    return done.get().body;
  }

  //! The stored row of the state, as the next start reads it.
  std::string stored_state() { return read_setting_text(engine.storage, kMockStateKey).value().value_or(""); }

  corvanite::testing::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  CoreEngine engine;
};

TEST_F(HeldDatabaseMockState, AStateTabChangeTheHoldRefusesIsNotServedAndAStopAndAStartKeepTheOldValue) {
  ASSERT_TRUE(set_mock_state_value(*engine.mock_state, "mode", "old"));
  ASSERT_TRUE(set_mock_state_value(*engine.mock_state, "kept", "1"));
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    struct Change {
      std::string name;
      Status made;
    };
    const std::vector<Change> changes = {
        {"set", [&]() -> Status {
           auto set = set_mock_state_value(*engine.mock_state, "mode", "new");
           if (!set) return std::unexpected(set.error());
           return {};
         }()},
        {"delete", [&]() -> Status {
           auto deleted = delete_mock_state_key(*engine.mock_state, "kept");
           if (!deleted) return std::unexpected(deleted.error());
           return {};
         }()},
        {"clear", clear_mock_state(*engine.mock_state)},
    };
    for (const auto& change : changes) {
      SCOPED_TRACE(change.name);
      ASSERT_FALSE(change.made);
      EXPECT_TRUE(is_database_held(change.made.error())) << change.made.error().display();
      EXPECT_EQ(change.made.error().message, "The shared state was not changed: database is locked");
    }
    // The mock serves what the row holds, and the State tab lists it.
    EXPECT_EQ(served("", "{{state.mode}} {{state.kept}}"), "old 1");
    const auto listed = list_mock_state_entries(*engine.mock_state);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].key, "kept");
    EXPECT_EQ(listed[1].key, "mode");
    EXPECT_EQ(listed[1].value, "\"old\"");
  }
  stop();
  start();
  EXPECT_EQ(served("", "{{state.mode}} {{state.kept}}"), "old 1");
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state).dump(), R"({"mode":"old","kept":1})");
}

TEST_F(HeldDatabaseMockState, ARouteScriptsChangeInAHoldIsServedAndWrittenOnceTheHolderLetsGo) {
  ASSERT_TRUE(set_mock_state_value(*engine.mock_state, "visits", "0"));
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(served("state.inc('visits');", "visit {{state.visits}}"), "visit 1");
    EXPECT_EQ(served("state.inc('visits');", "visit {{state.visits}}"), "visit 2");
    // The save of the burst comes once its delay is over and finds the database held:
    // it waits, and the state stays as the mock served it.
    EXPECT_TRUE(corvanite::testing::poll_until([&] { return engine.mock_state->waits_for_database.load(); }, 10s));
    EXPECT_EQ(mock_state_snapshot(*engine.mock_state).dump(), R"({"visits":2})");
  }
  EXPECT_TRUE(corvanite::testing::poll_until([&] { return stored_state() == R"({"visits":2})"; }, 10s))
      << stored_state();
  EXPECT_FALSE(engine.mock_state->waits_for_database.load());
  stop();
  start();
  EXPECT_EQ(served("", "visit {{state.visits}}"), "visit 2");
}

TEST_F(HeldDatabaseMockState, ARouteScriptsChangeStillWaitingAtAStopIsWrittenAtTheNextStart) {
  ASSERT_TRUE(set_mock_state_value(*engine.mock_state, "visits", "0"));
  struct Stop {
    const char* label;
    //! Whether the stop comes once the save of the burst waits, or within its delay.
    bool after_the_save_waits;
  };
  const std::vector<Stop> stops = {{"once its save waits", true}, {"within the save's delay", false}};
  int visits = 0;
  for (const auto& at : stops) {
    SCOPED_TRACE(at.label);
    {
      corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
      ASSERT_TRUE(holder.held());
      ++visits;
      EXPECT_EQ(served("state.inc('visits');", "visit {{state.visits}}"), "visit " + std::to_string(visits));
      if (at.after_the_save_waits) {
        EXPECT_TRUE(
            corvanite::testing::poll_until([&] { return engine.mock_state->waits_for_database.load(); }, 10s));
      }
      stop();
    }
    start();
    EXPECT_EQ(stored_state(), R"({"visits":)" + std::to_string(visits) + "}");
    EXPECT_EQ(served("", "visit {{state.visits}}"), "visit " + std::to_string(visits));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kKeptWritesFileName));
  }
}

TEST_F(HeldDatabaseMockState, AStartStillInTheHoldServesTheKeptStateAndWritesTheNewestOnceTheHolderLetsGo) {
  ASSERT_TRUE(set_mock_state_value(*engine.mock_state, "visits", "0"));
  {
    corvanite::testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(served("state.inc('visits');", "visit {{state.visits}}"), "visit 1");
    stop();
    // The next start finds the database held still: the kept state waits, and is served.
    start();
    EXPECT_EQ(stored_state(), R"({"visits":0})");
    EXPECT_EQ(served("", "visit {{state.visits}}"), "visit 1");
    EXPECT_EQ(served("state.inc('visits');", "visit {{state.visits}}"), "visit 2");
  }
  EXPECT_TRUE(corvanite::testing::poll_until([&] { return stored_state() == R"({"visits":2})"; }, 10s))
      << stored_state();
  EXPECT_TRUE(corvanite::testing::poll_until(
      [&] { return !std::filesystem::exists(dir.path() / kKeptWritesFileName); }, 10s));
  EXPECT_EQ(stored_state(), R"({"visits":2})");
  stop();
  start();
  EXPECT_EQ(served("", "visit {{state.visits}}"), "visit 2");
}

}  // namespace
}  // namespace corvanite
