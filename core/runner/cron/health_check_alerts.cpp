/*
 * Turns failed health checks among the schedule events into desktop notifications. The subscribed
 * callback builds the title and body on the thread that delivers the event, and leaves only the
 * showing to a job on the blocking pool.
 */
#include "core/runner/cron/health_check_alerts.h"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/runner/run_context.h"
#include "core/platform/notifications.h"
#include "core/runner/cron/scheduler.h"
#include "core/runtime/blocking.h"

namespace corvanite {

std::optional<HealthCheckAlert> health_check_alert_of(const ScheduleEvent& event) {
  const auto* finished = std::get_if<ScheduleRunFinishedEvent>(&event);
  if (finished == nullptr || !finished->alert) return std::nullopt;
  const ScheduleRun& run = finished->run;
  // An empty message would make an empty notification: it reads as none.
  const bool has_message = run.message && !run.message->empty();
  return HealthCheckAlert{fmt::format("Health check failed: {}", run.schedule_name),
                          has_message ? *run.message : std::string("The health check failed.")};
}

bool notify_health_check_failure(Runtime& runtime, const std::shared_ptr<DesktopNotifier>& notifier,
                                 const ScheduleEvent& event) {
  auto alert = health_check_alert_of(event);
  if (!alert || !notifier) return true;
  // The job may run after this call has returned, so it owns the alert's text and a share of the
  // notifier and keeps no reference to the event.
  post_blocking_job(blocking_pool(runtime), [notifier, alert = std::move(*alert)] {
    notifier->notify(alert.title, alert.body);
  });
  return true;
}

std::uint64_t subscribe_health_check_alerts(const RunContext& engine, std::shared_ptr<DesktopNotifier> notifier) {
  // The callback holds the runtime as long as the subscriber list holds the callback.
  std::shared_ptr<Runtime> runtime = engine.runtime;
  // The engine's schedules and runtime must both be set: one is dereferenced here, the other at
  // each event. A null notifier is accepted, and its alerts are dropped.
  return add_schedule_subscriber(*engine.schedules,
                                 [runtime = std::move(runtime), notifier = std::move(notifier)](ScheduleEvent event) {
                                   return notify_health_check_failure(*runtime, notifier, event);
                                 });
}

}  // namespace corvanite
