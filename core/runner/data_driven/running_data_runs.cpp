#include "core/runner/data_driven/running_data_runs.h"

#include <utility>

namespace corvanite {

bool RunningDataRuns::spawn(const std::string& run_id, const boost::asio::any_io_executor& executor,
                            boost::asio::awaitable<void> task) {
  // Held across the spawn: the run's own `remove` at its end cannot come before its entry.
  std::lock_guard lock(mutex_);
  TaskGroup::Handle handle = tasks_->spawn_reporting(executor, std::move(task));
  if (!handle.taken()) return false;
  runs_.insert_or_assign(run_id, std::move(handle));
  return true;
}

void RunningDataRuns::remove(std::string_view run_id) {
  std::lock_guard lock(mutex_);
  if (auto found = runs_.find(run_id); found != runs_.end()) runs_.erase(found);
}

bool RunningDataRuns::cancel(std::string_view run_id) {
  TaskGroup::Handle handle;
  {
    std::lock_guard lock(mutex_);
    auto found = runs_.find(run_id);
    if (found == runs_.end()) return false;
    handle = found->second;
  }
  handle.cancel();
  return true;
}

bool RunningDataRuns::empty() const {
  std::lock_guard lock(mutex_);
  return runs_.empty();
}

void RunningDataRuns::stop(std::chrono::milliseconds timeout) {
  tasks_->stop();
  (void)tasks_->wait_empty(timeout);
}

}  // namespace corvanite
