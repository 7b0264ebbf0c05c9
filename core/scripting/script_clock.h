#pragma once
// The time budget of one script run: the script's own running time. The time the script
// sits idle waiting for the answer to a request it sent does not count against the limit
// (each request is bounded by its own timeout, and the whole run by the engine's run
// bound); the time script code runs while a request is in flight does, so that a busy loop
// beside a send stops at the limit. The run's duration is plain wall time, waits included.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvanite {

//! The time during which at least one request a script sent is in flight, as the engine
//! sees it: what the host's watchdog (in the engine) does not count. The engine cannot tell
//! whether the host runs script code meanwhile; the host's own ScriptClock can, and stops
//! a script that computes beside a send at its limit.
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

  //! The running time so far: wall time minus the time spent idle while a request was in
  //! flight (finished spans and the current one), never negative.
  Clock::duration active_script_elapsed(Clock::time_point now = Clock::now()) const;
  //! The limit has passed and the clock is not disarmed.
  bool clock_expired(Clock::time_point now = Clock::now()) const;
  //! A request the script sent is in flight / has ended (whatever its result).
  void begin_wait(Clock::time_point now = Clock::now());
  void end_wait(Clock::time_point now = Clock::now());
  //! The host stops running script code to wait for an answer / runs it again. Only the
  //! time idle with a request in flight is left out of the running time.
  void begin_idle(Clock::time_point now = Clock::now());
  void end_idle(Clock::time_point now = Clock::now());
  //! From here on the limit no longer applies (the results are being collected).
  void disarm() { disarmed_ = true; }

  std::chrono::milliseconds limit() const { return limit_; }
  Clock::time_point start() const { return start_; }
  //! Whole milliseconds since the start, saturated to 32 bits.
  std::uint32_t duration_ms(Clock::time_point now = Clock::now()) const;

 private:
  //! Starts or ends a span not counted, as idle and in-flight requests now stand.
  void settle(Clock::time_point now);

  Clock::time_point start_;
  std::chrono::milliseconds limit_;
  std::size_t sends_ = 0;  //!< requests in flight
  bool idle_ = false;
  Clock::duration waited_{};                      //!< finished spans idle with a request in flight
  std::optional<Clock::time_point> wait_start_;   //!< the current one's start
  bool disarmed_ = false;
};

}  // namespace corvanite
