#pragma once
// The one generator every chaos draw goes through: the fault rolls, the delays, the body
// faults. The application draws from the calling thread's operating-system-seeded
// generator, so rolls on different threads never contend; a seeded generator repeats a
// run's draws exactly (tests, reproducible probes).

#include <cstdint>

namespace corvanite {

class ChaosRandom {
 public:
  virtual ~ChaosRandom() = default;
  //! 64 uniformly random bits.
  virtual std::uint64_t next_u64() = 0;
  //! An integer in [lo, hi], both included, every value equally likely (draws that would
  //! favour some values are rejected); lo itself, with no draw, when hi <= lo.
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi);
  //! A double in [0, 1), from 53 random bits.
  double unit();
};

//! The calling thread's generator (the dynamic values' DRBG).
ChaosRandom& thread_chaos_random();

//! The same draws for the same seed, on every machine (SplitMix64).
class SeededChaosRandom final : public ChaosRandom {
 public:
  explicit SeededChaosRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next_u64() override;

 private:
  std::uint64_t state_;
};

}  // namespace corvanite
