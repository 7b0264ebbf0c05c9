/*
 * Builds the timeline lines for steps around the HTTP exchange and hands them to an event sink,
 * which relay_sink can wrap to mark the lines of a nested send.
 */
#include "core/pipeline/timeline.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace corvanite {

std::string time_of_day_utc() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return fmt::format("{:02}:{:02}:{:02}.{:03}", parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
}

void emit_timeline_line(const EventSink& on_event, std::string_view phase, std::string message) {
  if (!on_event) return;
  StreamTelemetryEvent event;
  event.seq = 0;
  event.timestamp_ms = time_of_day_utc();
  event.phase = std::string(phase);
  event.message = std::move(message);
  event.bytes_transferred = 0;
  on_event(std::move(event));
}

void emit_timed_progress(const EventSink& on_event, std::string message) {
  emit_timeline_line(on_event, "Script", std::move(message));
}

EventSink relay_sink(const EventSink& outer, std::string name) {
  if (!outer) return {};
  // The outer sink is copied in, so the relay can outlive the reference it was made from. A relay
  // "b" made over a relay "a" turns "hi" into "a: b: hi".
  return [outer, name = std::move(name)](StreamTelemetryEvent event) {
    event.message = name + ": " + event.message;
    outer(std::move(event));
  };
}

}  // namespace corvanite
