// The lane route scripts run on, with plain jobs in place of script runs: as many runs
// admitted as it has threads and waiting places, the rest refused at once on the caller's
// thread; stop() tells every admitted run to stop and refuses later ones; the lane's end
// still runs each queued job once (told to stop), so every caller is answered.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "core/mock/script/route_script_lane.h"
#include "core/scripting/script_host_client.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

constexpr std::size_t kThreads = 2;
constexpr std::size_t kWaiting = 3;

//! What became of one submission.
struct LaneRun {
  std::shared_ptr<ScriptRunStop> stop = std::make_shared<ScriptRunStop>();
  std::atomic<int> admitted{0};
  std::atomic<int> refused{0};
  std::atomic<bool> refused_on_caller{false};
  std::atomic<bool> saw_stop{false};
};

//! Submits a job that, admitted, holds its thread until `gate` opens or its stop is
//! requested.
void submit(RouteScriptLane& lane, LaneRun& run, const std::atomic<bool>& gate) {
  const auto caller = std::this_thread::get_id();
  lane.submit(run.stop, [&run, &gate, caller](bool admitted) {
    if (!admitted) {
      ++run.refused;
      run.refused_on_caller = std::this_thread::get_id() == caller;
      return;
    }
    ++run.admitted;
    testing::poll_until([&] { return gate.load() || run.stop->requested(); }, std::chrono::seconds(10),
                        std::chrono::milliseconds(1));
    run.saw_stop = run.stop->requested();
  });
}

TEST(RouteScriptLane, AdmitsItsThreadsAndWaitingPlacesAndRefusesTheRestOnTheCallersThread) {
  std::atomic<bool> gate{false};
  std::vector<LaneRun> runs(kThreads + kWaiting + 2);
  RouteScriptLane lane(kThreads, kWaiting);
  EXPECT_EQ(lane.bound(), kThreads + kWaiting);
  for (LaneRun& run : runs) submit(lane, run, gate);
  // The refusals are done when submit returns.
  for (std::size_t i = lane.bound(); i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].refused, 1) << i;
    EXPECT_TRUE(runs[i].refused_on_caller) << i;
  }
  ASSERT_TRUE(testing::poll_until([&] { return lane.counts().running == kThreads; }));
  RouteScriptLane::Counts counts = lane.counts();
  EXPECT_EQ(counts.admitted, lane.bound());
  EXPECT_EQ(counts.finished, 0u);
  EXPECT_EQ(counts.refused, runs.size() - lane.bound());

  gate = true;
  ASSERT_TRUE(testing::poll_until([&] { return lane.counts().finished == lane.bound(); }));
  counts = lane.counts();
  EXPECT_EQ(counts.admitted, 0u);
  EXPECT_EQ(counts.running, 0u);
  for (std::size_t i = 0; i < lane.bound(); ++i) {
    EXPECT_EQ(runs[i].admitted, 1) << i;
    EXPECT_EQ(runs[i].refused, 0) << i;
    EXPECT_FALSE(runs[i].saw_stop) << i;
  }
  // A place freed is a place to be had again.
  LaneRun again;
  submit(lane, again, gate);
  EXPECT_TRUE(testing::poll_until([&] { return lane.counts().finished == lane.bound() + 1; }));
  EXPECT_EQ(again.admitted, 1);
}

// Running and queued runs alike are told to stop, by stop() or by the lane's end, and
// each queued one still runs once, so that its caller is answered.
TEST(RouteScriptLane, AStopTellsEveryAdmittedRunToStopAndTheLanesEndRunsTheQueuedOnes) {
  struct Case {
    const char* name;
    bool stop_first;
  };
  for (const Case& c : {Case{"stop(), then the lane goes", true}, Case{"the lane goes", false}}) {
    SCOPED_TRACE(c.name);
    const std::atomic<bool> gate{false};  // never opens: only the stops end the runs
    std::vector<LaneRun> runs(kThreads + kWaiting);
    LaneRun later;
    {
      RouteScriptLane lane(kThreads, kWaiting);
      for (LaneRun& run : runs) submit(lane, run, gate);
      ASSERT_TRUE(testing::poll_until([&] { return lane.counts().running == kThreads; }));
      if (c.stop_first) {
        lane.stop();
        lane.stop();  // idempotent
        for (const LaneRun& run : runs) EXPECT_TRUE(run.stop->requested());
        submit(lane, later, gate);
        EXPECT_EQ(later.refused, 1);
        EXPECT_TRUE(later.refused_on_caller);
        EXPECT_TRUE(testing::poll_until([&] { return lane.counts().finished == runs.size(); }));
        EXPECT_EQ(lane.counts().refused, 1u);
      }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].admitted, 1) << i;
      EXPECT_EQ(runs[i].refused, 0) << i;
      EXPECT_TRUE(runs[i].saw_stop) << i;
    }
  }
}

}  // namespace
}  // namespace corvanite
