#pragma once
// The time budget of one script run. Waits on the requests the script sends do not count
// against the limit (each is bounded by its request's own timeout, and the whole run by
// the engine's run bound); the run's duration is plain wall time, waits included.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace corvanite {

//! The time during which at least one request a script sent is in flight: what neither the
//! script's limit (in the host) nor the host's watchdog (in the engine) counts.
class SendWaits {
 public:
  using Clock = std::chrono::steady_clock;

  //! A request is in flight / has ended (whatever its result).
  void begin(Clock::time_point now = Clock::now());
  void end(Clock::time_point now = Clock::now());
  //! Some request is in flight.
  bool waiting() const { return pending_ > 0; }
  //! The time requests were in flight up to `now`, the current wait included.
  Clock::duration waited(Clock::time_point now = Clock::now()) const;

 private:
  Clock::duration waited_{};
  std::size_t pending_ = 0;
  Clock::time_point wait_start_{};
};

class ScriptClock {
 public:
  using Clock = std::chrono::steady_clock;

  //! A limit of 0 behaves as 1 ms.
  explicit ScriptClock(std::uint64_t limit_ms, Clock::time_point start = Clock::now());

  //! The running time so far: wall time minus finished and current waits, never negative.
  Clock::duration active_script_elapsed(Clock::time_point now = Clock::now()) const;
  //! The limit has passed and the clock is not disarmed.
  bool clock_expired(Clock::time_point now = Clock::now()) const;
  //! A request the script sent is in flight / has ended (whatever its result).
  void begin_wait(Clock::time_point now = Clock::now()) { waits_.begin(now); }
  void end_wait(Clock::time_point now = Clock::now()) { waits_.end(now); }
  //! From here on the limit no longer applies (the results are being collected).
  void disarm() { disarmed_ = true; }

  std::chrono::milliseconds limit() const { return limit_; }
  Clock::time_point start() const { return start_; }
  //! Whole milliseconds since the start, saturated to 32 bits.
  std::uint32_t duration_ms(Clock::time_point now = Clock::now()) const;

 private:
  Clock::time_point start_;
  std::chrono::milliseconds limit_;
  SendWaits waits_;
  bool disarmed_ = false;
};

}  // namespace corvanite
