// Which schedule events become a desktop notification, with what title and body, and the
// subscriber that hands them to a notifier: it takes its id from the one counter and
// reports every event as delivered, so it is never removed.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/notifications.h"
#include "core/runner/cron/health_check_alerts.h"
#include "core/runner/cron/scheduler.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

//! Notifications as they were asked for.
class RecordingNotifier final : public DesktopNotifier {
 public:
  // Runs on whichever thread delivers the alert while the test thread may sit in wait_for, so
  // shown_ is changed only under the lock and each entry wakes the waiter.
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, body});
    changed_.notify_all();
  }
  // Returns a copy of the list once it holds at least count entries, or whatever it holds after
  // ten seconds. A timeout is not reported, so the caller has to check the size before indexing.
  std::vector<HealthCheckAlert> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return shown_.size() >= count; });
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HealthCheckAlert> shown_;
};

// The status is Failed whatever the arguments, so the alert flag is what separates a shown run
// from a silent one in the cases below.
ScheduleRunFinishedEvent finished(std::string name, std::optional<std::string> message, bool alert) {
  ScheduleRun run;
  run.schedule_name = std::move(name);
  run.status = ScheduleRunStatus::Failed;
  run.message = std::move(message);
  return ScheduleRunFinishedEvent{std::move(run), alert};
}

TEST(HealthCheckAlerts, OnlyAFinishedRunWithItsAlertSetIsShown) {
  struct Case {
    const char* name;
    ScheduleEvent event;
    std::optional<HealthCheckAlert> alert;
  };
  // An empty message takes the same fallback body as a missing one, while an empty name is kept,
  // leaving the title ending in "failed: ". The "no alert" row has a failed run with a message and
  // still gives nothing.
  const Case cases[] = {
      {"alert with a message", finished("Api", "2 of 3 requests failed", true),
       HealthCheckAlert{"Health check failed: Api", "2 of 3 requests failed"}},
      {"alert without a message", finished("Api", std::nullopt, true),
       HealthCheckAlert{"Health check failed: Api", "The health check failed."}},
      {"an empty message reads as none", finished("", "", true),
       HealthCheckAlert{"Health check failed: ", "The health check failed."}},
      {"no alert", finished("Api", "2 of 3 requests failed", false), std::nullopt},
      {"changed", ScheduleChangedEvent{}, std::nullopt},
      {"run started", ScheduleRunStartedEvent{"s", ScheduleRunTrigger::Schedule}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(health_check_alert_of(c.event), c.alert);
  }
}

class HealthCheckSubscriber : public testing::EngineFixture {};

TEST_F(HealthCheckSubscriber, TakesTheNextIdAndKeepsEveryEvent) {
  Scheduler& scheduler = *engine.schedules;
  // This subscriber exists to read the counter: whatever id it gets, the next subscription must
  // get that id plus one.
  const auto before = add_schedule_subscriber(scheduler, [](ScheduleEvent) { return true; });
  auto notifier = std::make_shared<RecordingNotifier>();
  const auto id = subscribe_health_check_alerts(engine, notifier);
  EXPECT_EQ(id, before + 1);

  // The change and the quiet run must show nothing, the loud and bare runs one notification each.
  // Two is therefore the count to wait for, and a wrongly shown event would put a foreign entry
  // among them.
  broadcast_schedule_event(scheduler, ScheduleChangedEvent{});
  broadcast_schedule_event(scheduler, finished("Quiet", "1 of 1 requests failed", false));
  broadcast_schedule_event(scheduler, finished("Loud", "1 of 1 requests failed", true));
  broadcast_schedule_event(scheduler, finished("Bare", std::nullopt, true));
  const auto shown = notifier->wait_for(2);
  ASSERT_EQ(shown.size(), 2u);
  // Shown from the blocking pool, so in either order.
  const HealthCheckAlert loud{"Health check failed: Loud", "1 of 1 requests failed"};
  const HealthCheckAlert bare{"Health check failed: Bare", "The health check failed."};
  EXPECT_TRUE((shown[0] == loud && shown[1] == bare) || (shown[0] == bare && shown[1] == loud));
  // Still subscribed after every kind of event.
  const std::vector<std::uint64_t> ids = scheduler.subscribers.ids();
  // Looks for the id itself, since the subscriber added first is in the list too.
  EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
}

}  // namespace
}  // namespace corvanite
