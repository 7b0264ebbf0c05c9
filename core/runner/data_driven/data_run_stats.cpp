/*
 * Folds each executed step into two sets of figures: the totals of the run and the lines per
 * request and per test. Both take the same cell and split it by outcome, and both let only a step
 * with a response add to times and bytes, so errors and skips cannot pull a mean down. Raw
 * duration sums stay in private fields beside the rounded means.
 */
#include "core/runner/data_driven/data_run_stats.h"

#include <algorithm>
#include <cmath>

namespace corvanite {

namespace {

//! Whether a step got a response: its time and bytes count.
bool got_response(CellOutcome outcome) { return outcome == CellOutcome::Pass || outcome == CellOutcome::Fail; }

}  // namespace

double to_tenth(double v) { return std::round(v * 10.0) / 10.0; }

// 1,234,567,890 ns splits into 1 s and 234,567,890 ns, joins to 1.23456789 s and comes out as
// 1234.6 ms.
double duration_tenth_ms(std::chrono::nanoseconds elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const double seconds = static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
  return to_tenth(seconds * 1000.0);
}

// Sent equals passed plus failed plus skipped, as an error counts as failed here. The mean is left
// alone until `after_row`.
void DataRunProgressCounter::after_step(const DataRunCell& cell) {
  ++progress_.requests_sent;
  switch (cell.outcome) {
    case CellOutcome::Pass: ++progress_.requests_passed; break;
    case CellOutcome::Fail:
    case CellOutcome::Error: ++progress_.requests_failed; break;
    case CellOutcome::Skipped: ++progress_.requests_skipped; break;
  }
  progress_.tests_passed += cell.tests_passed;
  progress_.tests_failed += cell.tests_failed;
  if (got_response(cell.outcome)) {
    ++timed_count_;
    timed_sum_ms_ += cell.duration_ms;
    progress_.total_bytes += cell.size_bytes;
  }
}

void DataRunProgressCounter::after_row(CellOutcome row_outcome, double elapsed_ms) {
  ++progress_.rows_done;
  // A skipped iteration raises `rows_done` alone, so passed and failed need not add up to done.
  if (row_outcome == CellOutcome::Fail || row_outcome == CellOutcome::Error) ++progress_.rows_failed;
  if (row_outcome == CellOutcome::Pass) ++progress_.rows_passed;
  progress_.elapsed_ms = to_tenth(elapsed_ms);
  // Without the zero case, a run whose steps all errored or were skipped would divide by zero.
  // Steps of 10.0 and 10.5 ms give 20.5 / 2 = 10.25, shown as 10.3.
  progress_.avg_ms = timed_count_ == 0 ? 0.0 : to_tenth(timed_sum_ms_ / timed_count_);
}

void DataRunProgressCounter::at_end(double elapsed_ms) { progress_.elapsed_ms = to_tenth(elapsed_ms); }

// A line's position equals its column number, and `record` indexes both vectors by it.
DataRunStatsBuilder::DataRunStatsBuilder(const std::vector<DataRunColumn>& columns)
    : duration_sums_ms_(columns.size(), 0.0) {
  requests_.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    RequestStat line;
    line.column = static_cast<std::uint32_t>(i);
    line.request_id = columns[i].request_id;
    line.name = columns[i].name;
    line.method = columns[i].method;
    line.folder_path = columns[i].folder_path;
    requests_.push_back(std::move(line));
  }
}

void DataRunStatsBuilder::record(const DataRunCell& cell, std::uint32_t iteration) {
  const std::uint32_t col = cell.column;
  if (col >= requests_.size()) return;
  RequestStat& line = requests_[col];
  ++line.runs;
  switch (cell.outcome) {
    case CellOutcome::Pass: ++line.passed; break;
    case CellOutcome::Fail: ++line.failed; break;
    case CellOutcome::Error: ++line.errors; break;
    case CellOutcome::Skipped: ++line.skipped; break;
  }
  if (got_response(cell.outcome)) {
    ++line.timed_runs;
    duration_sums_ms_[col] += cell.duration_ms;
    // The first timed run sets the minimum, since the initial 0 would otherwise win every
    // comparison.
    line.min_ms = line.timed_runs == 1 ? cell.duration_ms : std::min(line.min_ms, cell.duration_ms);
    line.max_ms = std::max(line.max_ms, cell.duration_ms);
    line.avg_ms = to_tenth(duration_sums_ms_[col] / line.timed_runs);
    line.total_bytes += cell.size_bytes;
  }
  line.tests_passed += cell.tests_passed;
  line.tests_failed += cell.tests_failed;

  for (const auto& result : cell.tests) {
    auto key = std::pair<std::uint32_t, std::string>(col, result.name);
    auto found = test_index_.find(key);
    std::size_t at = 0;
    if (found != test_index_.end()) {
      at = found->second;
    } else {
      // At the cap only new tests are dropped; those already indexed keep counting.
      if (tests_.size() >= kMaxTrackedTests) {
        tests_truncated_ = true;
        continue;
      }
      // Taken before the push, so it is the new line's index; an index stays valid when the vector
      // grows.
      at = tests_.size();
      TestStat test;
      test.column = col;
      test.name = result.name;
      tests_.push_back(std::move(test));
      test_index_.emplace(std::move(key), at);
    }
    TestStat& test = tests_[at];
    if (result.status == "passed") {
      ++test.passed;
    } else if (result.status == "failed") {
      ++test.failed;
      // Each failure overwrites the last error, while the iteration below is set once.
      test.last_error = result.error;
      if (!test.first_failed_iteration) test.first_failed_iteration = iteration;
    } else {
      // Any status other than the two above lands here.
      ++test.skipped;
    }
  }
}

DataRunStats DataRunStatsBuilder::snapshot() const { return DataRunStats{requests_, tests_, tests_truncated_}; }

}  // namespace corvanite
