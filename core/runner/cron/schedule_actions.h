#pragma once
// What the schedules screen does to schedules beyond a save: list them as rows, enable or
// disable one, delete one with its run history, clear a history. Each blocks on the
// database: call them where blocking is allowed.

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runner/cron/schedule_list_item.h"
#include "core/runner/cron/schedule_records.h"

namespace corvanite {

struct RunContext;

//! Every readable schedule as its row, in list order; the first failing row ends the list.
Result<std::vector<ScheduleListItem>> list_schedule_items(const RunContext& engine);

//! Loads the schedule (NotFound "Schedule '<id>' not found"), sets `enabled` (also to the
//! value it has) and saves it again.
Result<Schedule> set_schedule_enabled(const RunContext& engine, std::string_view schedule_id, bool enabled);

//! Takes the schedule's timer away, then deletes its runs and its row in one transaction,
//! so that a failure leaves both; sends `changed` unless the deletes failed. True when a
//! schedule row was deleted.
Result<bool> delete_schedule(const RunContext& engine, std::string_view schedule_id);

//! Deletes the schedule's runs, then sends `changed` (also when there were none).
Status clear_schedule_runs(const RunContext& engine, std::string_view schedule_id);

}  // namespace corvanite
