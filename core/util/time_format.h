#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvanite {

//! RFC 3339 in UTC with the offset written "+00:00" and a fraction of 3, 6 or 9
//! digits (the fewest that hold the value exactly), none when it is zero:
//! 2026-12-15T14:22:43.123456700+00:00. This is the form of the engine's record times.
std::string rfc3339_utc(std::chrono::system_clock::time_point at);

//! Whole seconds since 1970 (negative: before) as RFC 3339 in UTC with "+00:00" and no
//! fraction: 2023-11-14T22:13:20+00:00. None outside the years 0000 to 9999, which the
//! form cannot write.
std::optional<std::string> rfc3339_utc_seconds(std::int64_t seconds);

//! The system clock in whole seconds since 1970 (UTC), the fraction dropped.
std::int64_t unix_seconds_now();

//! The current time in the form above, at the clock's finest resolution.
std::string now_rfc3339_utc();

}  // namespace corvanite
