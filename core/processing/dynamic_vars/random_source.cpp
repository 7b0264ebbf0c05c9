#include "core/processing/dynamic_vars/random_source.h"

#include "core/util/thread_random.h"

namespace corvanite::dynamic_random {

std::uint64_t next_u64() { return thread_random_u64(); }

std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) {
  if (hi <= lo) return lo;
  std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  if (span == UINT64_MAX) return static_cast<std::int64_t>(next_u64());
  std::uint64_t range = span + 1;
  // Rejection sampling keeps every value equally likely: drop the draws below
  // 2^64 mod range, so the rest is a whole number of copies of [0, range).
  const std::uint64_t threshold = (0 - range) % range;
  std::uint64_t draw;
  do {
    draw = next_u64();
  } while (draw < threshold);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + draw % range);
}

double unit_double() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

std::string string_from(std::string_view alphabet, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out += pick(alphabet);
  return out;
}

}  // namespace corvanite::dynamic_random
