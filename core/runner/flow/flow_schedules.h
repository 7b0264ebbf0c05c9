#pragma once
// Flows that run on their own interval: a flow whose first scheduled Start node says
// "every N seconds" gets one timer task, kept in the engine's FlowRuntime, once the
// scheduler has started. At each tick the timer reads the flow back from the store and
// starts a run with trigger schedule, unless the flow is running already; a tick that
// finds the flow gone, unreadable or no longer scheduled ends the timer. Ending a timer
// stops it at its next wait and leaves the runs it started alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/runner/cron/schedule_clock.h"
#include "core/runner/flow/flow_document.h"

namespace corvanite {

struct RunContext;

//! (Re)arms the flow's timer with the period of its schedule, or removes the timer when
//! the flow has no schedule. Nothing happens before the scheduler has started. Of two
//! concurrent arms of one flow, the later one's timer stays.
void arm_flow_schedule(const RunContext& engine, const FlowDocument& document);

//! The timer task of one flow: ticks at `armed` plus whole periods of `clock` (missed
//! ticks skipped, the first one a period after arming).
boost::asio::awaitable<void> flow_schedule_timer(RunContext engine, std::shared_ptr<ScheduleClock> clock,
                                                 std::string flow_id, std::uint32_t period_secs, LocalDateTime armed);

//! Starts the scheduler once: the first call arms every stored flow. Every call answers
//! how many flows have a timer entry. A failure to list the flows leaves the scheduler
//! started. Blocks on the database: run it on the blocking pool.
Result<std::uint32_t> flow_start_scheduler(const RunContext& engine);

}  // namespace corvanite
