#pragma once
// A schedule clock that stands still until the test sets it: its sleeps last a few real
// milliseconds whatever they ask for, so a timer reads it again soon after each change.
// It notes the instant each sleep was meant to end, which tells a test what a timer waits
// for next (and so that the tick before was handled).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runner/cron/schedule_clock.h"

namespace corvanite::testing {

class SetScheduleClock final : public ScheduleClock {
 public:
  static constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

  explicit SetScheduleClock(std::int64_t unix_seconds) : nanos_(unix_seconds * kNanosPerSecond) {}
  void set(std::int64_t unix_seconds) { set_nanos(unix_seconds * kNanosPerSecond); }
  //! Moves the clock by `step` (forward when positive).
  void advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    nanos_ += step.count();
  }
  //! The clock's reading in nanoseconds since the Unix epoch.
  std::int64_t now_nanos() {
    std::lock_guard lock(mutex_);
    return nanos_;
  }
  //! The end of the last sleep asked for, in Unix seconds rounded up (0 before the first).
  std::int64_t sleeping_toward() {
    std::lock_guard lock(mutex_);
    return toward_ <= 0 ? 0 : (toward_ + kNanosPerSecond - 1) / kNanosPerSecond;
  }
  //! The same in nanoseconds since the Unix epoch.
  std::int64_t sleeping_toward_nanos() {
    std::lock_guard lock(mutex_);
    return toward_;
  }
  LocalDateTime now() override {
    std::lock_guard lock(mutex_);
    return local_date_time_at(nanos_ / kNanosPerSecond, static_cast<std::uint32_t>(nanos_ % kNanosPerSecond));
  }
  boost::asio::awaitable<bool> sleep_for(std::chrono::nanoseconds duration) override {
    {
      std::lock_guard lock(mutex_);
      toward_ = nanos_ + duration.count();
    }
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::min<std::chrono::nanoseconds>(duration, std::chrono::milliseconds(5)));
    auto [waited] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return static_cast<bool>(waited);
  }

 private:
  void set_nanos(std::int64_t nanos) {
    std::lock_guard lock(mutex_);
    nanos_ = nanos;
  }
  std::mutex mutex_;
  std::int64_t nanos_ = 0;
  std::int64_t toward_ = 0;
};

}  // namespace corvanite::testing
