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

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(ScheduleEvent);
std::string schedule_event_json(const ScheduleEvent& event);

}  // namespace corvanite
