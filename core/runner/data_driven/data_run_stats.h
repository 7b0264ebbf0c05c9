#pragma once
// The figures of a running data run: the progress (totals of the whole run) and the
// statistics (one line per request of the run order, one per distinct test of a
// request). The run loop is their only writer and calls, in this order: the progress
// after each step, the statistics' `record` of the same step, the progress at the end of
// each iteration that ran a step, and the progress at the end of the run. Milliseconds
// are shown to the nearest tenth (halves away from zero); every average is worked out
// anew from its full-precision sum, never from the previous rounded one.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/runner/data_driven/data_run_records.h"

namespace corvanite {

//! v to the nearest tenth, halves away from zero: 2.25 -> 2.3, -0.25 -> -0.3.
double to_tenth(double v);

//! A measured duration in milliseconds to the nearest tenth, from its seconds and
//! nanoseconds as a 64-bit float.
double duration_tenth_ms(std::chrono::nanoseconds elapsed);

//! The progress of one run, with the two figures behind its mean time.
class DataRunProgressCounter {
 public:
  //! After each step, skipped ones included.
  void after_step(const DataRunCell& cell);
  //! At the end of an iteration that ran at least one step; `elapsed_ms` since the run's
  //! start, at full precision.
  void after_row(CellOutcome row_outcome, double elapsed_ms);
  //! At the end of the run: the elapsed time refreshed, the mean kept.
  void at_end(double elapsed_ms);

  const DataRunProgress& progress() const { return progress_; }

 private:
  DataRunProgress progress_;
  std::uint32_t timed_count_ = 0;  //!< steps that got a response (pass or fail)
  double timed_sum_ms_ = 0;        //!< their durations, at full precision
};

//! The statistics of one run while it goes on.
class DataRunStatsBuilder {
 public:
  //! One request line per column, in run order; never added to afterwards.
  explicit DataRunStatsBuilder(const std::vector<DataRunColumn>& columns);

  //! One step of iteration `iteration` (counted from 0); `cell.column` names its line. A
  //! column outside the run order counts nowhere.
  void record(const DataRunCell& cell, std::uint32_t iteration);

  //! Copies of the lines in their orders; the builder goes on unchanged.
  DataRunStats snapshot() const;

 private:
  std::vector<RequestStat> requests_;
  std::vector<double> duration_sums_ms_;  //!< per request, its timed runs at full precision
  std::vector<TestStat> tests_;
  //! (column, test name) -> position in tests_: the same name under two requests is two tests.
  std::map<std::pair<std::uint32_t, std::string>, std::size_t, std::less<>> test_index_;
  bool tests_truncated_ = false;
};

}  // namespace corvanite
