#pragma once
// A periodic timer whose first tick completes at once and whose late ticks complete back
// to back until it has caught up: deadlines count from the start, none is skipped.

#include <chrono>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/task_group.h"

namespace corvanite {

class PeriodicTimer {
 public:
  PeriodicTimer(const boost::asio::any_io_executor& ex, std::chrono::steady_clock::duration period)
      : timer_(ex), period_(period), next_(std::chrono::steady_clock::now()) {}

  //! False when the wait was cancelled, or when the coroutine was cancelled before it:
  //! a cancellation that comes while the task is between two waits ends no wait, and is
  //! only remembered in the coroutine's cancellation state.
  boost::asio::awaitable<bool> tick() {
    if (co_await task_cancelled()) co_return false;
    timer_.expires_at(next_);
    next_ += period_;
    auto [ec] = co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
  }

  void cancel() { timer_.cancel(); }

 private:
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace corvanite
