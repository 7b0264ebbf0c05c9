#pragma once
// Tasks that belong to an owner: a server's accept loop, its connections and whatever
// they start. Each task is counted until it ends; `stop` cancels every one of them and
// `wait_empty` waits until the last has ended. Nothing a group runs is left behind when
// its owner goes away.
//
// A task runs on the executor it is given, which must be a strand (or an executor run by
// one thread): its cancellation is emitted there, between the task's own steps. A
// cancelled task sees its pending operation end with operation_aborted, as if its socket
// had failed, and goes on from there by its own rules: waits that follow are not thrown
// out of, so that a task that owns what its helpers use still waits for them to end
// before it lets go of it. Tasks must therefore end on errors, as network code does.
// A cancellation that comes while the task is between two operations ends nothing: a
// task about to start a long wait asks `task_cancelled()` first.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace corvanite {

//! Whether the calling task's cancellation has come, ended operation or not: it is kept
//! in the coroutine's cancellation state.
boost::asio::awaitable<bool> task_cancelled();

class TaskGroup : public std::enable_shared_from_this<TaskGroup> {
  struct Entry;

 public:
  static std::shared_ptr<TaskGroup> create();

  //! One task of the group, to cancel it alone (a connection evicted to make room).
  //! Empty handles and handles of ended tasks do nothing.
  class Handle {
   public:
    Handle() = default;
    void cancel() const;
    //! Whether the group took the task: false for a handle of a stopped group's refusal.
    bool taken() const noexcept { return taken_; }

   private:
    friend class TaskGroup;
    explicit Handle(std::weak_ptr<Entry> entry) : entry_(std::move(entry)), taken_(true) {}
    std::weak_ptr<Entry> entry_;
    bool taken_ = false;
  };

  //! Runs `task` on `executor` as a task of the group. A stopped group runs nothing: the
  //! task is dropped unstarted and the handle is empty.
  Handle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task);

  //! The same for a task that must say how it ended (a run that reports "cancelled"): a
  //! cancel, or the group's stop, that comes before its first step does not drop it. It
  //! starts with its cancellation come, as `task_cancelled()` tells it, and ends by its
  //! own rules. A stopped group still refuses it.
  Handle spawn_reporting(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task);

  //! Cancels every task, and refuses tasks spawned from now on. Returns at once.
  void stop();
  bool stopped() const;

  //! Blocks until no task is left or `timeout` has passed; true when none is left. Never
  //! call it from a task of the group.
  bool wait_empty(std::chrono::milliseconds timeout);

  //! The same without blocking a thread.
  boost::asio::awaitable<void> until_empty();

  std::size_t size() const;

 private:
  TaskGroup() = default;
  Handle spawn_entry(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task, bool reporting);
  void finish(const std::shared_ptr<Entry>& entry);
  static void cancel_entry(const std::shared_ptr<Entry>& entry);

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::list<std::shared_ptr<Entry>> entries_;
  //! Callbacks of `until_empty` waiters, run once the group is empty.
  std::list<std::function<void()>> empty_waiters_;
  bool stopped_ = false;
};

}  // namespace corvanite
