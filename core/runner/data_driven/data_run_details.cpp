/*
 * Keeps the details of executed steps in memory under a byte budget and answers lookups by (row,
 * step). put() counts a step as run before it checks the budget, which lets find() tell a step
 * that never ran from one whose detail was dropped. RecentDataRunDetails holds the stores of the
 * latest runs and hands out shared pointers, so a reader can go on using a store after it has been
 * pushed out.
 */
#include "core/runner/data_driven/data_run_details.h"

#include <algorithm>

namespace corvanite {
namespace {

std::uint64_t row_text_bytes(const std::vector<KeyValueRow>& rows) {
  std::uint64_t bytes = 0;
  for (const auto& row : rows) bytes += row.id.size() + row.key.size() + row.value.size() + row.description.size();
  return bytes;
}

}  // namespace

// The fields are listed by hand: a text field added to DataRunCellDetail counts towards the budget
// only once it is added here too.
std::uint64_t detail_text_bytes(const DataRunCellDetail& detail) {
  std::uint64_t bytes = detail.row_label.size() + detail.request_id.size() + detail.request_name.size() +
                        detail.method.size() + detail.url.size() + detail.raw_request.size() +
                        detail.status_text.size() + detail.body.size() + detail.error.value_or("").size() +
                        detail.execution_id.value_or("").size();
  for (const auto& variable : detail.variables) bytes += variable.name.size() + variable.value.size();
  bytes += row_text_bytes(detail.request_headers) + row_text_bytes(detail.response_headers);
  for (const auto& test : detail.tests) bytes += test.name.size() + test.status.size() + test.error.value_or("").size();
  for (const auto& line : detail.console) bytes += line.level.size() + line.message.size();
  for (const auto& warning : detail.warnings) bytes += warning.size();
  return bytes;
}

void DataRunCellStore::put(std::uint32_t row, std::uint32_t step, DataRunCellDetail detail) {
  const std::uint64_t bytes = detail_text_bytes(detail);
  std::lock_guard lock(mutex_);
  if (steps_run_.size() <= row) steps_run_.resize(static_cast<std::size_t>(row) + 1, 0);
  // With an empty list, row 2 and step 0 give {0, 0, 1}; find(2, 1) then reports a step that did
  // not run.
  steps_run_[row] = std::max(steps_run_[row], step + 1);
  // The first detail that does not fit closes the store for good. With a budget of 100 and 90
  // held, a detail of 20 is dropped, and so is a later one of 5, so what is kept is an unbroken
  // first part of the run.
  if (budget_spent_ || held_bytes_ + bytes > byte_budget_) {
    budget_spent_ = true;
    return;
  }
  held_bytes_ += bytes;
  details_.insert_or_assign(key_of(row, step), std::move(detail));
}

Result<DataRunCellDetail> DataRunCellStore::find(std::uint32_t row, std::uint32_t step) const {
  std::lock_guard lock(mutex_);
  if (auto found = details_.find(key_of(row, step)); found != details_.end()) return found->second;
  const bool ran = row < steps_run_.size() && step < steps_run_[row];
  return make_error(CoreErrorKind::NotFound, std::string(ran ? kDetailBudgetText : kStepDidNotRunText));
}

void RecentDataRunDetails::add(std::string run_id, std::shared_ptr<DataRunCellStore> store) {
  std::lock_guard lock(mutex_);
  runs_.emplace_back(std::move(run_id), std::move(store));
  while (runs_.size() > kRunsWithDetails) runs_.pop_front();
}

Result<std::shared_ptr<DataRunCellStore>> RecentDataRunDetails::find(std::string_view run_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, store] : runs_) {
    if (id == run_id) return store;
  }
  return make_error(CoreErrorKind::NotFound, std::string(kDetailsGoneText));
}

}  // namespace corvanite
