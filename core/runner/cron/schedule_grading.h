#pragma once
// How a health check is graded once its target has run: a flow's HTTP Request nodes as
// check rows, the rows marked slow against the schedule's threshold, the run's statistics,
// and its status and message ("2 of 5 requests failed · 1 slower than 500 ms").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runner/cron/schedule_run_records.h"
#include "core/runner/flow/flow_run_records.h"

namespace corvanite {

//! The status code at the start of an HTTP node's detail ("200 OK" 200, "+204 No Content"
//! 204): its first run of non-white-space characters as a decimal number with an optional
//! "+"; 0 when there is none, it holds anything else, or it is above 65535.
std::uint16_t status_code_from_detail(std::string_view detail);

//! One row per HTTP Request node of the summary that ran (running, success or failed), in
//! node order: its title, pass when it succeeded, the status of its detail, its mean
//! duration per execution and its error.
std::vector<ScheduleRequestResult> flow_results_to_checks(const FlowRunSummary& summary);

//! What a flow that failed or was cancelled says of itself: its error, or "The flow
//! failed."; none for a flow that succeeded.
std::optional<std::string> flow_run_failure_message(const FlowRunSummary& summary);

//! Fills the run from its rows: slow rows (strictly above the threshold, never an error
//! row), the counts, rates and times, and the status with its message. `flow_message`
//! speaks only when no row failed.
void grade_schedule_run(ScheduleRun& run, std::vector<ScheduleRequestResult> rows,
                        std::optional<std::uint32_t> latency_threshold_ms, std::optional<std::string> flow_message);

}  // namespace corvanite
