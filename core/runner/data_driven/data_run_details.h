#pragma once
// The drill-down of the latest runs: each run's step details by (iteration, step), kept
// for the three runs started last. A run's details have a byte budget counted over every
// text they hold; once it is spent, later steps keep none, and asking for one of them
// says so instead of "did not run".

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/runner/data_driven/data_run_records.h"

namespace corvanite {

//! Runs whose details stay in memory.
inline constexpr std::size_t kRunsWithDetails = 3;
//! Bytes of text the details of one run may hold: 256 MiB.
inline constexpr std::uint64_t kDataRunDetailBudget = 256ull * 1024 * 1024;

inline constexpr std::string_view kDetailsGoneText =
    "The request details of this run are no longer in memory (only the last 3 runs keep them). Run it again to "
    "inspect them.";
inline constexpr std::string_view kStepDidNotRunText = "This request did not run.";
inline constexpr std::string_view kDetailBudgetText =
    "This run kept the details of its first requests only (256 MB); run fewer iterations to inspect later ones.";

//! The bytes of text a detail holds, every field's text counted.
std::uint64_t detail_text_bytes(const DataRunCellDetail& detail);

//! One run's details: written by the run's loop, read by `data_run_cell`, under its lock.
class DataRunCellStore {
 public:
  explicit DataRunCellStore(std::uint64_t byte_budget = kDataRunDetailBudget) : byte_budget_(byte_budget) {}

  //! Records that step `step` of iteration `row` ran, and keeps its detail unless that
  //! would take the run's details over their budget. Steps of one iteration come in
  //! order, and iterations in order.
  void put(std::uint32_t row, std::uint32_t step, DataRunCellDetail detail);
  //! A copy of the detail; NotFound kStepDidNotRunText for a step that did not run,
  //! kDetailBudgetText for one that ran after the budget was spent.
  Result<DataRunCellDetail> find(std::uint32_t row, std::uint32_t step) const;

 private:
  static std::uint64_t key_of(std::uint32_t row, std::uint32_t step) {
    return (static_cast<std::uint64_t>(row) << 32) | step;
  }
  const std::uint64_t byte_budget_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, DataRunCellDetail> details_;
  std::vector<std::uint32_t> steps_run_;  //!< by iteration: how many of its steps ran
  std::uint64_t held_bytes_ = 0;
  bool budget_spent_ = false;
};

//! The details of the runs started last, oldest first.
class RecentDataRunDetails {
 public:
  //! Appends the run's store and drops the oldest while more than kRunsWithDetails remain.
  void add(std::string run_id, std::shared_ptr<DataRunCellStore> store);
  //! NotFound kDetailsGoneText when the run's details are gone (or it never ran).
  Result<std::shared_ptr<DataRunCellStore>> find(std::string_view run_id) const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<DataRunCellStore>>> runs_;
};

}  // namespace corvanite
