#pragma once
// The desktop notification of a failed health check: a `run_finished` whose alert is set
// becomes "Health check failed: <schedule name>" with the run's message. Every other event
// is left alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/runner/cron/schedule_event.h"

namespace corvanite {

class DesktopNotifier;
class Runtime;
struct RunContext;

//! A notification's title and body.
struct HealthCheckAlert {
  std::string title;
  std::string body;
  bool operator==(const HealthCheckAlert&) const = default;
};

//! The notification an event asks for: only a `run_finished` with its alert set has one.
std::optional<HealthCheckAlert> health_check_alert_of(const ScheduleEvent& event);

//! Shows the event's notification, if it has one, from the runtime's blocking pool (a
//! notification service may keep the caller waiting). Always true: the event counts as
//! delivered whether or not a notification was shown.
bool notify_health_check_failure(Runtime& runtime, const std::shared_ptr<DesktopNotifier>& notifier,
                                 const ScheduleEvent& event);

//! Subscribes the notifier to the engine's schedule events for as long as the engine
//! lives; returns the subscriber id, taken from the one counter of every subscriber.
std::uint64_t subscribe_health_check_alerts(const RunContext& engine, std::shared_ptr<DesktopNotifier> notifier);

}  // namespace corvanite
