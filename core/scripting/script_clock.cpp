#include "core/scripting/script_clock.h"

#include <algorithm>
#include <limits>

namespace corvanite {

void SendWaits::begin(Clock::time_point now) {
  if (pending_++ == 0) wait_start_ = now;
}

void SendWaits::end(Clock::time_point now) {
  if (pending_ == 0) return;
  if (--pending_ == 0) waited_ += now - wait_start_;
}

SendWaits::Clock::duration SendWaits::waited(Clock::time_point now) const {
  return waited_ + (pending_ > 0 ? now - wait_start_ : Clock::duration::zero());
}

ScriptClock::ScriptClock(std::uint64_t limit_ms, Clock::time_point start)
    : start_(start),
      limit_(std::chrono::milliseconds(
          static_cast<std::chrono::milliseconds::rep>(std::clamp<std::uint64_t>(limit_ms, 1, 1ULL << 40)))) {}

ScriptClock::Clock::duration ScriptClock::active_script_elapsed(Clock::time_point now) const {
  const Clock::duration paused = waits_.waited(now);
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
