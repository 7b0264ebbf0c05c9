#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! Appends `value` (0 or more, at most `width` digits, `width` at most 20) as exactly
//! `width` decimal digits, zeros in front: the fields of a date and time.
void append_digits(std::string& out, std::int64_t value, int width);

//! RFC 3339 in UTC with the offset written "+00:00" and a fraction of 3, 6 or 9
//! digits (the fewest that hold the value exactly), none when it is zero:
//! 2026-12-15T14:22:43.123456700+00:00. This is the form of the engine's record times.
std::string rfc3339_utc(std::chrono::system_clock::time_point at);

//! RFC 3339's fraction of a second: nothing for 0, else a point and 3, 6 or 9 digits, the
//! fewest that hold the nanoseconds exactly (".5" is written ".500").
std::string rfc3339_fraction(std::int64_t nanoseconds);

//! Whole seconds since 1970 (negative: before) as RFC 3339 in UTC with "+00:00" and no
//! fraction: 2023-11-14T22:13:20+00:00. None outside the years 0000 to 9999, which the
//! form cannot write.
std::optional<std::string> rfc3339_utc_seconds(std::int64_t seconds);

//! The system clock in whole seconds since 1970 (UTC), the fraction dropped.
std::int64_t unix_seconds_now();

//! The current time in the form above, at the clock's finest resolution.
std::string now_rfc3339_utc();

//! An instant read from RFC 3339 text: whole Unix seconds and the nanoseconds after them.
struct Rfc3339Instant {
  std::int64_t unix_seconds = 0;
  std::int64_t nanoseconds = 0;  //!< 0 to 999999999; digits past the ninth are dropped
};

//! Reads an RFC 3339 date-time with any offset ("2026-12-15T14:22:43.5+02:00",
//! "…Z"; `t`, `z` and a space separator accepted as RFC 3339 allows). Nothing when the
//! text is not one.
std::optional<Rfc3339Instant> parse_rfc3339(std::string_view text);

//! The instant of `parse_rfc3339` in whole Unix seconds, the fraction dropped.
std::optional<std::int64_t> parse_rfc3339_unix_seconds(std::string_view text);

}  // namespace corvanite
