/*
 * Measures waiting time from time points its callers may pass in, as a sum of finished spans plus
 * the start of an open one, so that a query in the middle of a wait is exact. One class opens its
 * span on requests alone, the other only while the host is idle too.
 */
#include "core/scripting/script_clock.h"

#include <algorithm>
#include <limits>

namespace corvanite {

void SendWaits::begin(Clock::time_point now) {
  // Overlapping requests make one span: begins at 0 and 10 with ends at 30 and 50 add 50, not 70.
  if (pending_++ == 0) wait_start_ = now;
}

void SendWaits::end(Clock::time_point now) {
  // An unmatched end is ignored; the unsigned count would otherwise wrap and look like a wait
  // without end.
  if (pending_ == 0) return;
  if (--pending_ == 0) waited_ += now - wait_start_;
}

SendWaits::Clock::duration SendWaits::waited(Clock::time_point now) const {
  return waited_ + (pending_ > 0 ? now - wait_start_ : Clock::duration::zero());
}

// The upper clamp, 2^40 ms or about 34 years, still fits 64 bits when counted in nanoseconds.
ScriptClock::ScriptClock(std::uint64_t limit_ms, Clock::time_point start)
    : start_(start),
      limit_(std::chrono::milliseconds(
          static_cast<std::chrono::milliseconds::rep>(std::clamp<std::uint64_t>(limit_ms, 1, 1ULL << 40)))) {}

void ScriptClock::begin_wait(Clock::time_point now) {
  ++sends_;
  settle(now);
}

void ScriptClock::end_wait(Clock::time_point now) {
  if (sends_ > 0) --sends_;
  settle(now);
}

void ScriptClock::begin_idle(Clock::time_point now) {
  idle_ = true;
  settle(now);
}

void ScriptClock::end_idle(Clock::time_point now) {
  idle_ = false;
  settle(now);
}

void ScriptClock::settle(Clock::time_point now) {
  // A send at 10, idle from 15, answered at 40: 25 are left out, even if idling lasts until 42.
  const bool waiting = idle_ && sends_ > 0;
  if (waiting && !wait_start_) {
    wait_start_ = now;
  } else if (!waiting && wait_start_) {
    waited_ += now - *wait_start_;
    wait_start_.reset();
  }
}

ScriptClock::Clock::duration ScriptClock::active_script_elapsed(Clock::time_point now) const {
  const Clock::duration paused = waited_ + (wait_start_ ? now - *wait_start_ : Clock::duration::zero());
  const Clock::duration elapsed = now - start_;
  return elapsed > paused ? elapsed - paused : Clock::duration::zero();
}

bool ScriptClock::clock_expired(Clock::time_point now) const {
  return !disarmed_ && active_script_elapsed(now) > limit_;
}

std::uint32_t ScriptClock::duration_ms(Clock::time_point now) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace corvanite
