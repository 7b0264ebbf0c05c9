#pragma once
// The table `schedule_runs`: each finished run of a schedule kept whole as `run_json`,
// the newest 500 per schedule, with the columns the selection, the pruning and the
// statistics read. Every operation blocks on the database.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runner/cron/schedule_run_records.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Runs a schedule keeps; a list returns at most this many.
inline constexpr std::uint32_t kKeptScheduleRuns = 500;

//! Inserts the run, then removes that schedule's runs beyond its newest 500, under one
//! holding of the database lock. A run stored already (by its id: a write tried again, or
//! kept at a stop and written back twice) is left as it is: it is there, once.
Status store_schedule_run(const Storage& storage, const ScheduleRun& run);

//! The schedule's newest runs first; the limit is held within 1 to 500. Rows that do not
//! read are left out.
Result<std::vector<ScheduleRun>> list_schedule_runs(const Storage& storage, std::string_view schedule_id,
                                                    std::uint32_t limit);

//! The schedule's kept runs summed by one aggregate statement: the pass rate and the mean
//! of the runs' `avg_ms` above 0, each to one decimal, rounded half away from zero.
Result<ScheduleStats> schedule_stats(const Storage& storage, std::string_view schedule_id);

//! `value` rounded to one decimal, half away from zero.
double round_to_tenth(double value);

}  // namespace corvanite
