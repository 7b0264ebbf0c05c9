/*
 * Supplies the machine's clock and the time arithmetic for waiting until a due time. The wait is a
 * loop that asks the clock for the time, sleeps one slice through that same clock and asks again,
 * so the clock's reading, not the time slept, decides when it ends.
 */
#include "core/runner/cron/schedule_clock.h"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/task_group.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

class LocalScheduleClock final : public ScheduleClock {
 public:
  LocalDateTime now() override { return local_now(); }
  asio::awaitable<bool> sleep_for(std::chrono::nanoseconds duration) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    // as_tuple returns the error code instead of throwing it; a set code, as after a cancellation,
    // becomes true.
    auto [waited] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return static_cast<bool>(waited);
  }
};

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::shared_ptr<ScheduleClock> local_schedule_clock() { return std::make_shared<LocalScheduleClock>(); }

std::int64_t nanoseconds_between(const LocalDateTime& from, const LocalDateTime& to) {
  // An int64 of nanoseconds spans about 292 years either way; instants further apart would
  // overflow.
  return (to.unix_seconds - from.unix_seconds) * kNanosPerSecond +
         (static_cast<std::int64_t>(to.nanoseconds) - static_cast<std::int64_t>(from.nanoseconds));
}

LocalDateTime advanced_by(const LocalDateTime& time, std::int64_t nanoseconds) {
  const std::int64_t total = static_cast<std::int64_t>(time.nanoseconds) + nanoseconds;
  std::int64_t seconds = total / kNanosPerSecond;
  std::int64_t rest = total % kNanosPerSecond;
  // Division truncates toward zero: 0 ns moved by -1 gives 0 seconds and rest -1, corrected here
  // to -1 second and 999,999,999 ns.
  if (rest < 0) {
    rest += kNanosPerSecond;
    seconds -= 1;
  }
  LocalDateTime out = time;
  out.unix_seconds += seconds;
  out.nanoseconds = static_cast<std::uint32_t>(rest);
  return out;
}

asio::awaitable<bool> sleep_until(ScheduleClock& clock, const LocalDateTime& due) {
  constexpr std::int64_t kSliceNanos = 60 * kNanosPerSecond;
  for (;;) {
    if (co_await task_cancelled()) co_return true;
    const std::int64_t left = nanoseconds_between(clock.now(), due);
    if (left <= 0) co_return false;
    // With a clock that runs evenly, 150 s are slept as 60, 60 and 30.
    if (co_await clock.sleep_for(std::chrono::nanoseconds(std::min(left, kSliceNanos)))) co_return true;
  }
}

}  // namespace corvanite
