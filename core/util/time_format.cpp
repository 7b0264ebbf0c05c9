/*
 * Writes clock times and Unix seconds as RFC 3339 text in UTC, and reads such text back as Unix
 * seconds with separate nanoseconds. Both writers floor the time to a day, take the date from that
 * day and the time of day from the rest. The parser works by fixed positions up to the seconds,
 * then walks the optional fraction and the required offset.
 */
#include "core/util/time_format.h"

#include <fmt/core.h>

namespace corvanite {

// Fills the digits from the last place backwards, padding with zeros. The value must not be
// negative and the width at most 20, the buffer's size. Higher digits that do not fit are dropped:
// 1234 at width 2 gives "34".
void append_digits(std::string& out, std::int64_t value, int width) {
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(at.time_since_epoch());
  // Floor, not truncation, keeps the time of day from going negative before 1970: one nanosecond
  // before the epoch is day -1 at 23:59:59.999999999.
  auto day_start = floor<days>(ns_total);
  auto nanos_of_day = ns_total - day_start;
  const year_month_day ymd{sys_days{day_start}};
  const hh_mm_ss<nanoseconds> hms{nanos_of_day};
  const long long frac = hms.subseconds().count();

  // The clock's range in nanoseconds lies within the years 1677 to 2262: four digits.
  std::string out;
  // The longest form: 19 characters to the seconds, 10 for the fraction, 6 for the offset.
  out.reserve(35);
  append_digits(out, static_cast<int>(ymd.year()), 4);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(ymd.month()), 2);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(ymd.day()), 2);
  out.push_back('T');
  append_digits(out, hms.hours().count(), 2);
  out.push_back(':');
  append_digits(out, hms.minutes().count(), 2);
  out.push_back(':');
  append_digits(out, hms.seconds().count(), 2);
  out += rfc3339_fraction(frac);
  out += "+00:00";
  return out;
}

std::string rfc3339_fraction(std::int64_t nanoseconds) {
  // A whole second has no fraction at all, not even the point.
  if (nanoseconds == 0) return {};
  std::int64_t value = nanoseconds;
  int width = 9;
  // The shortest of 3, 6 or 9 digits that loses nothing: 120,000,000 gives ".120", 1,500,000 gives
  // ".001500" and 1,500 gives ".000001500".
  if (nanoseconds % 1'000'000 == 0) {
    value /= 1'000'000;
    width = 3;
  } else if (nanoseconds % 1'000 == 0) {
    value /= 1'000;
    width = 6;
  }
  // Not a fraction of a second: the digits as they come, padded the same way.
  if (nanoseconds < 0 || nanoseconds >= 1'000'000'000) return fmt::format(".{:0{}}", value, width);
  std::string out(".");
  append_digits(out, value, width);
  return out;
}

std::optional<std::string> rfc3339_utc_seconds(std::int64_t seconds) {
  using namespace std::chrono;
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  // Checked first because {:04} is only a minimum width: the year 10000 would take five digits.
  if (seconds < kFirst || seconds > kLast) return std::nullopt;
  const sys_seconds at{std::chrono::seconds{seconds}};
  const auto day_start = floor<days>(at);
  const year_month_day ymd{day_start};
  const hh_mm_ss<std::chrono::seconds> hms{at - day_start};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

std::int64_t unix_seconds_now() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

std::string now_rfc3339_utc() { return rfc3339_utc(std::chrono::system_clock::now()); }

namespace {

//! `count` ASCII digits at `at` as a number; nothing when one is not a digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
  // A range past the end is a plain mismatch, so the offset below can be read before its length is
  // known.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<Rfc3339Instant> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS is 19 characters; an offset follows (after an optional fraction).
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const auto y = digits_at(text, 0, 4), mo = digits_at(text, 5, 2), d = digits_at(text, 8, 2);
  const auto h = digits_at(text, 11, 2), mi = digits_at(text, 14, 2), s = digits_at(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  // ok() knows the month lengths and leap years, so 2023-02-29 is refused.
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // A second of 60 is a leap second: it reads as the first second of the next minute.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::size_t at = 19;
  std::int64_t nanoseconds = 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    // The first digit counts tenths of a second: ".25" adds 2 × 100,000,000 and 5 × 10,000,000.
    // After nine digits the scale is 0, so further digits are accepted but add nothing.
    std::int64_t scale = 100'000'000;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) nanoseconds += (text[at] - '0') * scale;
    if (at == first) return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto oh = digits_at(text, at + 1, 2), om = digits_at(text, at + 4, 2);
    if (!oh || !om || at + 3 >= text.size() || text[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // "+05:30" gives 19,800 and "-05:30" gives -19,800. The offset is local time minus UTC, hence
    // the subtraction at the end.
    offset_seconds = (*oh * 3600 + *om * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the offset, even a space, refuses the text.
  if (at != text.size()) return std::nullopt;
  const std::int64_t days_since_epoch = sys_days{date}.time_since_epoch().count();
  // Plain sums carry over day borders: 1970-01-02T00:00:00+01:00 is 86,400 - 3,600 = 82,800, still
  // on the first day in UTC.
  return Rfc3339Instant{days_since_epoch * 86400 + *h * 3600 + *mi * 60 + *s - offset_seconds, nanoseconds};
}

std::optional<std::int64_t> parse_rfc3339_unix_seconds(std::string_view text) {
  auto instant = parse_rfc3339(text);
  if (!instant) return std::nullopt;
  // The fraction is dropped, which rounds down, before 1970 too, as the nanoseconds always count
  // forward from the second.
  return instant->unix_seconds;
}

}  // namespace corvanite
