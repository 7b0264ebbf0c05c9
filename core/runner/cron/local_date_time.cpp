#include "core/runner/cron/local_date_time.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/core.h>

#include "core/util/time_format.h"

namespace corvanite {

namespace {

//! The seconds since the epoch at which a UTC clock would show `wall`.
std::int64_t as_if_utc(const WallTime& wall) {
  using namespace std::chrono;
  const sys_days day{std::chrono::year{wall.year} / static_cast<unsigned>(wall.month) / static_cast<unsigned>(wall.day)};
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + wall.hour * 3600 + wall.minute * 60 +
         wall.second;
}

bool same_wall(const WallTime& a, const WallTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

}  // namespace

LocalDateTime local_date_time_at(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  LocalDateTime out{unix_seconds, nanoseconds, 0};
  const auto at = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&at, &tm)) out.utc_offset_seconds = static_cast<std::int32_t>(tm.tm_gmtoff);
  return out;
}

LocalDateTime local_now() {
  using namespace std::chrono;
  const auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  const auto whole = floor<seconds>(now);
  return local_date_time_at(whole.count(), static_cast<std::uint32_t>((now - whole).count()));
}

WallTime wall_time_of(const LocalDateTime& time) {
  using namespace std::chrono;
  const sys_seconds local{seconds{time.unix_seconds + time.utc_offset_seconds}};
  const auto day_start = floor<days>(local);
  const year_month_day date{day_start};
  const hh_mm_ss<seconds> clock{local - day_start};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

std::vector<LocalDateTime> local_instants_of(const WallTime& wall) {
  // An instant t shows `wall` when t + offset(t) = as_utc. Local offsets lie within a day
  // of UTC, so t lies within a day of as_utc, and the offsets in force there are those
  // the zone applies a day before, at and a day after as_utc, and then at each candidate.
  // Only localtime_r is asked: unlike mktime it does not read the zone again on each
  // call, which freed and remade the C library's zone state under threads calling it.
  const std::int64_t as_utc = as_if_utc(wall);
  std::vector<std::int32_t> offsets;
  auto note_offset_at = [&](std::int64_t at) {
    const std::int32_t offset = local_date_time_at(at).utc_offset_seconds;
    if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) offsets.push_back(offset);
  };
  for (std::int64_t probe : {as_utc - 86400, as_utc, as_utc + 86400}) note_offset_at(probe);
  // The candidates' own offsets may add one more (two changes within two days); each new
  // offset is looked at once, and a zone has few.
  for (std::size_t i = 0; i < offsets.size() && i < 8; ++i) note_offset_at(as_utc - offsets[i]);
  std::vector<LocalDateTime> out;
  for (std::int32_t offset : offsets) {
    const LocalDateTime at = local_date_time_at(as_utc - offset);
    if (!same_wall(wall_time_of(at), wall)) continue;
    if (std::none_of(out.begin(), out.end(), [&](const LocalDateTime& o) { return o.unix_seconds == at.unix_seconds; })) {
      out.push_back(at);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const LocalDateTime& a, const LocalDateTime& b) { return a.unix_seconds < b.unix_seconds; });
  return out;
}

std::string format_local_rfc3339(const LocalDateTime& time) {
  const WallTime wall = wall_time_of(time);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", wall.year, wall.month, wall.day, wall.hour,
                                wall.minute, wall.second);
  out += rfc3339_fraction(time.nanoseconds);
  const std::int32_t offset = time.utc_offset_seconds;
  const std::int32_t minutes = (offset < 0 ? -offset : offset) / 60;
  out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

int days_in_month(int year, int month) {
  using namespace std::chrono;
  return static_cast<int>(static_cast<unsigned>(
      year_month_day_last{std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(month)}}}
          .day()));
}

int weekday_of(int year, int month, int day) {
  using namespace std::chrono;
  const std::chrono::weekday wd{sys_days{std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day)}};
  return static_cast<int>(wd.c_encoding());
}

}  // namespace corvanite
