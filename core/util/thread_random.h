#pragma once
// The calling thread's random generator: OpenSSL's DRBG (seeded by the operating
// system), read through a small per-thread buffer, so that a draw is no system call.

#include <cstdint>

namespace corvanite {

//! 64 random bits from the calling thread's buffer.
std::uint64_t thread_random_u64();

}  // namespace corvanite
