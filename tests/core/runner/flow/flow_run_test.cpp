// Flow runs started on a real engine: a cancel that comes before the run task has taken
// its first step, the summary handed to whoever started the run, and an engine that shuts
// down while a run waits.

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/runner/flow/flow_run.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_group.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

//! Every event of the engine's feed, as a subscriber receives them.
struct FlowFeedRecorder {
  // Guards `events`. The callback takes it for every event, and the shutdown test locks it
  // directly to run its own search.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FlowEvent> events;

  SubscriberList<FlowEvent>::Callback callback() {
    return [this](FlowEvent event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
      // Notifies on every event, whatever its type, because each waiter checks its own condition
      // over the whole list.
      changed.notify_all();
      return true;
    };
  }

  //! The run's finished event, once it came (at most 30 s).
  std::optional<FlowRunFinishedEvent> finished(const std::string& run_id) {
    std::unique_lock lock(mutex);
    std::optional<FlowRunFinishedEvent> found;
    // The predicate is tested before the first wait, so an event that came before this call is
    // found too. Each wake-up searches the list again from the start; on a timeout `found` stays
    // empty and the caller gets nullopt.
    changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& e : events) {
        if (const auto* f = std::get_if<FlowRunFinishedEvent>(&e); f && f->run_id == run_id) found = *f;
      }
      return found.has_value();
    });
    return found;
  }
};

// Two nodes joined by one edge: "s" starts the flow and "d" then waits `ms` milliseconds. "d"
// comes second, which is why the tests read its result with `nodes.at(1)`.
FlowDocument waiting_flow(std::string id, std::uint32_t ms) {
  FlowDocument document;
  document.id = std::move(id);
  document.name = "Waits";
  document.nodes = {FlowNode{"s", "start", "", 0, 0, FlowNodeConfig{FlowStartSettings{}}},
                    FlowNode{"d", "wait", "", 0, 0, FlowNodeConfig{FlowDelaySettings{ms}}}};
  document.edges = {FlowEdge{"w", "s", "out", "d"}};
  return document;
}

//! What the receiver yields, awaited on the engine's runtime.
Result<FlowRunSummary> received_summary(Runtime& runtime, FlowSummaryReceiver receiver) {
  std::promise<Result<FlowRunSummary>> promise;
  auto future = promise.get_future();
  boost::asio::co_spawn(runtime.io(), receiver.receive(),
                        [&promise](std::exception_ptr failure, Result<FlowRunSummary> summary) {
                          // An exception is turned into an error result, so the promise is
                          // fulfilled either way and the test fails with a message instead of
                          // sitting out the 30 s.
                          if (failure) summary = make_error(CoreErrorKind::Internal, "the wait threw");
                          promise.set_value(std::move(summary));
                        });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return make_error(CoreErrorKind::Internal, "no summary within 30 s");
  }
  return future.get();
}

class FlowRunTest : public testing::EngineFixture {
 protected:
  FlowFeedRecorder feed;
  // Subscribes before the test body starts a run, so the recorder sees the run's events from the
  // first one on.
  void SetUp() override { add_flow_subscriber(*engine.flows, feed.callback()); }
};

TEST_F(FlowRunTest, ACancelRightAfterTheStartStillCancelsAndTheStarterGetsTheSummary) {
  auto started = start_flow_run(engine, waiting_flow("f", 10000), FlowTrigger::Schedule);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  // The run task may or may not have taken its first step by now; the checks below hold in both
  // cases. The 10 s wait leaves the cancel ample time to come before the flow would end by itself.
  EXPECT_TRUE(cancel_flow_run(*engine.flows, "f"));
  auto summary = received_summary(*engine.runtime, std::move(started->summary_receiver));
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(summary->run_id, started->run_id);
  EXPECT_EQ(summary->status, FlowRunStatus::Cancelled);
  EXPECT_EQ(summary->trigger, FlowTrigger::Schedule);
  EXPECT_EQ(summary->error, "Cancelled");
  EXPECT_EQ(summary->variables, "null");
  EXPECT_EQ(summary->nodes.at(1).state, FlowNodeState::Skipped);
  const auto finished = feed.finished(started->run_id);
  ASSERT_TRUE(finished.has_value());
  // The starter's receiver and the feed must report the same summary, field for field.
  EXPECT_EQ(finished->summary, *summary);
  EXPECT_FALSE(is_flow_running(*engine.flows, "f"));
}

//! Holds every send lane of the runtime until dropped: a run started meanwhile is
//! spawned, but its task cannot take its first step.
class HeldLanes {
 public:
  explicit HeldLanes(Runtime& runtime) {
    // Half the runtime's I/O threads, but at least one: 8 threads give 4 blocking handlers, and a
    // single thread gives max(1, 0) = 1.
    const std::size_t lanes = std::max<std::size_t>(1, runtime.io_thread_count() / 2);
    // A shared future lets one `set_value` wake every handler; each holds its own copy.
    const std::shared_future<void> released = released_.get_future().share();
    for (std::size_t i = 0; i < lanes; ++i) {
      boost::asio::post(runtime.send_lane(), [released] { (void)released.wait_for(std::chrono::seconds(30)); });
    }
  }
  ~HeldLanes() { release(); }
  void release() {
    // A promise can be fulfilled only once and a second `set_value` throws. The flag lets the
    // destructor follow an explicit `release()`.
    if (!let_go_) released_.set_value();
    let_go_ = true;
  }

 private:
  std::promise<void> released_;
  bool let_go_ = false;
};

TEST_F(FlowRunTest, ACancelBeforeTheRunTaskTakesItsFirstStepIsKept) {
  // Has to be in place before the run starts, or the task could take its first step ahead of the
  // cancel.
  HeldLanes held(*engine.runtime);
  auto started = start_flow_run(engine, waiting_flow("early", 10000), FlowTrigger::Manual);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  // The flow counts as running from the moment it is started, not from its task's first step.
  EXPECT_TRUE(is_flow_running(*engine.flows, "early"));
  EXPECT_TRUE(cancel_flow_run(*engine.flows, "early"));
  // Comes before the wait for the summary, since the run task needs a free lane to notice the
  // cancel and finish.
  held.release();
  auto summary = received_summary(*engine.runtime, std::move(started->summary_receiver));
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(summary->status, FlowRunStatus::Cancelled);
  EXPECT_EQ(summary->error, "Cancelled");
  EXPECT_EQ(summary->succeeded, 0u);
  for (const FlowNodeResult& node : summary->nodes) {
    EXPECT_EQ(node.state, FlowNodeState::Skipped);
    EXPECT_EQ(node.detail, "Not run");  // no node started
  }
  EXPECT_FALSE(is_flow_running(*engine.flows, "early"));
  // The flow runs again: the cancel went with its run.
  auto again = start_flow_run(engine, waiting_flow("early", 1), FlowTrigger::Manual);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  auto second = received_summary(*engine.runtime, std::move(again->summary_receiver));
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(second->status, FlowRunStatus::Success);
}

TEST_F(FlowRunTest, AnEngineThatShutsDownEndsItsWaitingRuns) {
  auto started = start_flow_run(engine, waiting_flow("g", 60000), FlowTrigger::Manual);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  {
    // The lock lives only in this block: the feed's callback needs the same mutex to record what
    // the shutdown sends out.
    std::unique_lock lock(feed.mutex);
    // Waits until "d" is reported as running, so that the shutdown meets a run in the middle of
    // its wait.
    ASSERT_TRUE(feed.changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& e : feed.events) {
        const auto* node = std::get_if<FlowNodeEvent>(&e);
        if (node && node->update.node_id == "d" && node->update.state == FlowNodeState::Running) return true;
      }
      return false;
    }));
  }
  const auto began = std::chrono::steady_clock::now();
  engine.runtime->shutdown();
  // The flow would wait 60 s, so a shutdown that returns in under 30 s has cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(engine.flows->run_tasks->size(), 0u);
  EXPECT_FALSE(is_flow_running(*engine.flows, "g"));
  const auto finished = feed.finished(started->run_id);
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(finished->summary.status, FlowRunStatus::Cancelled);
  // "d" had started, so its detail is "Cancelled", not the "Not run" of a node that was never
  // reached.
  EXPECT_EQ(finished->summary.nodes.at(1).detail, "Cancelled");
  // Nothing starts on an engine that has shut down.
  auto refused = start_flow_run(engine, waiting_flow("h", 1), FlowTrigger::Manual);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::Internal);
}

}  // namespace
}  // namespace corvanite
