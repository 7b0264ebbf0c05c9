// The shared mock state under concurrent route scripts: operations applied from many
// blocking workers at once, snapshots and listings taken meanwhile, and the delayed save
// that follows them.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "core/mock/state/mock_state.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

class MockStateConcurrency : public testing::EngineFixture {};

TEST_F(MockStateConcurrency, ConcurrentScriptOperationsAllCountAndReadersSeeWholeResults) {
  constexpr int kWorkers = 8;
  constexpr int kRunsEach = 100;
  MockState& state = *engine.mock_state;
  std::vector<std::promise<void>> done(kWorkers + 1);
  std::atomic<bool> writers_done{false};
  std::atomic<int> torn{0};
  for (int w = 0; w < kWorkers; ++w) {
    boost::asio::post(engine.runtime->blocking_pool(), [&, w] {
      for (int i = 0; i < kRunsEach; ++i) {
        // One run's operations: both keys move together under one lock.
        const std::vector<StateOp> ops = {StateIncOp{"a", 1}, StateIncOp{"b", 1},
                                          StatePushOp{"log", w * kRunsEach + i}};
        EXPECT_TRUE(apply_script_state_ops(state, ops).empty());
      }
      done[w].set_value();
    });
  }
  // A reader meanwhile: every snapshot holds whole runs, never a's change without b's.
  boost::asio::post(engine.runtime->blocking_pool(), [&] {
    for (int i = 0; i < 10000 && !writers_done.load(); ++i) {
      const json snapshot = mock_state_snapshot(state);
      if (snapshot.value("a", 0) != snapshot.value("b", 0)) ++torn;
      (void)list_mock_state_entries(state);
    }
    done[kWorkers].set_value();
  });
  for (int w = 0; w < kWorkers; ++w) done[w].get_future().wait();
  writers_done = true;
  done[kWorkers].get_future().wait();

  EXPECT_EQ(torn.load(), 0);
  const json snapshot = mock_state_snapshot(state);
  EXPECT_EQ(snapshot["a"], kWorkers * kRunsEach);
  EXPECT_EQ(snapshot["b"], kWorkers * kRunsEach);
  EXPECT_EQ(snapshot["log"].size(), 800u);
  // The saves that followed end with the whole state in the row.
  const std::string expected = snapshot.dump();
  EXPECT_TRUE(testing::poll_until([&] {
    return !state.save_pending.load() &&
           query_text("SELECT COALESCE((SELECT value_json FROM app_settings WHERE key = 'mock.state'), '')") ==
               expected;
  }));
}

TEST(MockStateShutdown, AChangeWaitingForItsSaveAtShutdownIsWrittenAndTheEngineIsFreed) {
  // A script's change on the runtime's threads waits for its delayed save; the engine
  // shuts down before the delay is over. The shutdown writes the change, and nothing
  // queued on the stopped runtime keeps the state (and through it the runtime) alive.
  testing::TempDir dir;
  std::weak_ptr<MockState> state;
  std::weak_ptr<Runtime> runtime;
  {
    auto started = new_core_engine({.data_dir = dir.path(),
                                    .credential_store = std::make_shared<MemoryCredentialStore>(),
                                    .runtime = {},
                                    .debug_server_port = 0,
                                    .demo_broker_port = 0,
                                    .demo_grpc_port = 0,
                                    .proxy_port = 0,
                                    .first_mock_port = 0});
    ASSERT_TRUE(started.has_value()) << started.error().display();
    CoreEngine engine = std::move(*started);
    state = engine.mock_state;
    runtime = engine.runtime;
    std::promise<bool> applied;
    boost::asio::post(engine.runtime->io(), [&] {
      const std::vector<StateOp> ops = {StateSetOp{"k", 1}};
      applied.set_value(apply_script_state_ops(*engine.mock_state, ops).empty());
    });
    ASSERT_TRUE(applied.get_future().get());
    EXPECT_TRUE(engine.mock_state->save_pending.load());  // the delay is not over
    engine.runtime->shutdown();
  }
  EXPECT_TRUE(state.expired());
  EXPECT_TRUE(runtime.expired());
  SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT value_json FROM app_settings WHERE key = 'mock.state'").getString(),
            json({{"k", 1}}).dump());
}

}  // namespace
}  // namespace corvanite
