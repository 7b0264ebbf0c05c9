#pragma once
// One health check of a schedule: its target (a saved flow, or the HTTP requests of a
// collection or folder, one after another) runs once, each checked request becomes a row,
// the run is graded, stored in the schedule's history and announced (`run_started`, then
// `run_finished` with its alert). Runs of one schedule never overlap.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/runner/cron/schedule_records.h"
#include "core/runner/cron/schedule_run_records.h"

namespace corvanite {

struct RunContext;

//! Bytes of a response body a collection check keeps.
inline constexpr std::size_t kScheduleCaptureBytes = 2048;

//! Runs the check; none (and nothing sent or stored) while a run of the schedule is under
//! way.
boost::asio::awaitable<std::optional<ScheduleRun>> run_schedule(RunContext engine, Schedule schedule,
                                                                ScheduleRunTrigger trigger);

//! Runs the stored schedule now, also a disabled one, and answers the finished run.
//! NotFound "Schedule '<id>' not found"; InvalidConfig "This check is already running."
boost::asio::awaitable<Result<ScheduleRun>> schedule_run_now(RunContext engine, std::string schedule_id);

}  // namespace corvanite
