#pragma once
// The shared request schedule of a run with a rate: slots `interval_ns` apart, claimed by
// the virtual users with a compare-and-swap, no lock. A slot may lie at most 10 ms in the
// past, so after a stall the users catch up by at most 10 ms worth of requests: requests
// the pool could not send on time are never sent (a slow server shows as a lower achieved
// rate, not as queueing in the latencies).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace corvanite {

struct LoadPacer {
  static constexpr std::uint64_t kUnset = std::numeric_limits<std::uint64_t>::max();
  //! How far in the past a slot may lie.
  static constexpr std::uint64_t kCatchUpNs = 10'000'000;
  //! How long a claim waits before it looks again while no rate is set.
  static constexpr std::chrono::milliseconds kUnsetRetry{20};

  std::atomic<std::uint64_t> interval_ns{kUnset};  //!< written by the control loop only
  std::atomic<std::uint64_t> next_slot_ns{0};      //!< after `start`
  std::chrono::steady_clock::time_point start;
};

//! What one claim comes to at `now_ns` after the pacer's start.
struct LoadRateClaim {
  bool unset = false;        //!< no rate yet: look again after kUnsetRetry
  std::uint64_t wait_ns = 0;  //!< how long to wait for the claimed slot (0: go at once)
};

//! One claim at `now_ns`: takes the next slot (CAS loop) and says how long until it.
LoadRateClaim claim_rate_slot_at(LoadPacer& pacer, std::uint64_t now_ns);

//! Nanoseconds since the pacer's start, 0 when the clock reads earlier.
std::uint64_t pacer_now_ns(const LoadPacer& pacer, std::chrono::steady_clock::time_point now);

}  // namespace corvanite
