// The run's counters and statistics, step by step as the run loop feeds them.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/data_driven/data_run_stats.h"

namespace corvanite {
namespace {

// Makes the cell a run's step would leave. The pass and fail counters are worked out from the
// tests' status texts, so a "skipped" test stays in `tests` but counts in neither: {passed,
// skipped} gives tests_passed 1 and tests_failed 0.
DataRunCell step(std::uint32_t column, CellOutcome outcome, double duration_ms, std::uint64_t size_bytes = 0,
                 std::vector<ScriptTestResult> tests = {}) {
  DataRunCell cell;
  cell.column = column;
  cell.outcome = outcome;
  cell.duration_ms = duration_ms;
  cell.size_bytes = size_bytes;
  for (const auto& t : tests) {
    if (t.status == "passed") ++cell.tests_passed;
    if (t.status == "failed") ++cell.tests_failed;
  }
  // Moved last: the loop above still reads the statuses from `tests`.
  cell.tests = std::move(tests);
  return cell;
}

// Column i gets the id "r<i>", the name "Request <i>", GET and no folder. The figures test spells
// out "r0" and "Request 0" again, so a change here must be made there too.
std::vector<DataRunColumn> columns(std::size_t n) {
  std::vector<DataRunColumn> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({"r" + std::to_string(i), "Request " + std::to_string(i), "GET", {}});
  return out;
}

TEST(DataRunTenths, HalvesGoAwayFromZero) {
  struct Case {
    double in;
    double out;
  };
  // 5.0 / 3.0 is 1.666... and becomes 1.7; -0.25 lies halfway and goes away from zero to -0.3.
  // EXPECT_EQ compares the doubles exactly, so the result has to be the very double that the
  // one-decimal literal gives, not one near it.
  for (const auto& c : std::vector<Case>{{2.25, 2.3}, {12.5, 12.5}, {5.0 / 3.0, 1.7}, {0.05, 0.1}, {0.04, 0.0},
                                         {-0.25, -0.3}, {1234.56, 1234.6}, {0, 0}}) {
    EXPECT_EQ(to_tenth(c.in), c.out) << c.in;
  }
  // 1234560000 ns are 1234.56 ms, so 1234.6. The next one is 2000.049 ms: the 49 microseconds are
  // under half a tenth and vanish.
  EXPECT_EQ(duration_tenth_ms(std::chrono::nanoseconds(1234560000)), 1234.6);
  EXPECT_EQ(duration_tenth_ms(std::chrono::seconds(2) + std::chrono::microseconds(49)), 2000.0);
}

//! The counters of a request line, without its column's names.
struct LineFigures {
  // Everything starts at 0, so a case names only the figures its steps change, and the ones left
  // out are checked to be 0.
  std::uint32_t runs = 0, passed = 0, failed = 0, errors = 0, skipped = 0, timed_runs = 0;
  double avg_ms = 0, min_ms = 0, max_ms = 0;
  std::uint64_t total_bytes = 0;
  std::uint32_t tests_passed = 0, tests_failed = 0;
};

TEST(DataRunStats, TimesAndBytesCoverOnlyStepsThatGotAResponse) {
  struct Case {
    std::string name;
    std::vector<DataRunCell> steps;  //!< all of column 0
    LineFigures line;                //!< the figures expected after them
    DataRunProgress progress;        //!< requests and tests counters, total_bytes, avg_ms after a row
  };
  // The average is rounded to a tenth, the minimum and maximum are not: 2.25 alone gives avg_ms
  // 2.3 but min_ms and max_ms 2.25. Durations 1, 2 and 2 give 5 / 3 = 1.67, so 1.7; an average of
  // values rounded to whole numbers would not show that.
  const std::vector<Case> cases = {
      {"durations 1, 2 and 2",
       {step(0, CellOutcome::Pass, 1), step(0, CellOutcome::Pass, 2), step(0, CellOutcome::Pass, 2)},
       {.runs = 3, .passed = 3, .timed_runs = 3, .avg_ms = 1.7, .min_ms = 1, .max_ms = 2},
       {.requests_sent = 3, .requests_passed = 3, .avg_ms = 1.7}},
      {"durations 12 and 13",
       {step(0, CellOutcome::Pass, 12), step(0, CellOutcome::Pass, 13)},
       {.runs = 2, .passed = 2, .timed_runs = 2, .avg_ms = 12.5, .min_ms = 12, .max_ms = 13},
       {.requests_sent = 2, .requests_passed = 2, .avg_ms = 12.5}},
      {"2.25 alone",
       {step(0, CellOutcome::Pass, 2.25)},
       {.runs = 1, .passed = 1, .timed_runs = 1, .avg_ms = 2.3, .min_ms = 2.25, .max_ms = 2.25},
       {.requests_sent = 1, .requests_passed = 1, .avg_ms = 2.3}},
      {"an error step counts as a run and a failed request, in no time or byte figure",
       {step(0, CellOutcome::Error, 900, 77)},
       {.runs = 1, .errors = 1},
       {.requests_sent = 1, .requests_failed = 1}},
      {"a 500 fail counts in the times and bytes like a pass",
       {step(0, CellOutcome::Fail, 40, 100), step(0, CellOutcome::Pass, 10, 20)},
       {.runs = 2, .passed = 1, .failed = 1, .timed_runs = 2, .avg_ms = 25, .min_ms = 10, .max_ms = 40,
        .total_bytes = 120},
       {.requests_sent = 2, .requests_passed = 1, .requests_failed = 1, .avg_ms = 25, .total_bytes = 120}},
      {"a skipped step counts as sent and skipped only",
       {step(0, CellOutcome::Skipped, 5, 9)},
       {.runs = 1, .skipped = 1},
       {.requests_sent = 1, .requests_skipped = 1}},
      {"one request run twice in an iteration counts two runs",
       {step(0, CellOutcome::Pass, 3, 1, {{"ok", "passed", {}}}), step(0, CellOutcome::Fail, 5, 1, {{"ok", "failed", "no"}})},
       {.runs = 2, .passed = 1, .failed = 1, .timed_runs = 2, .avg_ms = 4, .min_ms = 3, .max_ms = 5, .total_bytes = 2,
        .tests_passed = 1, .tests_failed = 1},
       {.requests_sent = 2, .requests_passed = 1, .requests_failed = 1, .tests_passed = 1, .tests_failed = 1,
        .avg_ms = 4, .total_bytes = 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh builder and counter for each case, since both add up whatever they are fed.
    DataRunStatsBuilder stats(columns(1));
    DataRunProgressCounter progress;
    for (const auto& s : c.steps) {
      // The live counters and the per-request line get the same cell, so the two sets of figures
      // can be compared case by case. All steps are recorded under iteration 0.
      progress.after_step(s);
      stats.record(s, 0);
    }
    // The row is closed as Pass whatever its steps were, since the row counters go by the outcome
    // given here and not by the steps. That is why `rows_passed` is 1 below even for the error
    // case; 10.04 ms is reported as 10.0.
    progress.after_row(CellOutcome::Pass, 10.04);
    // `column` is left at its default, as every step of these cases belongs to column 0.
    RequestStat expected;
    expected.runs = c.line.runs;
    expected.passed = c.line.passed;
    expected.failed = c.line.failed;
    expected.errors = c.line.errors;
    expected.skipped = c.line.skipped;
    expected.timed_runs = c.line.timed_runs;
    expected.avg_ms = c.line.avg_ms;
    expected.min_ms = c.line.min_ms;
    expected.max_ms = c.line.max_ms;
    expected.total_bytes = c.line.total_bytes;
    expected.tests_passed = c.line.tests_passed;
    expected.tests_failed = c.line.tests_failed;
    expected.request_id = "r0";
    expected.name = "Request 0";
    expected.method = "GET";
    const DataRunStats snapshot = stats.snapshot();
    ASSERT_EQ(snapshot.requests.size(), 1u);
    // Compared as JSON text, so every field that is written out takes part and a mismatch prints
    // both sides in full.
    EXPECT_EQ(data_run_json(snapshot.requests[0]), data_run_json(expected));
    // The case holds only what the steps bring; the fields that come from closing the one row are
    // the same for all cases and are added here.
    DataRunProgress want = c.progress;
    want.rows_done = 1;
    want.rows_passed = 1;
    want.elapsed_ms = 10.0;
    EXPECT_EQ(data_run_json(progress.progress()), data_run_json(want));
  }
}

// Four rows, one of each outcome. An error row counts as failed together with the fail row (2),
// and a skipped row is done but neither passed nor failed, so 4 = 1 + 2 + 1. The average covers
// only the pass and the fail step: (10 + 30) / 2 = 20.
TEST(DataRunStats, RowsCountByTheirOutcomeAndTheEndRefreshesOnlyTheElapsedTime) {
  DataRunProgressCounter progress;
  progress.after_step(step(0, CellOutcome::Pass, 10));
  progress.after_row(CellOutcome::Pass, 12.34);
  progress.after_step(step(0, CellOutcome::Error, 0));
  progress.after_row(CellOutcome::Error, 20);
  progress.after_step(step(0, CellOutcome::Fail, 30));
  progress.after_row(CellOutcome::Fail, 40);
  progress.after_step(step(0, CellOutcome::Skipped, 0));
  progress.after_row(CellOutcome::Skipped, 41);
  EXPECT_EQ(progress.progress().rows_done, 4u);
  EXPECT_EQ(progress.progress().rows_passed, 1u);
  EXPECT_EQ(progress.progress().rows_failed, 2u);
  EXPECT_EQ(progress.progress().avg_ms, 20.0);
  // 99.96 rounds up to 100.0. The average must come out as before, since the end of a run brings
  // no new step.
  progress.at_end(99.96);
  EXPECT_EQ(progress.progress().elapsed_ms, 100.0);
  EXPECT_EQ(progress.progress().avg_ms, 20.0);
}

// A test's line is found by column and name together: "status is 200" of columns 0 and 2 are two
// lines. The lines stand in the order in which they were first seen, which the indexes below rely
// on.
TEST(DataRunStats, TestsAreToldApartByRequestAndName) {
  DataRunStatsBuilder stats(columns(3));
  stats.record(step(0, CellOutcome::Pass, 1, 0, {{"status is 200", "passed", {}}}), 0);
  stats.record(step(2, CellOutcome::Fail, 1, 0, {{"status is 200", "failed", "got 500"}}), 0);
  stats.record(step(2, CellOutcome::Pass, 1, 0, {{"status is 200", "skipped", {}}, {"other", "passed", {}}}), 1);
  const DataRunStats s = stats.snapshot();
  ASSERT_EQ(s.tests.size(), 3u);
  EXPECT_EQ(data_run_json(s.tests[0]), data_run_json(TestStat{0, "status is 200", 1, 0, 0, {}, {}}));
  // In order: column, name, passed, failed, skipped, last error, first failed iteration. The
  // skipped result of iteration 1 raises its own counter and leaves the error and the first
  // failure from iteration 0 alone.
  EXPECT_EQ(data_run_json(s.tests[1]), data_run_json(TestStat{2, "status is 200", 0, 1, 1, "got 500", 0}));
  EXPECT_EQ(data_run_json(s.tests[2]), data_run_json(TestStat{2, "other", 1, 0, 0, {}, {}}));
  EXPECT_FALSE(s.tests_truncated);
}

TEST(DataRunStats, TheFirstFailureIsKeptAndTheLatestErrorEvenWhenItHasNone) {
  DataRunStatsBuilder stats(columns(1));
  // The iterations have gaps, so the number kept must be the iteration passed to record() and not
  // a count of calls. Failures at 4 and 7 give first 4, last error "seventh" and two failures; the
  // passes at 5 and 2 change neither.
  const std::vector<std::pair<std::uint32_t, ScriptTestResult>> results = {
      {2, {"t", "passed", {}}},      {4, {"t", "failed", "first"}}, {5, {"t", "passed", {}}},
      {7, {"t", "failed", "seventh"}},
  };
  for (const auto& [iteration, result] : results) stats.record(step(0, CellOutcome::Pass, 1, 0, {result}), iteration);
  TestStat t = stats.snapshot().tests.at(0);
  EXPECT_EQ(t.first_failed_iteration, 4u);
  EXPECT_EQ(t.last_error, "seventh");
  EXPECT_EQ(t.failed, 2u);
  // A failure without a message replaces "seventh" with nothing: the error shown belongs to the
  // latest failure, not to the latest one that had a text.
  stats.record(step(0, CellOutcome::Fail, 1, 0, {{"t", "failed", std::nullopt}}), 9);
  t = stats.snapshot().tests.at(0);
  EXPECT_EQ(t.first_failed_iteration, 4u);
  EXPECT_EQ(t.last_error, std::nullopt);
}

// The limit of 1000 lines is over all requests of the run, not for each one: column 0 uses it up,
// and column 1 gets no line at all.
TEST(DataRunStats, TheThousandAndFirstDistinctTestIsCountedOnItsRequestOnly) {
  DataRunStatsBuilder stats(columns(2));
  std::vector<ScriptTestResult> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back({"test " + std::to_string(i), "passed", {}});
  stats.record(step(0, CellOutcome::Pass, 1, 0, thousand), 0);
  // Exactly 1000 distinct tests still fit; the flag is set only by one that finds no room.
  EXPECT_FALSE(stats.snapshot().tests_truncated);
  EXPECT_EQ(stats.snapshot().tests.size(), 1000u);
  // The 1001st distinct test, beside a result of a tracked one.
  stats.record(step(1, CellOutcome::Fail, 1, 0, {{"test 0", "failed", "x"}, {"test 5", "passed", {}}}), 1);
  stats.record(step(0, CellOutcome::Pass, 1, 0, {{"test 5", "passed", {}}}), 1);
  const DataRunStats s = stats.snapshot();
  EXPECT_TRUE(s.tests_truncated);
  EXPECT_EQ(s.tests.size(), 1000u);
  EXPECT_EQ(s.requests[1].tests_passed, 1u);  // the untracked ones still reach their request
  EXPECT_EQ(s.requests[1].tests_failed, 1u);
  // Two passes, from iterations 0 and 1 of column 0. The "test 5" of column 1 has the same name
  // but is another test, so it must not raise this to 3.
  EXPECT_EQ(s.tests[5].passed, 2u);  // a tracked test goes on counting
  for (const auto& t : s.tests) EXPECT_EQ(t.column, 0u);
}

TEST(DataRunStats, ANewRequestLineCopiesItsColumn) {
  std::vector<DataRunColumn> cols = {{"a", "First", "POST", "folder/sub"}, {"b", "Second", "GET", {}}};
  // A snapshot taken before any step already has a line for each column, so a request that never
  // ran still appears, with zeros.
  const DataRunStats s = DataRunStatsBuilder(cols).snapshot();
  ASSERT_EQ(s.requests.size(), 2u);
  // The whole text is spelled out, which fixes the names and the order of the fields and that the
  // time figures are written as 0.0 rather than 0.
  EXPECT_EQ(data_run_json(s.requests[0]),
            R"({"column":0,"request_id":"a","name":"First","method":"POST","folder_path":"folder/sub","runs":0,)"
            R"("passed":0,"failed":0,"errors":0,"skipped":0,"timed_runs":0,"avg_ms":0.0,"min_ms":0.0,"max_ms":0.0,)"
            R"("total_bytes":0,"tests_passed":0,"tests_failed":0})");
  EXPECT_EQ(s.requests[1].column, 1u);
  EXPECT_TRUE(s.tests.empty());
}

}  // namespace
}  // namespace corvanite
