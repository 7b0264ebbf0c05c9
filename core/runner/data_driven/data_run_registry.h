#pragma once
// What the engine holds for data runs: the datasets kept for them, the drill-down of the
// latest runs, and the runs that go on. Made empty with the engine and shared by every
// copy of it. The three stores lock apart; none is held while another is taken.

#include <cstddef>
#include <cstdint>

#include "core/runner/data_driven/running_data_runs.h"
#include "core/runner/data_driven/data_run_details.h"
#include "core/runner/data_driven/dataset_store.h"

namespace corvanite {

//! Steps one iteration makes at most before it is ended as a `setNextRequest` loop.
inline constexpr std::size_t kMaxStepsPerIteration = 10000;

struct DataRunRegistry {
  DatasetStore datasets;
  RecentDataRunDetails details;
  RunningDataRuns running;
  //! What the details of one run may hold (tests lower it).
  std::uint64_t detail_byte_budget = kDataRunDetailBudget;
  //! Steps after which an iteration ends as a loop (tests lower it; runs keep 10000).
  std::size_t max_steps_per_iteration = kMaxStepsPerIteration;
};

}  // namespace corvanite
