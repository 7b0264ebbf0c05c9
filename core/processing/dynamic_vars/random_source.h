#pragma once
// Uniform draws from the calling thread's generator (core/util/thread_random.h).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvanite::dynamic_random {

//! Alphabets of the random values.
inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kLowerHex = "0123456789abcdef";
inline constexpr std::string_view kBase62 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::uint64_t next_u64();
//! An integer in [lo, hi], both ends included; the whole 64-bit range is allowed.
std::int64_t uniform_int(std::int64_t lo, std::int64_t hi);
//! A double in [0, 1).
double unit_double();
//! count characters drawn from the alphabet.
std::string string_from(std::string_view alphabet, std::size_t count);

template <class List>
const auto& pick(const List& list) {
  return list[static_cast<std::size_t>(uniform_int(0, static_cast<std::int64_t>(list.size()) - 1))];
}

}  // namespace corvanite::dynamic_random
