#pragma once
// The table `schedules`: one row per schedule, the record kept whole as `schedule_json`,
// listed in the order of first insert. A save checks and cleans the record, gives a new
// one its id and times, re-arms its timer and tells the subscribers. Every operation
// blocks on the database: call them where blocking is allowed.

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runner/cron/schedule_records.h"
#include "core/storage/storage.h"

namespace corvanite {

struct RunContext;

//! The stored record, none when no row has the id; SerializationError "Schedule '<id>':
//! <read error>" for a row that does not read.
Result<std::optional<Schedule>> load_schedule(const Storage& storage, std::string_view id);

//! Every readable record, oldest first; unreadable rows are left out.
Result<std::vector<Schedule>> list_schedules(const Storage& storage);

//! Trims the name ("Give the schedule a name."), joins the cron's fields with single
//! spaces and checks it, checks the target ("Pick the collection to check.", "Pick the
//! flow to run."), makes a threshold of 0 none, gives a new record its id and creation
//! time (a stored one keeps its `created_at`), renews `updated_at`, stores the row,
//! re-arms the timer and sends `changed`. Returns the record as stored. A failure before
//! the row is stored changes nothing.
Result<Schedule> save_schedule(const RunContext& engine, Schedule schedule);

//! The cron text as stored: the pieces between runs of Unicode white space, joined by one
//! space.
std::string collapse_cron_spaces(std::string_view cron);

}  // namespace corvanite
