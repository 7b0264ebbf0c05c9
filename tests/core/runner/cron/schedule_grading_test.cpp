// Grading a health check once its target has ran: status codes read from an HTTP node's
// detail, a flow's HTTP nodes as rows, slow rows against the threshold, the statistics,
// and the status with its joined message.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/cron/schedule_grading.h"

namespace corvanite {
namespace {

// Row builder for the statistics cases. The test counts default to zero, so a case that gives none
// adds nothing to the run's test totals.
ScheduleRequestResult graded_row(CellOutcome outcome, double duration_ms, std::uint32_t tests_passed = 0,
                                 std::uint32_t tests_failed = 0) {
  ScheduleRequestResult row;
  row.name = "r";
  row.outcome = outcome;
  row.duration_ms = duration_ms;
  row.tests_passed = tests_passed;
  row.tests_failed = tests_failed;
  return row;
}

// A code is an optional plus sign and digits that end at white space or at the end of the text;
// anything else reads as 0. "200OK" gives 0 because letters follow the digits directly, and
// "70000" gives 0 because it does not fit 16 bits, while 65535 still does.
TEST(ScheduleGrading, StatusCodesAtTheStartOfADetail) {
  struct Case {
    std::string detail;
    std::uint16_t code;
  };
  const std::vector<Case> cases = {
      {"200 OK \u00B7 12 ms", 200}, {"+204 No Content", 204}, {"", 0},          {"OK", 0},
      {"-1", 0},                     {"70000", 0},              {"65535 x", 65535}, {"  404\u00A0Not Found", 404},
      {"200OK", 0},                  {"+", 0},                  {"\u3000301", 301}, {"Failed", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(status_code_from_detail(c.detail), c.code) << c.detail;
}

TEST(ScheduleGrading, AFlowsHttpNodesThatRanBecomeRows) {
  // The error text is set for a failed node alone, so the "Stuck" row below becomes a failure
  // without one having been supplied.
  const auto node = [](std::string title, std::string kind, FlowNodeState state, std::string detail,
                       double duration_ms, std::uint32_t executions) {
    FlowNodeResult result;
    result.title = std::move(title);
    result.kind = std::move(kind);
    result.state = state;
    result.detail = std::move(detail);
    result.duration_ms = duration_ms;
    result.executions = executions;
    if (state == FlowNodeState::Failed) result.error = "The server answered 500 Internal Server Error.";
    return result;
  };
  FlowRunSummary summary;
  summary.status = FlowRunStatus::Success;
  // Three of the six nodes become rows. "Start" drops out by its kind, "Left" and "Idle" by their
  // states, and "Stuck" stays although it has no executions, because a node still in the Running
  // state is graded as failed.
  summary.nodes = {node("Start", "start", FlowNodeState::Success, "Started", 0.1, 1),
                   node("Login", "http", FlowNodeState::Success, "200 OK \u00B7 100 ms", 300, 3),
                   node("Broken", "http", FlowNodeState::Failed, "500 Internal Server Error \u00B7 5 ms", 5.04, 1),
                   node("Left", "http", FlowNodeState::Skipped, "Branch not taken", 0, 0),
                   node("Idle", "http", FlowNodeState::Idle, "", 0, 0),
                   node("Stuck", "http", FlowNodeState::Running, "", 12.25, 0)};
  const std::vector<ScheduleRequestResult> rows = flow_results_to_checks(summary);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Login");
  EXPECT_EQ(rows[0].outcome, CellOutcome::Pass);
  EXPECT_EQ(rows[0].status_code, 200);
  // A node's duration is the total over its executions, so the row holds the average: 300 ms over
  // 3 executions is 100 ms.
  EXPECT_EQ(rows[0].duration_ms, 100.0);
  EXPECT_TRUE(rows[0].method.empty());
  EXPECT_EQ(rows[1].outcome, CellOutcome::Fail);
  EXPECT_EQ(rows[1].status_code, 500);
  // One execution leaves 5.04, which is rounded to one decimal.
  EXPECT_EQ(rows[1].duration_ms, 5.0);
  EXPECT_EQ(rows[1].error, "The server answered 500 Internal Server Error.");
  EXPECT_EQ(rows[2].name, "Stuck");
  EXPECT_EQ(rows[2].outcome, CellOutcome::Fail);
  EXPECT_EQ(rows[2].duration_ms, 12.3);  // no executions: kept, rounded

  EXPECT_EQ(flow_run_failure_message(summary), std::nullopt);
  summary.status = FlowRunStatus::Failed;
  summary.error = "Check: The condition is empty.";
  EXPECT_EQ(flow_run_failure_message(summary), "Check: The condition is empty.");
  summary.status = FlowRunStatus::Cancelled;
  // The error of the previous step has to go first, because a stored error takes precedence over
  // the general text expected here.
  summary.error.reset();
  EXPECT_EQ(flow_run_failure_message(summary), "The flow failed.");
}

TEST(ScheduleGrading, StatisticsStatusAndMessage) {
  // Expected results of one grading. The threshold and the flow's message are optional inputs, and
  // a missing message means the run has nothing to report.
  struct Case {
    std::string name;
    std::vector<ScheduleRequestResult> rows;
    std::optional<std::uint32_t> threshold;
    std::optional<std::string> flow_message;
    ScheduleRunStatus status;
    std::optional<std::string> message;
    double pass_rate;
    double avg_ms;
    double max_ms;
    std::uint32_t slow;
  };
  const auto pass = CellOutcome::Pass;
  const auto fail = CellOutcome::Fail;
  const auto error = CellOutcome::Error;
  const auto skipped = CellOutcome::Skipped;
  // Skipped rows count in the total and the timings but not as failed; error rows count as failed
  // but not in the timings. So 10, 900 (error) and 0.5 (skipped) give a 33.3 pass rate, an average
  // of 10.5 / 2 = 5.25 shown as 5.3, and a maximum of 10. With a threshold of 500, a row of
  // exactly 500.0 is not slow, 500.1 is, and the error row's 9000 is ignored.
  const std::vector<Case> cases = {
      {"two of three", {graded_row(pass, 10), graded_row(pass, 20), graded_row(fail, 30)}, std::nullopt, std::nullopt,
       ScheduleRunStatus::Failed, "1 of 3 requests failed", 66.7, 20.0, 30.0, 0},
      {"pass error skipped", {graded_row(pass, 10), graded_row(error, 900), graded_row(skipped, 0.5)}, std::nullopt,
       std::nullopt, ScheduleRunStatus::Failed, "1 of 3 requests failed", 33.3, 5.3, 10.0, 0},
      {"only skipped", {graded_row(skipped, 1), graded_row(skipped, 2)}, std::nullopt, std::nullopt,
       ScheduleRunStatus::Passed, std::nullopt, 0.0, 1.5, 2.0, 0},
      {"no rows", {}, std::nullopt, std::nullopt, ScheduleRunStatus::Passed, std::nullopt, 0.0, 0.0, 0.0, 0},
      {"threshold met is not slow", {graded_row(pass, 500.0), graded_row(pass, 500.1), graded_row(error, 9000)}, 500,
       std::nullopt, ScheduleRunStatus::Failed, "1 of 3 requests failed \u00B7 1 slower than 500 ms", 66.7, 500.1, 500.1,
       1},
      {"slow only", {graded_row(pass, 700)}, 500, std::nullopt, ScheduleRunStatus::Failed, "1 slower than 500 ms",
       100.0, 700.0, 700.0, 1},
      {"flow message when nothing failed", {graded_row(pass, 1)}, std::nullopt, "Report: failed",
       ScheduleRunStatus::Failed, "Report: failed", 100.0, 1.0, 1.0, 0},
      {"failed rows hide the flow message", {graded_row(pass, 1), graded_row(fail, 1)}, std::nullopt, "Report: failed",
       ScheduleRunStatus::Failed, "1 of 2 requests failed", 50.0, 1.0, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleRun run;
    grade_schedule_run(run, c.rows, c.threshold, c.flow_message);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.message, c.message);
    EXPECT_EQ(run.requests_total, c.rows.size());
    // The doubles are compared exactly, which works because the grading rounds to one decimal: 2
    // of 3 has to be 66.7 and not 66.666.
    EXPECT_EQ(run.pass_rate, c.pass_rate);
    EXPECT_EQ(run.avg_ms, c.avg_ms);
    EXPECT_EQ(run.max_ms, c.max_ms);
    EXPECT_EQ(run.slow_requests, c.slow);
    ASSERT_EQ(run.results.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      // Applies the slow rule again to each input row. The threshold is tested first, so it is not
      // dereferenced when absent.
      EXPECT_EQ(run.results[i].slow, c.threshold && c.rows[i].outcome != CellOutcome::Error &&
                                         c.rows[i].duration_ms > *c.threshold);
    }
  }
  ScheduleRun tested;
  // Test counts are summed over passed and failed rows alike: 2 + 1 passed and 0 + 3 failed.
  // Requests are counted by outcome, so the second row's one passed test does not make it a passed
  // request.
  grade_schedule_run(tested, {graded_row(pass, 1, 2, 0), graded_row(fail, 1, 1, 3)}, std::nullopt, std::nullopt);
  EXPECT_EQ(tested.tests_passed, 3u);
  EXPECT_EQ(tested.tests_failed, 3u);
  EXPECT_EQ(tested.requests_passed, 1u);
}

}  // namespace
}  // namespace corvanite
