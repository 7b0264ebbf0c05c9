#pragma once
// The schedules' feed: `ScheduleEvent`, tagged by `type`, handed to every subscriber of
// `schedule_subscribe` (and to the desktop shell's own notifier).

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "core/reader/record_reader.h"
#include "core/runner/cron/schedule_run_records.h"

namespace corvanite {

//! Schedules were added, changed or deleted.
struct ScheduleChangedEvent {
  bool operator==(const ScheduleChangedEvent&) const = default;
};
//! A run of the schedule has begun.
struct ScheduleRunStartedEvent {
  std::string schedule_id;
  ScheduleRunTrigger trigger = ScheduleRunTrigger::Schedule;
  bool operator==(const ScheduleRunStartedEvent&) const = default;
};
//! A run ended; `alert` when it failed and the schedule notifies on failure.
struct ScheduleRunFinishedEvent {
  ScheduleRun run;
  bool alert = false;
  bool operator==(const ScheduleRunFinishedEvent&) const = default;
};

CORV_DECLARE_RECORD(ScheduleChangedEvent);
CORV_DECLARE_RECORD(ScheduleRunStartedEvent);
CORV_DECLARE_RECORD(ScheduleRunFinishedEvent);

//! In the order of kScheduleEventTypes.
using ScheduleEvent = std::variant<ScheduleChangedEvent, ScheduleRunStartedEvent, ScheduleRunFinishedEvent>;
inline constexpr std::array<std::string_view, 3> kScheduleEventTypes{"changed", "run_started", "run_finished"};

//! `ScheduleEvent`: the variants inline, tagged by `type`.
reader::TypeInfo schedule_event_type();
//! The event as one object: `"type":"run_started"`, then the variant's fields.
void write_schedule_event(reader::JsonWriter& w, const ScheduleEvent& event);
std::string schedule_event_json(const ScheduleEvent& event);

}  // namespace corvanite

namespace corvanite::reader {

//! Written and described only: events are never read back.
template <>
struct Codec<ScheduleEvent> {
  static void write(JsonWriter& w, const ScheduleEvent& event) { write_schedule_event(w, event); }
  static TypeInfo type() { return schedule_event_type(); }
};

}  // namespace corvanite::reader
