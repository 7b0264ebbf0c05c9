#include "core/scripting/script_clock.h"

#include <algorithm>
#include <limits>

namespace corvanite {

ScriptClock::ScriptClock(std::uint64_t limit_ms, Clock::time_point start)
    : start_(start),
      limit_(std::chrono::milliseconds(
          static_cast<std::chrono::milliseconds::rep>(std::clamp<std::uint64_t>(limit_ms, 1, 1ULL << 40)))) {}

ScriptClock::Clock::duration ScriptClock::active_script_elapsed(Clock::time_point now) const {
  Clock::duration paused = waited_;
  if (wait_start_) paused += now - *wait_start_;
  const Clock::duration elapsed = now - start_;
  return elapsed > paused ? elapsed - paused : Clock::duration::zero();
}

bool ScriptClock::clock_expired(Clock::time_point now) const {
  return !disarmed_ && active_script_elapsed(now) > limit_;
}

void ScriptClock::begin_wait(Clock::time_point now) {
  if (pending_ == 0) wait_start_ = now;
  ++pending_;
}

void ScriptClock::end_wait(Clock::time_point now) {
  const unsigned before = pending_;
  if (pending_ > 0) --pending_;
  if (before <= 1 && wait_start_) {
    waited_ += now - *wait_start_;
    wait_start_.reset();
  }
}

std::uint32_t ScriptClock::duration_ms(Clock::time_point now) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace corvanite
