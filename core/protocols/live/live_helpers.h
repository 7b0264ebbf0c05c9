#pragma once
// The helper tasks of one open live session (its reader, its tickers, its deadlines and
// its closing handshake): a task group that the session owns. They run on the session's
// own executor, and when the session ends (its loop's end, an abort, an escaped
// exception) every helper still running is cancelled, so that none outlives its session
// waiting on a timer or a socket.

#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/runtime/task_group.h"

namespace corvanite {

class LiveHelpers {
 public:
  //! `executor`: the session's, a strand (helpers and session take turns on it).
  explicit LiveHelpers(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
  ~LiveHelpers() { tasks_->stop(); }
  LiveHelpers(const LiveHelpers&) = delete;
  LiveHelpers& operator=(const LiveHelpers&) = delete;

  void spawn(boost::asio::awaitable<void> task) { tasks_->spawn(executor_, std::move(task)); }

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<TaskGroup> tasks_ = TaskGroup::create();
};

}  // namespace corvanite
