#pragma once
// The one load test of the process: the start claims the slot before it prepares its
// target and then hands the slot the run's task, the run releases it at the end, and the
// cancel and running-test commands look into it. A cancel is the run task's cancellation,
// which the control loop meets at its next tick; one that comes while the target is still
// being prepared is kept, and the task starts cancelled. Every operation holds the slot's
// mutex for its few steps only.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime/task_group.h"

namespace corvanite {

inline constexpr std::string_view kLoadTestAlreadyRunning =
    "A load test is already running. Stop it before starting another.";

class ActiveLoadTest {
 public:
  //! Fails with "A load test is already running. Stop it before starting another." when
  //! the slot holds a run; the test and the store are one hold of the mutex.
  Status claim(std::string run_id);
  //! Runs the claimed run's task on `executor` (a strand) as the slot's; a cancel that
  //! came since the claim cancels it at once, and it starts all the same, so that it
  //! reports how it ended. False when the slot's tasks have stopped (the engine shuts
  //! down): nothing runs.
  bool start(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task);
  void release();
  //! Cancels the run's task (before the start: has it start cancelled) when the slot holds
  //! `run_id`. A second cancel of one run changes nothing.
  bool cancel(std::string_view run_id);
  std::optional<std::string> running_id() const;
  //! Cancels whatever run the slot holds (the engine's shutdown); false when empty.
  bool cancel_running();
  //! The engine's shutdown: cancels the run the slot holds, refuses every start from now
  //! on, and waits up to `wait` for the run's task to end (its report stored, the slot
  //! freed).
  void stop(std::chrono::milliseconds wait);

 private:
  struct Run {
    std::string run_id;
    TaskGroup::Handle task;  //!< empty until the start
    bool cancelled = false;  //!< a cancel has come; the task is (or starts) cancelled
  };
  mutable std::mutex mutex_;
  std::optional<Run> run_;
  std::shared_ptr<TaskGroup> tasks_ = TaskGroup::create();
};

}  // namespace corvanite
