#pragma once
// How a data run is told to stop: each run is a task of the runs' task group, and a
// cancel is that task's cancellation. It ends at once the wait the run is in (the pause
// between requests, a request in flight); the run asks before each iteration and each
// step whether it has been cancelled, and ends so. The running runs are kept by id so
// that `data_run_cancel` can reach them; the engine's shutdown stops the whole group.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/runtime/task_group.h"

namespace corvanite {

//! The runs whose loop goes on, by run id.
class RunningDataRuns {
 public:
  //! Runs `task` on `executor` (one thread: a send lane) as the run `run_id`, registered before it can
  //! start and replacing a run of the same id. A cancel that comes before its first step
  //! does not drop it: it starts cancelled, so that it still reports how it ended. False
  //! when the runs have been stopped: nothing runs and nothing is registered.
  bool spawn(const std::string& run_id, const boost::asio::any_io_executor& executor,
             boost::asio::awaitable<void> task);
  void remove(std::string_view run_id);
  //! Cancels the run's task; false when no run of that id goes on.
  bool cancel(std::string_view run_id);
  //! Whether no run goes on.
  bool empty() const;
  //! Whether new runs are refused (the engine shuts down).
  bool stopped() const { return tasks_->stopped(); }
  //! Cancels every run and refuses new ones, then waits up to `timeout` for the runs to
  //! end (the engine's shutdown, while the threads still run). Never from a run's task.
  void stop(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, TaskGroup::Handle, std::less<>> runs_;
  std::shared_ptr<TaskGroup> tasks_ = TaskGroup::create();
};

}  // namespace corvanite
