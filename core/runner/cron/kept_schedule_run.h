#pragma once
// A schedule run's record that still waited for the database when the engine stopped, as
// the file of writes kept aside holds it (kept_writes.h, kind "schedule_run"), and its store
// at the next start. The record names its run: stored twice, it is one row.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/runner/cron/schedule_run_records.h"
#include "core/storage/kept_writes.h"
#include "core/storage/run_record_write.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kKeptScheduleRunKind = "schedule_run";

//! The run's record as written at its end (store_schedule_run) and kept at a stop.
RunRecord schedule_run_record(const ScheduleRun& run);

//! Stores the record of an entry of that kind. SerializationError for an entry that is not
//! one.
Status write_kept_schedule_run(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
