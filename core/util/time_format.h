#pragma once
#include <chrono>
#include <string>

namespace corvanite {

//! RFC 3339 in UTC with the offset written "+00:00" and a fraction of 3, 6 or 9
//! digits (the fewest that hold the value exactly), none when it is zero:
//! 2026-12-15T14:22:43.123456700+00:00. This is the form of the engine's record times.
std::string rfc3339_utc(std::chrono::system_clock::time_point at);

//! The current time in the form above, at the clock's finest resolution.
std::string now_rfc3339_utc();

}  // namespace corvanite
