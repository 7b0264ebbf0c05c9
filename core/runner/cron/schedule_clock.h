#pragma once
// The one clock that schedules run on: cron schedules and flows on an interval both sleep
// against it, and a test swaps in a clock of its own that it sets forward at will.

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/runner/cron/local_date_time.h"

namespace corvanite {

//! The wall clock that timers sleep against: the machine's local clock, or a clock of a
//! test's own that it sets forward at will.
class ScheduleClock {
 public:
  virtual ~ScheduleClock() = default;
  virtual LocalDateTime now() = 0;
  //! Sleeps for at most `duration` of real time on the calling task's executor; the timer
  //! reads `now` again afterwards. True when the task's cancellation cut the wait short.
  virtual boost::asio::awaitable<bool> sleep_for(std::chrono::nanoseconds duration) = 0;
};

//! The machine's local clock and a steady timer.
std::shared_ptr<ScheduleClock> local_schedule_clock();

//! Nanoseconds from `from` to `to` (negative when `to` is earlier).
std::int64_t nanoseconds_between(const LocalDateTime& from, const LocalDateTime& to);

//! `time` moved by `nanoseconds`, in its own UTC offset.
LocalDateTime advanced_by(const LocalDateTime& time, std::int64_t nanoseconds);

//! Sleeps until the clock reads `due` or later, in slices of at most 60 s so that a clock
//! set forward or a machine that slept is seen; a due time already past is not waited for.
//! True when the calling task was cancelled before or during the wait.
boost::asio::awaitable<bool> sleep_until(ScheduleClock& clock, const LocalDateTime& due);

}  // namespace corvanite
