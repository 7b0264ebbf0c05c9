// Flows on their own interval, on a real engine with one-second periods: nothing is armed
// before the scheduler starts, runs come a period apart and never overlap, a save re-arms
// only a changed schedule, and a timer ends when its flow is deleted or gone. Waits are
// bounded waits on the run feed and the database.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_schedules.h"
#include "core/runner/flow/flow_store.h"
#include "core/runtime/task_group.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using Clock = std::chrono::steady_clock;

FlowDocument interval_flow(std::string id, std::uint32_t every_secs, std::uint32_t delay_ms = 0,
                           FlowTrigger trigger = FlowTrigger::Schedule) {
  FlowDocument document;
  document.id = std::move(id);
  document.name = "Every " + std::to_string(every_secs);
  document.nodes = {FlowNode{"s", "start", "", 0, 0, FlowNodeConfig{FlowStartSettings{trigger, every_secs}}},
                    FlowNode{"d", "wait", "", 0, 0, FlowNodeConfig{FlowDelaySettings{delay_ms}}}};
  document.edges = {FlowEdge{"w", "s", "out", "d"}};
  return document;
}

//! When each run of the engine's flows started and ended, as the feed announced them. The
//! subscriber shares the log's state, so that a broadcast still under way when the log
//! goes finds it alive.
class IntervalRunLog {
 public:
  struct Start {
    std::string flow_id;
    FlowTrigger trigger;
    Clock::time_point at;
  };

  explicit IntervalRunLog(FlowRuntime& flows) : flows_(flows), state_(std::make_shared<State>()) {
    id_ = add_flow_subscriber(flows_, [state = state_](FlowEvent event) {
      std::lock_guard lock(state->mutex);
      if (const auto* started = std::get_if<FlowRunStartedEvent>(&event)) {
        state->starts.push_back({started->flow_id, started->trigger, Clock::now()});
      } else if (const auto* finished = std::get_if<FlowRunFinishedEvent>(&event)) {
        state->finishes.push_back({finished->flow_id, finished->summary.status});
      }
      state->changed.notify_all();
      return true;
    });
  }
  ~IntervalRunLog() { remove_flow_subscriber(flows_, id_); }

  //! The flow's run starts, once there are `count` (at most `limit` waited).
  std::vector<Start> starts(const std::string& flow_id, std::size_t count,
                            std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(state_->mutex);
    std::vector<Start> found;
    state_->changed.wait_for(lock, limit, [&] {
      found.clear();
      for (const Start& start : state_->starts) {
        if (start.flow_id == flow_id) found.push_back(start);
      }
      return found.size() >= count;
    });
    return found;
  }
  std::vector<FlowRunStatus> finishes(const std::string& flow_id) {
    std::lock_guard lock(state_->mutex);
    std::vector<FlowRunStatus> out;
    for (const auto& [id, status] : state_->finishes) {
      if (id == flow_id) out.push_back(status);
    }
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Start> starts;
    std::vector<std::pair<std::string, FlowRunStatus>> finishes;
  };
  FlowRuntime& flows_;
  std::shared_ptr<State> state_;
  std::uint64_t id_ = 0;
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class FlowSchedulesTest : public testing::EngineFixture {
 protected:
  FlowDocument save(FlowDocument document) {
    auto saved = save_flow(engine, std::move(document));
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? *saved : FlowDocument{};
  }
  std::uint32_t start_scheduler() {
    auto count = flow_start_scheduler(engine);
    EXPECT_TRUE(count) << count.error().message;
    return count ? *count : 0;
  }
  std::vector<std::string> scheduled() {
    auto ids = scheduled_flow_ids(*engine.flows);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  IntervalRunLog log{*engine.flows};
};

TEST_F(FlowSchedulesTest, NothingRunsBeforeTheSchedulerStartsThenEveryPeriod) {
  save(interval_flow("tick", 1));
  save(interval_flow("by-hand", 1, 0, FlowTrigger::Manual));
  EXPECT_TRUE(scheduled().empty());
  const Clock::time_point armed = Clock::now();
  EXPECT_EQ(start_scheduler(), 1u);
  EXPECT_EQ(scheduled(), std::vector<std::string>{"tick"});
  // A flow stored behind the store's back is not armed by a second start.
  exec_sql("INSERT INTO flows (id, name, document_json, created_at, updated_at) SELECT 'sneaked', name, "
           "replace(document_json, '\"tick\"', '\"sneaked\"'), created_at, updated_at FROM flows WHERE id = 'tick'");
  EXPECT_EQ(start_scheduler(), 1u);

  const auto starts = log.starts("tick", 3);
  ASSERT_GE(starts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(starts[i].trigger, FlowTrigger::Schedule);
    EXPECT_GE(seconds_between(armed, starts[i].at), 0.95 * static_cast<double>(i + 1));
  }
  EXPECT_TRUE(testing::poll_until([&] { return query_int("SELECT count(*) FROM flow_runs WHERE flow_id = 'tick'") >= 3; }));
  EXPECT_EQ(query_text("SELECT trigger FROM flow_runs WHERE flow_id = 'tick' LIMIT 1"), "schedule");
  EXPECT_TRUE(log.starts("by-hand", 1, std::chrono::milliseconds(0)).empty());
  EXPECT_TRUE(log.starts("sneaked", 1, std::chrono::milliseconds(0)).empty());
}

TEST_F(FlowSchedulesTest, ARunThatOutlastsItsPeriodIsNeverOverlappedNorQueuedBehind) {
  save(interval_flow("slow", 1, 2500));
  ASSERT_EQ(start_scheduler(), 1u);
  const auto starts = log.starts("slow", 2, std::chrono::seconds(20));
  ASSERT_GE(starts.size(), 2u);
  // The first run ends 3.5 s after arming; the ticks at 2 s and 3 s are skipped and the
  // next run starts at the tick of 4 s, not at once when the first one ended.
  EXPECT_GE(seconds_between(starts[0].at, starts[1].at), 2.75);
}

TEST_F(FlowSchedulesTest, ASaveReArmsOnlyAChangedSchedule) {
  save(interval_flow("f", 1));
  ASSERT_EQ(start_scheduler(), 1u);
  const Clock::time_point armed = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // half a period into the timer's phase
  save(interval_flow("f", 0));  // 0 counts as 1: the same schedule, the same timer
  const auto first = log.starts("f", 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_LT(seconds_between(armed, first[0].at), 1.4);  // a new timer would have started at 1.5 s

  save(interval_flow("f", 1, 0, FlowTrigger::Manual));
  EXPECT_TRUE(scheduled().empty());
  save(interval_flow("f", 3));
  save(interval_flow("f", 2));
  EXPECT_EQ(scheduled(), std::vector<std::string>{"f"});
  const std::size_t before = log.starts("f", 1).size();
  const auto later = log.starts("f", before + 2, std::chrono::seconds(20));
  ASSERT_GE(later.size(), before + 2);
  const double gap = seconds_between(later[before].at, later[before + 1].at);
  EXPECT_GE(gap, 1.9);
  EXPECT_LT(gap, 2.9);
}

TEST_F(FlowSchedulesTest, AFlowWithIssuesIsRefusedAtEveryTickAndNeverRecorded) {
  FlowDocument broken = interval_flow("broken", 1);
  broken.edges.push_back(FlowEdge{"x", "d", "out", "nowhere"});
  save(broken);
  ASSERT_EQ(start_scheduler(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  EXPECT_TRUE(log.starts("broken", 1, std::chrono::milliseconds(0)).empty());
  EXPECT_EQ(query_int("SELECT count(*) FROM flow_runs"), 0);
  EXPECT_EQ(scheduled(), std::vector<std::string>{"broken"});
}

TEST_F(FlowSchedulesTest, DeletingStopsTheTimerAndTheRunAndAVanishedFlowEndsItsTimer) {
  save(interval_flow("doomed", 1, 60000));
  save(interval_flow("vanishes", 1));
  ASSERT_EQ(start_scheduler(), 2u);
  ASSERT_EQ(log.starts("doomed", 1).size(), 1u);
  exec_sql("DELETE FROM flows WHERE id = 'vanishes'");
  ASSERT_TRUE(delete_flow(engine, "doomed").value_or(false));
  EXPECT_TRUE(testing::poll_until([&] { return log.finishes("doomed").size() == 1; }));
  EXPECT_EQ(log.finishes("doomed"), std::vector<FlowRunStatus>{FlowRunStatus::Cancelled});
  // The vanished flow's timer ends at its next tick but keeps its entry; no task is left.
  EXPECT_TRUE(testing::poll_until([&] { return engine.flows->run_tasks->size() == 0; }));
  EXPECT_EQ(scheduled(), std::vector<std::string>{"vanishes"});
  EXPECT_EQ(start_scheduler(), 1u);
  EXPECT_LE(log.starts("vanishes", 2, std::chrono::milliseconds(0)).size(), 1u);
}

TEST_F(FlowSchedulesTest, ConcurrencyManyArmsOfOneFlowLeaveOneTimer) {
  ASSERT_EQ(start_scheduler(), 0u);
  const FlowDocument document = interval_flow("raced", 60);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) arm_flow_schedule(engine, document);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(scheduled(), std::vector<std::string>{"raced"});
  // Every replaced timer ends; the one left waits for its first tick.
  EXPECT_TRUE(testing::poll_until([&] { return engine.flows->run_tasks->size() == 1; }));
  unschedule_flow(*engine.flows, "raced");
  EXPECT_TRUE(testing::poll_until([&] { return engine.flows->run_tasks->size() == 0; }));
  EXPECT_TRUE(scheduled().empty());
}

}  // namespace
}  // namespace corvanite
