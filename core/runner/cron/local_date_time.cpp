#include "core/runner/cron/local_date_time.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/core.h>

#include "core/util/time_format.h"

namespace corvanite {

namespace {

std::tm tm_of(const WallTime& wall, int is_dst) {
  std::tm tm{};
  tm.tm_year = wall.year - 1900;
  tm.tm_mon = wall.month - 1;
  tm.tm_mday = wall.day;
  tm.tm_hour = wall.hour;
  tm.tm_min = wall.minute;
  tm.tm_sec = wall.second;
  tm.tm_isdst = is_dst;
  return tm;
}

bool shows(const std::tm& tm, const WallTime& wall) {
  return tm.tm_year == wall.year - 1900 && tm.tm_mon == wall.month - 1 && tm.tm_mday == wall.day &&
         tm.tm_hour == wall.hour && tm.tm_min == wall.minute && tm.tm_sec == wall.second;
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
  std::vector<std::int64_t> found;
  // Asked once as standard time, once as summer time, once left to the library: each
  // answer counts only when the local clock shows that very reading at it.
  for (int is_dst : {-1, 0, 1}) {
    std::tm asked = tm_of(wall, is_dst);
    const std::time_t at = std::mktime(&asked);
    std::tm back{};
    if (!localtime_r(&at, &back) || !shows(back, wall)) continue;
    found.push_back(static_cast<std::int64_t>(at));
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<LocalDateTime> out;
  out.reserve(found.size());
  for (auto at : found) out.push_back(local_date_time_at(at));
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
