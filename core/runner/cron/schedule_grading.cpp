/*
 * Turns the results of a check into the counts, times, status and message of its run. A flow's
 * summary is first reduced to rows and an optional failure message, while rows from a collection
 * arrive ready-made. Grading then makes one pass over the rows and gathers reasons for failure; a
 * run without a reason has passed.
 */
#include "core/runner/cron/schedule_grading.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/runner/cron/schedule_runs_store.h"
#include "core/util/text.h"

namespace corvanite {

std::uint16_t status_code_from_detail(std::string_view detail) {
  const std::string_view trimmed = trim_unicode_whitespace(detail);
  std::size_t at = 0;
  if (at < trimmed.size() && trimmed[at] == '+') ++at;
  const std::size_t digits_from = at;
  std::uint32_t value = 0;
  while (at < trimmed.size() && is_ascii_digit(trimmed[at])) {
    value = value * 10 + static_cast<std::uint32_t>(trimmed[at] - '0');
    // Tested after each digit, so value is at most 65535 before the next one and value * 10 + 9
    // fits in 32 bits.
    if (value > 65535) return 0;
    ++at;
  }
  if (at == digits_from) return 0;
  if (at < trimmed.size()) {
    // The run ends only where white space begins; any other character spoils it.
    const std::string_view rest = trimmed.substr(at);
    // Trimming moves the start only when the rest begins with white space: "200 OK" leaves " OK"
    // and gives 200, "200ms" leaves "ms" and gives 0.
    if (trim_unicode_whitespace(rest).data() == rest.data()) return 0;
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<ScheduleRequestResult> flow_results_to_checks(const FlowRunSummary& summary) {
  std::vector<ScheduleRequestResult> rows;
  for (const FlowNodeResult& node : summary.nodes) {
    if (node.kind != "http") continue;
    if (node.state != FlowNodeState::Running && node.state != FlowNodeState::Success &&
        node.state != FlowNodeState::Failed) {
      continue;
    }
    ScheduleRequestResult row;
    row.name = node.title;
    // A node still marked running in the summary counts as failed.
    row.outcome = node.state == FlowNodeState::Success ? CellOutcome::Pass : CellOutcome::Fail;
    row.status_code = status_code_from_detail(node.detail);
    // 300 ms over 3 executions give 100 ms; the max keeps a count of 0 from dividing by zero.
    row.duration_ms = round_to_tenth(node.duration_ms / static_cast<double>(std::max<std::uint32_t>(node.executions, 1)));
    row.error = node.error;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> flow_run_failure_message(const FlowRunSummary& summary) {
  if (summary.status != FlowRunStatus::Failed && summary.status != FlowRunStatus::Cancelled) return std::nullopt;
  return summary.error ? *summary.error : std::string("The flow failed.");
}

void grade_schedule_run(ScheduleRun& run, std::vector<ScheduleRequestResult> rows,
                        std::optional<std::uint32_t> latency_threshold_ms, std::optional<std::string> flow_message) {
  std::uint32_t failed = 0;
  std::uint32_t timed = 0;
  double timed_sum = 0;
  // Assigned, not added to, so values the run already held do not leak into the grade.
  run.requests_total = static_cast<std::uint32_t>(rows.size());
  run.requests_passed = 0;
  run.tests_passed = 0;
  run.tests_failed = 0;
  run.slow_requests = 0;
  run.max_ms = 0;
  for (ScheduleRequestResult& row : rows) {
    const bool answered = row.outcome != CellOutcome::Error;
    // Overwrites whatever flag the row came with; without a threshold no row is slow.
    row.slow = latency_threshold_ms && answered && row.duration_ms > static_cast<double>(*latency_threshold_ms);
    if (row.slow) ++run.slow_requests;
    if (row.outcome == CellOutcome::Pass) ++run.requests_passed;
    if (row.outcome == CellOutcome::Fail || row.outcome == CellOutcome::Error) ++failed;
    run.tests_passed += row.tests_passed;
    run.tests_failed += row.tests_failed;
    if (answered) {
      ++timed;
      timed_sum += row.duration_ms;
      run.max_ms = std::max(run.max_ms, row.duration_ms);
    }
  }
  // 2 passed of 3 give 66.7; a run without rows gets 0 instead of a division by zero.
  run.pass_rate = rows.empty() ? 0 : round_to_tenth(static_cast<double>(run.requests_passed) * 100.0 /
                                                    static_cast<double>(rows.size()));
  // Error rows stay out of the mean: 100 ms, 300 ms and an error give 200.
  run.avg_ms = timed == 0 ? 0 : round_to_tenth(timed_sum / static_cast<double>(timed));
  run.results = std::move(rows);

  // The reasons in the order the message shows them. Slow rows alone are enough to fail a run in
  // which each request passed.
  std::vector<std::string> parts;
  if (failed > 0) parts.push_back(fmt::format("{} of {} requests failed", failed, run.requests_total));
  if (run.slow_requests > 0) {
    parts.push_back(fmt::format("{} slower than {} ms", run.slow_requests, latency_threshold_ms.value_or(0)));
  }
  // Failed rows silence the flow's message, slow rows do not: a cancelled flow with one slow row
  // reports both.
  if (failed == 0 && flow_message) parts.push_back(std::move(*flow_message));
  if (parts.empty()) {
    run.status = ScheduleRunStatus::Passed;
    run.message.reset();
    return;
  }
  std::string message = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) message += " \u00B7 " + parts[i];
  run.status = ScheduleRunStatus::Failed;
  run.message = std::move(message);
}

}  // namespace corvanite
