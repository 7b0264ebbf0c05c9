// Flows on their own interval, on a real engine with one-second periods on the schedules'
// clock, which the tests set by hand: nothing is armed before the scheduler starts, runs
// come a period apart and never overlap, a save re-arms only a changed schedule, and a
// timer ends when its flow is deleted or gone. Waits are bounded waits on the run feed,
// the clock's next wake-up and the database.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/cron/scheduler.h"
#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_schedules.h"
#include "core/runner/flow/flow_store.h"
#include "core/runtime/task_group.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/set_schedule_clock.h"

namespace corvanite {
namespace {

//! Where the schedules' clock stands when a test begins, in Unix seconds.
constexpr std::int64_t kArmedAt = 1'700'000'000;
constexpr std::int64_t kSecond = testing::SetScheduleClock::kNanosPerSecond;

//! The clock reading `seconds` after kArmedAt, in nanoseconds since the epoch.
constexpr std::int64_t tick_at(double seconds) {
  return kArmedAt * kSecond + static_cast<std::int64_t>(seconds * static_cast<double>(kSecond));
}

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

//! Each run of the engine's flows as the feed announced it, with the schedules' clock
//! reading when it started. The subscriber shares the log's state, so that a broadcast
//! still under way when the log goes finds it alive.
class IntervalRunLog {
 public:
  struct Start {
    std::string flow_id;
    FlowTrigger trigger;
    std::int64_t at = 0;  //!< the clock's reading, in nanoseconds since the epoch
  };

  IntervalRunLog(FlowRuntime& flows, std::shared_ptr<testing::SetScheduleClock> clock)
      : flows_(flows), state_(std::make_shared<State>()) {
    id_ = add_flow_subscriber(flows_, [state = state_, clock = std::move(clock)](FlowEvent event) {
      std::lock_guard lock(state->mutex);
      if (const auto* started = std::get_if<FlowRunStartedEvent>(&event)) {
        state->starts.push_back({started->flow_id, started->trigger, clock->now_nanos()});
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

class FlowSchedulesTest : public testing::EngineFixture {
 protected:
  FlowSchedulesTest() { engine.schedules->clock = clock; }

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
  //! Waits until a timer sleeps toward `at`: the tick before it has been handled.
  bool timer_waits_for(std::int64_t at) {
    return testing::poll_until([&] { return clock->sleeping_toward_nanos() == at; });
  }
  //! Waits until the flow's `count`-th run has ended and the flow no longer counts as running.
  bool runs_ended(const std::string& flow_id, std::size_t count) {
    return testing::poll_until(
        [&] { return log.finishes(flow_id).size() >= count && !is_flow_running(*engine.flows, flow_id); });
  }

  std::shared_ptr<testing::SetScheduleClock> clock = std::make_shared<testing::SetScheduleClock>(kArmedAt);
  IntervalRunLog log{*engine.flows, clock};
};

TEST_F(FlowSchedulesTest, NothingRunsBeforeTheSchedulerStartsThenEveryPeriod) {
  save(interval_flow("tick", 1));
  save(interval_flow("by-hand", 1, 0, FlowTrigger::Manual));
  EXPECT_TRUE(scheduled().empty());
  EXPECT_EQ(start_scheduler(), 1u);
  EXPECT_EQ(scheduled(), std::vector<std::string>{"tick"});
  // A flow stored behind the store's back is not armed by a second start.
  exec_sql("INSERT INTO flows (id, name, document_json, created_at, updated_at) SELECT 'sneaked', name, "
           "replace(document_json, '\"tick\"', '\"sneaked\"'), created_at, updated_at FROM flows WHERE id = 'tick'");
  EXPECT_EQ(start_scheduler(), 1u);

  for (std::size_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(timer_waits_for(tick_at(static_cast<double>(i))));
    clock->set(kArmedAt + static_cast<std::int64_t>(i));
    const auto starts = log.starts("tick", i);
    ASSERT_EQ(starts.size(), i);
    EXPECT_EQ(starts[i - 1].trigger, FlowTrigger::Schedule);
    EXPECT_EQ(starts[i - 1].at, tick_at(static_cast<double>(i)));
    ASSERT_TRUE(runs_ended("tick", i));
  }
  EXPECT_TRUE(testing::poll_until([&] { return query_int("SELECT count(*) FROM flow_runs WHERE flow_id = 'tick'") >= 3; }));
  EXPECT_EQ(query_text("SELECT trigger FROM flow_runs WHERE flow_id = 'tick' LIMIT 1"), "schedule");
  EXPECT_TRUE(log.starts("by-hand", 1, std::chrono::milliseconds(0)).empty());
  EXPECT_TRUE(log.starts("sneaked", 1, std::chrono::milliseconds(0)).empty());
}

TEST_F(FlowSchedulesTest, ARunThatOutlastsItsPeriodIsNeverOverlappedNorQueuedBehind) {
  save(interval_flow("slow", 1, 60000));
  ASSERT_EQ(start_scheduler(), 1u);
  ASSERT_TRUE(timer_waits_for(tick_at(1)));
  clock->set(kArmedAt + 1);
  ASSERT_EQ(log.starts("slow", 1).size(), 1u);
  // The ticks at 2 s and 3 s find the run still going and are skipped.
  for (int second = 2; second <= 3; ++second) {
    SCOPED_TRACE(second);
    ASSERT_TRUE(timer_waits_for(tick_at(second)));
    clock->set(kArmedAt + second);
    ASSERT_TRUE(timer_waits_for(tick_at(second + 1)));
  }
  ASSERT_TRUE(cancel_flow_run(*engine.flows, "slow"));
  ASSERT_TRUE(runs_ended("slow", 1));
  EXPECT_EQ(log.starts("slow", 2, std::chrono::milliseconds(0)).size(), 1u);
  // The next run starts at the tick of 4 s, not at once when the first one ended.
  clock->set(kArmedAt + 4);
  const auto starts = log.starts("slow", 2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].at, tick_at(4));
  ASSERT_TRUE(cancel_flow_run(*engine.flows, "slow"));
  EXPECT_TRUE(runs_ended("slow", 2));
}

TEST_F(FlowSchedulesTest, ASaveReArmsOnlyAChangedSchedule) {
  save(interval_flow("f", 1));
  ASSERT_EQ(start_scheduler(), 1u);
  ASSERT_TRUE(timer_waits_for(tick_at(1)));
  clock->advance(std::chrono::milliseconds(500));  // half a period into the timer's phase
  save(interval_flow("f", 0));                     // 0 counts as 1: the same schedule, the same timer
  clock->set(kArmedAt + 1);
  const auto first = log.starts("f", 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].at, tick_at(1));  // a new timer would have waited until 1.5 s
  ASSERT_TRUE(runs_ended("f", 1));

  save(interval_flow("f", 1, 0, FlowTrigger::Manual));
  EXPECT_TRUE(scheduled().empty());
  save(interval_flow("f", 3));
  save(interval_flow("f", 2));  // armed at 1 s: ticks at 3 s and 5 s
  EXPECT_EQ(scheduled(), std::vector<std::string>{"f"});
  ASSERT_TRUE(timer_waits_for(tick_at(3)));
  clock->set(kArmedAt + 3);
  ASSERT_EQ(log.starts("f", 2).size(), 2u);
  ASSERT_TRUE(runs_ended("f", 2));
  ASSERT_TRUE(timer_waits_for(tick_at(5)));
  clock->set(kArmedAt + 5);
  const auto later = log.starts("f", 3);
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[1].at, tick_at(3));
  EXPECT_EQ(later[2].at, tick_at(5));
}

TEST_F(FlowSchedulesTest, AFlowWithIssuesIsRefusedAtEveryTickAndNeverRecorded) {
  FlowDocument broken = interval_flow("broken", 1);
  broken.edges.push_back(FlowEdge{"x", "d", "out", "nowhere"});
  save(broken);
  ASSERT_EQ(start_scheduler(), 1u);
  for (int second = 1; second <= 2; ++second) {
    SCOPED_TRACE(second);
    ASSERT_TRUE(timer_waits_for(tick_at(second)));
    clock->set(kArmedAt + second);
    ASSERT_TRUE(timer_waits_for(tick_at(second + 1)));  // the tick was handled
  }
  EXPECT_TRUE(log.starts("broken", 1, std::chrono::milliseconds(0)).empty());
  EXPECT_EQ(query_int("SELECT count(*) FROM flow_runs"), 0);
  EXPECT_EQ(scheduled(), std::vector<std::string>{"broken"});
}

TEST_F(FlowSchedulesTest, DeletingStopsTheTimerAndTheRunAndAVanishedFlowEndsItsTimer) {
  save(interval_flow("doomed", 1, 60000));
  save(interval_flow("vanishes", 1));
  ASSERT_EQ(start_scheduler(), 2u);
  ASSERT_TRUE(timer_waits_for(tick_at(1)));
  clock->set(kArmedAt + 1);
  ASSERT_EQ(log.starts("doomed", 1).size(), 1u);
  ASSERT_EQ(log.starts("vanishes", 1).size(), 1u);
  ASSERT_TRUE(runs_ended("vanishes", 1));
  exec_sql("DELETE FROM flows WHERE id = 'vanishes'");
  ASSERT_TRUE(delete_flow(engine, "doomed").value_or(false));
  EXPECT_TRUE(testing::poll_until([&] { return log.finishes("doomed").size() == 1; }));
  EXPECT_EQ(log.finishes("doomed"), std::vector<FlowRunStatus>{FlowRunStatus::Cancelled});
  // The vanished flow's timer ends at its next tick but keeps its entry; no task is left.
  clock->set(kArmedAt + 2);
  EXPECT_TRUE(testing::poll_until([&] { return engine.flows->run_tasks->size() == 0; }));
  EXPECT_EQ(scheduled(), std::vector<std::string>{"vanishes"});
  EXPECT_EQ(start_scheduler(), 1u);
  EXPECT_EQ(log.starts("vanishes", 2, std::chrono::milliseconds(0)).size(), 1u);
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
