#include "core/loadtest/run/pacer.h"

#include <algorithm>

namespace corvanite {

std::uint64_t pacer_now_ns(const LoadPacer& pacer, std::chrono::steady_clock::time_point now) {
  if (now <= pacer.start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - pacer.start).count());
}

LoadRateClaim claim_rate_slot_at(LoadPacer& pacer, std::uint64_t now_ns) {
  for (;;) {
    const std::uint64_t interval = pacer.interval_ns.load(std::memory_order_acquire);
    if (interval == LoadPacer::kUnset) return {true, 0};
    std::uint64_t next = pacer.next_slot_ns.load(std::memory_order_acquire);
    const std::uint64_t floor = now_ns > LoadPacer::kCatchUpNs ? now_ns - LoadPacer::kCatchUpNs : 0;
    const std::uint64_t base = std::max(next, floor);
    const std::uint64_t after = base > LoadPacer::kUnset - interval ? LoadPacer::kUnset : base + interval;
    if (!pacer.next_slot_ns.compare_exchange_weak(next, after, std::memory_order_acq_rel)) continue;
    return {false, next > now_ns ? next - now_ns : 0};
  }
}

}  // namespace corvanite
