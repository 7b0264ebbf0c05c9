#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! RFC 3339 in UTC with the offset written "+00:00" and a fraction of 3, 6 or 9
//! digits (the fewest that hold the value exactly), none when it is zero:
//! 2026-12-15T14:22:43.123456700+00:00. This is the form of the engine's record times.
std::string rfc3339_utc(std::chrono::system_clock::time_point at);

//! The current time in the form above, at the clock's finest resolution.
std::string now_rfc3339_utc();

//! Reads an RFC 3339 date-time with any offset ("2026-12-15T14:22:43.5+02:00",
//! "…Z"; `t`, `z` and a space separator accepted as RFC 3339 allows) and gives its
//! instant in whole Unix seconds, the fraction dropped. Nothing when the text is not one.
std::optional<std::int64_t> parse_rfc3339_unix_seconds(std::string_view text);

}  // namespace corvanite
