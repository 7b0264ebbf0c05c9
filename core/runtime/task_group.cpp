#include "core/runtime/task_group.h"

#include <atomic>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace asio = boost::asio;

struct TaskGroup::Entry {
  explicit Entry(asio::any_io_executor ex) : executor(std::move(ex)) {}
  asio::any_io_executor executor;
  //! Connected to the task's coroutine; emitted only on `executor`, and only until the
  //! task has ended (the coroutine's own state is gone after that).
  asio::cancellation_signal signal;
  //! Read by the task before its first step: a cancel that comes before the task has
  //! started finds no operation to end.
  std::atomic<bool> cancel_requested{false};
  //! Set on `executor` once the task has taken its first step, where cancellations stop
  //! throwing. Only then is the signal emitted: Boost 1.81's spawned coroutine, cancelled
  //! before its first step, throws out of the io thread on its way out.
  bool started = false;
  //! Set on `executor` when the task has ended.
  bool ended = false;
  std::list<std::shared_ptr<Entry>>::iterator position;
};

namespace {

//! `start_cancelled`: the entry's signal for a reporting task, which a cancel that came
//! before the first step is emitted on here (the task is running, so no operation ends);
//! none for a task that such a cancel drops.
asio::awaitable<void> run_unless_cancelled(std::shared_ptr<std::atomic<bool>> cancelled, std::shared_ptr<bool> started,
                                           std::shared_ptr<asio::cancellation_signal> start_cancelled,
                                           asio::awaitable<void> task) {
  // A cancellation ends the pending operation only; see the header.
  co_await asio::this_coro::throw_if_cancelled(false);
  *started = true;
  if (cancelled->load()) {
    if (!start_cancelled) co_return;
    start_cancelled->emit(asio::cancellation_type::terminal);
  }
  co_await std::move(task);
}

}  // namespace

asio::awaitable<bool> task_cancelled() {
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

std::shared_ptr<TaskGroup> TaskGroup::create() { return std::shared_ptr<TaskGroup>(new TaskGroup()); }

void TaskGroup::Handle::cancel() const {
  if (auto entry = entry_.lock()) cancel_entry(entry);
}

void TaskGroup::cancel_entry(const std::shared_ptr<Entry>& entry) {
  entry->cancel_requested = true;
  asio::post(entry->executor, [entry] {
    // A task that has not started yet reads `cancel_requested` at its first step.
    if (entry->started && !entry->ended) entry->signal.emit(asio::cancellation_type::terminal);
  });
}

TaskGroup::Handle TaskGroup::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  return spawn_entry(executor, std::move(task), false);
}

TaskGroup::Handle TaskGroup::spawn_reporting(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  return spawn_entry(executor, std::move(task), true);
}

TaskGroup::Handle TaskGroup::spawn_entry(const asio::any_io_executor& executor, asio::awaitable<void> task,
                                         bool reporting) {
  auto entry = std::make_shared<Entry>(executor);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return {};
    entries_.push_back(entry);
    entry->position = std::prev(entries_.end());
  }
  // The task reads only the flag of its entry (which it keeps alive, as its completion
  // does).
  auto cancelled = std::shared_ptr<std::atomic<bool>>(entry, &entry->cancel_requested);
  auto started = std::shared_ptr<bool>(entry, &entry->started);
  auto start_cancelled =
      reporting ? std::shared_ptr<asio::cancellation_signal>(entry, &entry->signal) : nullptr;
  asio::co_spawn(executor,
                 run_unless_cancelled(std::move(cancelled), std::move(started), std::move(start_cancelled),
                                      std::move(task)),
                 asio::bind_cancellation_slot(entry->signal.slot(),
                                              [self = shared_from_this(), entry](std::exception_ptr) {
                                                entry->ended = true;
                                                self->finish(entry);
                                              }));
  return Handle(entry);
}

void TaskGroup::finish(const std::shared_ptr<Entry>& entry) {
  std::list<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    entries_.erase(entry->position);
    if (!entries_.empty()) return;
    waiters.swap(empty_waiters_);
  }
  emptied_.notify_all();
  for (auto& waiter : waiters) waiter();
}

void TaskGroup::stop() {
  std::list<std::shared_ptr<Entry>> running;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    running = entries_;
  }
  for (const auto& entry : running) cancel_entry(entry);
}

bool TaskGroup::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool TaskGroup::wait_empty(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return emptied_.wait_for(lock, timeout, [this] { return entries_.empty(); });
}

asio::awaitable<void> TaskGroup::until_empty() {
  using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto emptied = std::make_shared<Signal>(co_await asio::this_coro::executor, 1);
  {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) co_return;
    empty_waiters_.push_back([emptied] { emptied->try_send(boost::system::error_code{}); });
  }
  co_await emptied->async_receive(asio::as_tuple(asio::use_awaitable));
}

std::size_t TaskGroup::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace corvanite
