#include "core/loadtest/run/running_slot.h"

#include <utility>

namespace corvanite {

Status ActiveLoadTest::claim(std::string run_id) {
  std::lock_guard hold(mutex_);
  if (run_) return make_error(CoreErrorKind::InvalidConfig, std::string(kLoadTestAlreadyRunning));
  run_ = Run{std::move(run_id), {}, false};
  return {};
}

bool ActiveLoadTest::start(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task) {
  // One hold with the cancel's: either the cancel finds the task, or the start finds the
  // cancel. The spawn never runs the task here (it goes to a strand nobody runs yet).
  std::lock_guard hold(mutex_);
  TaskGroup::Handle handle = tasks_->spawn_reporting(executor, std::move(task));
  if (!handle.taken()) return false;
  if (run_) {
    run_->task = handle;
    if (run_->cancelled) handle.cancel();
  }
  return true;
}

void ActiveLoadTest::release() {
  std::lock_guard hold(mutex_);
  run_.reset();
}

bool ActiveLoadTest::cancel(std::string_view run_id) {
  TaskGroup::Handle task;
  {
    std::lock_guard hold(mutex_);
    if (!run_ || run_->run_id != run_id) return false;
    if (run_->cancelled) return true;
    run_->cancelled = true;
    task = run_->task;
  }
  // Outside the mutex: the cancellation is posted to the task's strand.
  task.cancel();
  return true;
}

bool ActiveLoadTest::cancel_running() {
  std::optional<std::string> id = running_id();
  return id && cancel(*id);
}

void ActiveLoadTest::stop(std::chrono::milliseconds wait) {
  (void)cancel_running();
  tasks_->stop();
  (void)tasks_->wait_empty(wait);
}

std::optional<std::string> ActiveLoadTest::running_id() const {
  std::lock_guard hold(mutex_);
  if (!run_) return std::nullopt;
  return run_->run_id;
}

}  // namespace corvanite
