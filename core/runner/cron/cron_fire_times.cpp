/*
 * Walks a wall-clock reading forward from the second after the start until enough fire times are
 * found. Each pass tests the fields from year down to second; one that fails moves the reading to
 * a later candidate with the smaller fields reset, so whole years or days are skipped at once. A
 * reading that passes is then turned into real instants.
 */
#include "core/runner/cron/cron_fire_times.h"

#include <fmt/core.h>

#include "core/util/text.h"

namespace corvanite {

namespace {

//! The first value at or after `from` that the set holds; -1 when none does.
template <std::size_t N>
int next_allowed(const std::bitset<N>& allowed, int from) {
  // `from` itself counts, and a start past the end gives -1 without a read: after 2099 the year
  // search begins at 130, the size of its set.
  for (int v = from; v < static_cast<int>(N); ++v) {
    if (allowed[static_cast<std::size_t>(v)]) return v;
  }
  return -1;
}

//! The wall reading carried into range after a field was stepped past its end.
void carry(WallTime& w) {
  // Smallest field first, since each overflow feeds the next: 2024-12-31 23:59:60 ends as
  // 2025-01-01 00:00:00. Each field carries once at most, so callers step only one past an end.
  if (w.second > 59) {
    w.second = 0;
    ++w.minute;
  }
  if (w.minute > 59) {
    w.minute = 0;
    ++w.hour;
  }
  if (w.hour > 23) {
    w.hour = 0;
    ++w.day;
  }
  if (w.day > days_in_month(w.year, w.month)) {
    w.day = 1;
    ++w.month;
  }
  if (w.month > 12) {
    w.month = 1;
    ++w.year;
  }
}

void start_of_next_day(WallTime& w) {
  w.hour = w.minute = w.second = 0;
  ++w.day;
  carry(w);
}

// With days {13} and weekdays {5}, the either rule takes every 13th and every Friday, the other
// only a Friday the 13th.
bool day_matches(const CronExpression& e, const WallTime& w) {
  const bool by_date = e.days_of_month[static_cast<std::size_t>(w.day)];
  const bool by_weekday = e.days_of_week[static_cast<std::size_t>(weekday_of(w.year, w.month, w.day))];
  return e.either_day_matches ? by_date || by_weekday : by_date && by_weekday;
}

//! Each pass of the walk moves the reading forward to the next candidate; an expression
//! that matches nothing ends at the year bound long before this many passes.
constexpr int kMaxWalkSteps = 4'000'000;

}  // namespace

std::vector<LocalDateTime> fire_times_after(const CronExpression& e, const LocalDateTime& after, std::size_t count) {
  std::vector<LocalDateTime> out;
  if (count == 0) return out;
  WallTime w = wall_time_of(after);
  ++w.second;  // fire times are whole seconds, strictly after
  carry(w);
  for (int step = 0; step < kMaxWalkSteps; ++step) {
    if (w.year > kCronLastYear) break;
    if (w.year < kCronFirstYear) {
      w = WallTime{kCronFirstYear, 1, 1, 0, 0, 0};
      continue;
    }
    if (!e.years[static_cast<std::size_t>(w.year - kCronFirstYear)]) {
      const int next = next_allowed(e.years, w.year - kCronFirstYear + 1);
      if (next < 0) break;
      w = WallTime{kCronFirstYear + next, 1, 1, 0, 0, 0};
      continue;
    }
    const int month = next_allowed(e.months, w.month);
    if (month < 0) {
      w = WallTime{w.year + 1, 1, 1, 0, 0, 0};
      continue;
    }
    if (month != w.month) w = WallTime{w.year, month, 1, 0, 0, 0};
    if (!day_matches(e, w)) {
      start_of_next_day(w);
      continue;
    }
    const int hour = next_allowed(e.hours, w.hour);
    if (hour < 0) {
      start_of_next_day(w);
      continue;
    }
    // Minutes and seconds restart with a later hour: from 10:45 with only hour 12 allowed, keeping
    // the 45 would lose 12:00 to 12:44.
    if (hour != w.hour) w = WallTime{w.year, w.month, w.day, hour, 0, 0};
    const int minute = next_allowed(e.minutes, w.minute);
    if (minute < 0) {
      w = WallTime{w.year, w.month, w.day, w.hour, 60, 0};
      carry(w);
      continue;
    }
    if (minute != w.minute) w = WallTime{w.year, w.month, w.day, w.hour, minute, 0};
    const int second = next_allowed(e.seconds, w.second);
    if (second < 0) {
      w.second = 60;
      carry(w);
      continue;
    }
    w.second = second;
    // A wall time the clock skips has no instants, so nothing is added and the walk goes on.
    for (const auto& at : local_instants_of(w)) {
      if (at.unix_seconds > after.unix_seconds) {
        out.push_back(at);
        break;
      }
    }
    if (out.size() == count) break;
    ++w.second;
    carry(w);
  }
  return out;
}

Result<std::vector<LocalDateTime>> next_run_times(std::string_view expression, const LocalDateTime& after,
                                                  std::size_t count) {
  const CronExpression parsed = CORV_TRY(normalize_cron_expression(expression));
  auto never = [&] {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' never fires.", trim_unicode_whitespace(expression)));
  };
  // Tested after the parse, so a bad expression reports its own error even for a count of 0.
  if (count == 0) return never();
  auto times = fire_times_after(parsed, after, count);
  if (times.empty()) return never();
  return times;
}

}  // namespace corvanite
