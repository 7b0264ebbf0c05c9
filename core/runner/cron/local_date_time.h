#pragma once
// Instants as the machine's local calendar shows them: the instant, and the offset from
// UTC that the local time zone (the C library's, from TZ) applies at it.

#include <cstdint>
#include <string>
#include <vector>

namespace corvanite {

struct LocalDateTime {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanoseconds = 0;      //!< 0 to 999,999,999
  std::int32_t utc_offset_seconds = 0;  //!< local time = UTC + this
};

//! A wall-clock reading of the local calendar.
struct WallTime {
  int year = 1970;
  int month = 1;  //!< 1 to 12
  int day = 1;    //!< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

//! The instant with the local offset that applies at it.
LocalDateTime local_date_time_at(std::int64_t unix_seconds, std::uint32_t nanoseconds = 0);

//! The current local time.
LocalDateTime local_now();

//! What a local clock shows at the instant (its own offset applied).
WallTime wall_time_of(const LocalDateTime& time);

//! The instants at which the local clock shows `wall`, earliest first: none in a gap
//! (clocks moved forward past it), two in a repeated hour, one otherwise.
std::vector<LocalDateTime> local_instants_of(const WallTime& wall);

//! RFC 3339 in the time's own offset: "2026-03-29T03:00:00+02:00"; "+00:00", never "Z";
//! a fraction of 3, 6 or 9 digits only when the nanoseconds are not zero.
std::string format_local_rfc3339(const LocalDateTime& time);

//! Days in a month of the proleptic Gregorian calendar.
int days_in_month(int year, int month);

//! 0 (Sunday) to 6.
int weekday_of(int year, int month, int day);

}  // namespace corvanite
