#pragma once
// The one load test of the process: the start claims the slot before it prepares its
// target, the run's control loop listens to its cancel signal, the run releases it at the
// end, and the cancel and running-test commands look into it. Every operation holds the
// slot's mutex for its few steps only. A cancel that comes while nobody waits (the target
// is still being prepared) stays as one pending notification for the control loop.

#include <boost/asio/awaitable.hpp>

#include <atomic>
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

//! A notify-one signal: a notification with nobody waiting stays as one permit, which the
//! next wait takes at once.
class LoadCancelSignal {
 public:
  void notify();
  //! Resumes at the next notification (or at once for a pending one). Cancellable.
  boost::asio::awaitable<void> wait();
  //! Takes a pending notification without waiting; false when there was none.
  bool try_take();

 private:
  struct Waiter;
  std::mutex mutex_;
  bool permit_ = false;
  std::shared_ptr<Waiter> waiter_;
};

struct RunningLoadTest {
  std::string run_id;
  std::shared_ptr<LoadCancelSignal> cancel;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

class ActiveLoadTest {
 public:
  //! Fails with "A load test is already running. Stop it before starting another." when
  //! the slot holds a run; the test and the store are one hold of the mutex.
  Status claim(RunningLoadTest run);
  void release();
  //! Sets the cancelled flag and notifies the signal when the slot holds `run_id`.
  bool cancel(std::string_view run_id);
  std::optional<std::string> running_id() const;
  //! Cancels whatever run the slot holds (the engine's shutdown); false when empty.
  bool cancel_running();

  //! The run task of the slot's run: the slot owns it, so the engine's shutdown ends it.
  const std::shared_ptr<TaskGroup>& tasks() const { return tasks_; }

 private:
  mutable std::mutex mutex_;
  std::optional<RunningLoadTest> run_;
  std::shared_ptr<TaskGroup> tasks_ = TaskGroup::create();
};

}  // namespace corvanite
