#include "core/chaos/chaos_random.h"

#include "core/processing/dynamic_vars/random_source.h"

namespace corvanite {

std::uint64_t ChaosRandom::between(std::uint64_t lo, std::uint64_t hi) {
  if (hi <= lo) return lo;
  const std::uint64_t span = hi - lo;
  if (span == UINT64_MAX) return next_u64();
  const std::uint64_t range = span + 1;
  // Draws below 2^64 mod range are dropped, so that the rest is a whole number of copies
  // of [0, range).
  const std::uint64_t threshold = (0 - range) % range;
  std::uint64_t draw = next_u64();
  while (draw < threshold) draw = next_u64();
  return lo + draw % range;
}

double ChaosRandom::unit() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

namespace {

class ThreadChaosRandom final : public ChaosRandom {
 public:
  std::uint64_t next_u64() override { return dynamic_random::next_u64(); }
};

}  // namespace

ChaosRandom& thread_chaos_random() {
  // Stateless: the state is the dynamic values' per-thread buffer.
  static ThreadChaosRandom random;
  return random;
}

std::uint64_t SeededChaosRandom::next_u64() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace corvanite
