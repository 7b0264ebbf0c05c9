/*
 * Turns `Set-Cookie` text into attributes and back, and converts cookie times between text and
 * whole UTC seconds. Parsing splits off the name and value first, then walks the attributes from
 * left to right; an Expires value goes through a token scan that fills four date fields, which are
 * range-checked afterwards. The writers share one split of a time into calendar fields. The text
 * from raw_cookie_text is read again by parse_set_cookie when a saved jar is loaded, so the two
 * must stay in step. Bad input is reported through empty optionals, and no state is kept between
 * calls.
 */
#include "core/http/cookies/cookie.h"
#include "core/util/text.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace corvanite {

namespace {

// Tab is allowed. The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, are
// not taken for negative values below 0x20.
bool has_control_byte(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "Max-Age": an optional "-" and digits, nothing else; larger values saturate.
std::optional<std::int64_t> parse_max_age(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    // Once the value reaches 1,000,000,000,000 further digits are still checked but no longer
    // added. The result therefore stays at or below 9,999,999,999,999, which cannot overflow 64
    // bits, also when negated.
    if (value < 1'000'000'000'000) value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Cookie-date delimiters (RFC 6265 section 5.1.1).
bool is_date_delimiter(unsigned char c) {
  // The colon (0x3A) is left out of these ranges, so "07:28:00" stays one token.
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Reads `min`..`max` digits at `at`; the digits must be followed by the end or a non-digit.
std::optional<int> read_digits(std::string_view token, std::size_t& at, std::size_t min, std::size_t max) {
  std::size_t count = 0;
  int value = 0;
  while (at + count < token.size() && is_digit(token[at + count]) && count < max) {
    value = value * 10 + (token[at + count] - '0');
    ++count;
  }
  if (count < min) return std::nullopt;
  // A longer run of digits fails instead of being split: with `max` 2, "2026" is not read as 20.
  // `at` moves only on success.
  if (at + count < token.size() && is_digit(token[at + count])) return std::nullopt;
  at += count;
  return value;
}

// The fields found so far. Each is set at most once, so the first token that fits a field wins.
struct DateFields {
  std::optional<std::array<int, 3>> time;
  std::optional<int> day;
  std::optional<int> month;
  std::optional<int> year;
};

// Offers one token to the fields still empty, in the order time, day, month, year. In "Wed, 21 Oct
// 2026 07:28:00 GMT", "Wed" fits nothing, "21" becomes the day, "Oct" the month, and "2026" is too
// long for a day and becomes the year. The order matters: a two-digit year can only be recognised
// after the day has been taken.
void read_date_token(std::string_view token, DateFields& fields) {
  if (!fields.time) {
    std::size_t at = 0;
    auto h = read_digits(token, at, 1, 2);
    if (h && at < token.size() && token[at] == ':') {
      ++at;
      auto m = read_digits(token, at, 1, 2);
      if (m && at < token.size() && token[at] == ':') {
        ++at;
        auto s = read_digits(token, at, 1, 2);
        if (s) {
          fields.time = std::array<int, 3>{*h, *m, *s};
          return;
        }
      }
    }
  }
  if (!fields.day) {
    std::size_t at = 0;
    if (auto d = read_digits(token, at, 1, 2)) {
      fields.day = *d;
      return;
    }
  }
  if (!fields.month && token.size() >= 3) {
    static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
      // Three letters are enough, so "October" counts as "oct".
      if (equals_ignoring_case(token.substr(0, 3), kMonths[i])) {
        fields.month = static_cast<int>(i) + 1;
        return;
      }
    }
  }
  if (!fields.year) {
    std::size_t at = 0;
    if (auto y = read_digits(token, at, 2, 4)) fields.year = *y;
  }
}

}  // namespace

std::optional<CookieTime> parse_cookie_date(std::string_view text) {
  DateFields fields;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_date_delimiter(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_date_delimiter(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at) read_date_token(text.substr(at, end - at), fields);
    at = end;
  }
  if (!fields.time || !fields.day || !fields.month || !fields.year) return std::nullopt;
  int year = *fields.year;
  // Two-digit years are widened: 94 becomes 1994 and 26 becomes 2026. A year already raised to
  // 1970 or later no longer meets the second test.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  const auto [hour, minute, second] = *fields.time;
  if (*fields.day < 1 || *fields.day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(*fields.month)},
                                         std::chrono::day{static_cast<unsigned>(*fields.day)}};
  // The day was only checked against 1 to 31; this refuses dates such as 30 February.
  if (!date.ok()) return std::nullopt;
  return CookieTime{std::chrono::sys_days{date}} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second};
}

std::optional<SetCookieAttributes> parse_set_cookie(std::string_view text) {
  const auto first_semicolon = text.find(';');
  const std::string_view pair = text.substr(0, first_semicolon);
  const auto equals = pair.find('=');
  // A missing "=" refuses the whole value, while "a=" is a cookie with an empty value. Splitting
  // at the first "=" keeps later ones in the value: "a=b=c" gives "b=c".
  if (equals == std::string_view::npos) return std::nullopt;
  SetCookieAttributes cookie;
  const std::string_view name = trim_spaces_and_tabs(pair.substr(0, equals));
  const std::string_view value = trim_spaces_and_tabs(pair.substr(equals + 1));
  if (name.empty() || has_control_byte(name) || has_control_byte(value)) return std::nullopt;
  cookie.name = std::string(name);
  cookie.value = std::string(value);

  std::string_view rest = first_semicolon == std::string_view::npos ? std::string_view{} : text.substr(first_semicolon + 1);
  while (!rest.empty()) {
    const auto next = rest.find(';');
    const std::string_view attribute = rest.substr(0, next);
    // `rest` is shortened before the attribute is judged, so the `continue` below cannot loop
    // forever.
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    const auto eq = attribute.find('=');
    const std::string_view key = trim_spaces_and_tabs(attribute.substr(0, eq));
    const std::string_view val =
        eq == std::string_view::npos ? std::string_view{} : trim_spaces_and_tabs(attribute.substr(eq + 1));
    // A control byte here drops this attribute alone, not the cookie.
    if (has_control_byte(val)) continue;
    if (equals_ignoring_case(key, "expires")) {
      // When an attribute is repeated the last usable one wins; a date that does not parse leaves
      // an earlier one in place.
      if (auto date = parse_cookie_date(val)) cookie.expires = *date;
    } else if (equals_ignoring_case(key, "max-age")) {
      if (auto seconds = parse_max_age(val)) cookie.max_age = *seconds;
    } else if (equals_ignoring_case(key, "domain")) {
      std::string_view domain = val;
      if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
      cookie.domain = std::string(domain);
    } else if (equals_ignoring_case(key, "path")) {
      cookie.path = std::string(val);
    } else if (equals_ignoring_case(key, "secure")) {
      // Flags count by their name alone, so "Secure=false" also sets the flag.
      cookie.secure = true;
    } else if (equals_ignoring_case(key, "httponly")) {
      cookie.http_only = true;
    } else if (equals_ignoring_case(key, "samesite")) {
      cookie.same_site = std::string(val);
    } else if (equals_ignoring_case(key, "partitioned")) {
      cookie.partitioned = true;
    }
  }
  return cookie;
}

namespace {

// A time split into UTC calendar fields, shared by the formatting functions.
struct Civil {
  long long year;
  unsigned month, day, hour, minute, second;
  unsigned weekday;  // 0 = Sunday
};

Civil civil(CookieTime time) {
  // Rounding down, not towards zero, keeps the clock part non-negative before 1970: one second
  // before the epoch is 23:59:59 on 31 December 1969.
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss clock{time - days};
  return Civil{static_cast<int>(date.year()),
               static_cast<unsigned>(date.month()),
               static_cast<unsigned>(date.day()),
               static_cast<unsigned>(clock.hours().count()),
               static_cast<unsigned>(clock.minutes().count()),
               static_cast<unsigned>(clock.seconds().count()),
               std::chrono::weekday{days}.c_encoding()};
}

}  // namespace

std::string format_imf_fixdate(CookieTime time) {
  static constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Civil c = civil(time);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[c.weekday], c.day, kMonths[c.month - 1],
                     c.year, c.hour, c.minute, c.second);
}

std::string format_utc_seconds(CookieTime time) {
  const Civil c = civil(time);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// The length is tested first, which makes the fixed positions below valid to read.
std::optional<CookieTime> parse_utc_seconds(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, exactly.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      // A sign or blank is refused here too, so a field consists of digits alone.
      if (!is_digit(text[i])) return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2), s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*mo)},
                                         std::chrono::day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return CookieTime{std::chrono::sys_days{date}} + std::chrono::hours{*h} + std::chrono::minutes{*mi} +
         std::chrono::seconds{*s};
}

std::string format_cookie_listing_time(CookieTime time) {
  const Civil c = civil(time);
  // Years above 9999 get a plus sign, as in "+12000"; the others are padded to four digits.
  const std::string year = c.year > 9999 ? fmt::format("+{}", c.year) : fmt::format("{:04}", c.year);
  // Cookie times are whole seconds, so the fraction is always "0".
  return fmt::format("{}-{:02}-{:02} {}:{:02}:{:02}.0 +00:00:00", year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string raw_cookie_text(const SetCookieAttributes& a) {
  std::string out = a.name + "=" + a.value;
  if (a.http_only) out += "; HttpOnly";
  if (a.same_site) out += "; SameSite=" + *a.same_site;
  if (a.partitioned) out += "; Partitioned";
  // A partitioned cookie and one with SameSite=None only work as Secure cookies.
  const bool same_site_none = a.same_site && equals_ignoring_case(*a.same_site, "none");
  // Secure is written even when the flag itself is unset, so such a cookie reads back with
  // `secure` true.
  if (a.secure || a.partitioned || same_site_none) out += "; Secure";
  if (a.path) out += "; Path=" + *a.path;
  if (a.domain) out += "; Domain=" + *a.domain;
  if (a.max_age) out += fmt::format("; Max-Age={}", *a.max_age);
  if (a.expires) out += "; Expires=" + format_imf_fixdate(*a.expires);
  return out;
}

}  // namespace corvanite
