// The scheduler's state: the subscribers of schedule events with their one id counter,
// delivery of each event to every subscriber and the removal of those that refuse, and
// the timers map that deleting or re-arming a schedule empties.

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/runner/cron/scheduler.h"
#include "tests/core/runner/cron/schedule_event_dump.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::EngineFixture;

TEST(ScheduleEvents, JsonFormOfEachVariant) {
  ScheduleRun run;
  run.id = "r1";
  run.schedule_id = "s1";
  run.status = ScheduleRunStatus::Failed;
  struct Case {
    ScheduleEvent event;
    std::string_view start;
  };
  const Case cases[] = {
      {ScheduleChangedEvent{}, R"({"type":"changed"})"},
      {ScheduleRunStartedEvent{"s1", ScheduleRunTrigger::Manual},
       R"({"type":"run_started","schedule_id":"s1","trigger":"manual"})"},
      {ScheduleRunFinishedEvent{run, true}, R"({"type":"run_finished","run":{"id":"r1","schedule_id":"s1",)"},
  };
  for (const auto& c : cases) {
    const std::string json = schedule_event_json(c.event);
    EXPECT_TRUE(json.starts_with(c.start)) << json;
    testing::dump_schedule_event_for_schema(json);
  }
  EXPECT_TRUE(schedule_event_json(ScheduleRunFinishedEvent{run, true}).ends_with(R"("results":[]},"alert":true})"));
}

class SchedulerState : public EngineFixture {};

TEST_F(SchedulerState, EveryEventReachesEverySubscriberUntilItRefuses) {
  Scheduler& scheduler = *engine.schedules;
  std::vector<std::string> first, second;
  std::atomic<bool> second_open{true};
  const auto a = add_schedule_subscriber(scheduler, [&](ScheduleEvent event) {
    first.push_back(schedule_event_json(event));
    return true;
  });
  const auto b = add_schedule_subscriber(scheduler, [&](ScheduleEvent event) {
    if (!second_open) return false;
    second.push_back(schedule_event_json(event));
    return true;
  });
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  ScheduleRun run;
  run.id = "r";
  broadcast_schedule_event(scheduler, ScheduleRunFinishedEvent{run, false});
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.size(), 1u);

  second_open = false;
  broadcast_schedule_event(scheduler, ScheduleChangedEvent{});  // b refuses and is removed
  EXPECT_EQ(scheduler.subscribers.ids(), std::vector<std::uint64_t>{1});
  second_open = true;
  broadcast_schedule_event(scheduler, ScheduleRunStartedEvent{"s", ScheduleRunTrigger::Schedule});
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(second.size(), 1u);

  // Removing an id nobody has changes nothing; ids are never reused.
  remove_schedule_subscriber(scheduler, 99);
  remove_schedule_subscriber(scheduler, a);
  EXPECT_TRUE(scheduler.subscribers.ids().empty());
  EXPECT_EQ(add_schedule_subscriber(scheduler, [](ScheduleEvent) { return true; }), 3u);
}

TEST_F(SchedulerState, ArmingBeforeTheStartAndUnarmingLeaveNoTimer) {
  Scheduler& scheduler = *engine.schedules;
  int stopped = 0;
  unarm_schedule(scheduler, "s1", ScheduleTimer{[&] { ++stopped; }});
  unarm_schedule(scheduler, "s2", ScheduleTimer{[&] { ++stopped; }});
  EXPECT_EQ(armed_schedule_count(scheduler), 2u);
  // A replacement stops the timer it replaces.
  unarm_schedule(scheduler, "s1", ScheduleTimer{[&] { stopped += 10; }});
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(armed_schedule_count(scheduler), 2u);
  // The scheduler has not started: arming takes the schedule's timer away.
  Schedule s;
  s.id = "s1";
  s.cron = "* * * * *";
  arm_schedule(engine, s);
  EXPECT_EQ(stopped, 11);
  EXPECT_EQ(armed_schedule_count(scheduler), 1u);
  unarm_schedule(scheduler, "s2");
  unarm_schedule(scheduler, "s2");
  EXPECT_EQ(stopped, 12);
  EXPECT_EQ(armed_schedule_count(scheduler), 0u);

  {
    std::lock_guard lock(scheduler.running_mutex);
    scheduler.running.insert("s1");
  }
  EXPECT_TRUE(schedule_run_in_progress(scheduler, "s1"));
  EXPECT_FALSE(schedule_run_in_progress(scheduler, "s1 "));
}

}  // namespace
}  // namespace corvanite
