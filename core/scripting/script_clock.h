#pragma once
// The time budget of one script run: plain wall time from its start, waits on the
// requests the script sends included, so that no script outlives its limit however it
// spends the time.

#include <chrono>
#include <cstdint>

namespace corvanite {

class ScriptClock {
 public:
  using Clock = std::chrono::steady_clock;

  //! A limit of 0 behaves as 1 ms.
  explicit ScriptClock(std::uint64_t limit_ms, Clock::time_point start = Clock::now());

  //! The running time so far: wall time since the start, never negative.
  Clock::duration active_script_elapsed(Clock::time_point now = Clock::now()) const;
  //! The limit has passed and the clock is not disarmed.
  bool clock_expired(Clock::time_point now = Clock::now()) const;
  //! From here on the limit no longer applies (the results are being collected).
  void disarm() { disarmed_ = true; }

  std::chrono::milliseconds limit() const { return limit_; }
  Clock::time_point start() const { return start_; }
  //! Whole milliseconds since the start, saturated to 32 bits.
  std::uint32_t duration_ms(Clock::time_point now = Clock::now()) const;

 private:
  Clock::time_point start_;
  std::chrono::milliseconds limit_;
  bool disarmed_ = false;
};

}  // namespace corvanite
