#pragma once
// A row of the schedules screen: the schedule with what it checks in words, its next run
// or why its cron expression cannot run, whether a run is under way, its newest run and
// the sums of its kept runs.

#include <optional>
#include <string>

#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/runner/cron/schedule_records.h"
#include "core/runner/cron/schedule_run_records.h"

namespace corvanite {

struct RunContext;

struct ScheduleListItem {
  Schedule schedule;
  std::string target_label;
  std::optional<std::string> next_run_at;  //!< local RFC 3339; enabled, valid cron, scheduler started
  std::optional<std::string> cron_error;
  bool running = false;
  std::optional<ScheduleRun> last_run;
  ScheduleStats stats;
  bool operator==(const ScheduleListItem&) const = default;
};

CORV_DECLARE_RECORD(ScheduleListItem);

//! The item of one schedule, its parts read one after another (the target's store, the
//! running set, the newest run, the statistics), never two locks at once. Fails with the
//! failure of the runs' reads; a flow that cannot be read is "(missing flow)".
Result<ScheduleListItem> build_schedule_list_item(const RunContext& engine, Schedule schedule, bool scheduler_started);

}  // namespace corvanite
