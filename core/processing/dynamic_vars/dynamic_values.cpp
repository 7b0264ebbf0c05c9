// The entry point of dynamic values: parameterised forms, argument reading, time
// offsets, calendar formatting and the composite generators.

#include "core/processing/dynamic_vars/dynamic_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <fmt/core.h>

#include "core/processing/dynamic_vars/random_source.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/processing/dynamic_vars/word_lists.h"
#include "core/util/time_format.h"
#include "core/util/float_text.h"
#include "core/util/text.h"

namespace corvanite {

namespace words = dynamic_words;
namespace rnd = dynamic_random;

namespace {

using dynamic_random::kBase62;
using dynamic_random::kDigits;
using dynamic_random::kLowerHex;

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of(kDigits) == std::string_view::npos;
}

// ASCII digits with one optional leading "+"; within the unsigned 64-bit range.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

std::optional<std::size_t> read_count(std::string_view text) {
  auto value = read_unsigned(text);
  if (!value || *value < 1 || *value > 4096) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

std::optional<double> read_number(std::string_view text) { return parse_float_text(text, NanSign::Ignored); }

std::int64_t saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Days since 1970-01-01 to a civil date, for any 64-bit day count in range.
struct Civil {
  std::int64_t year;
  unsigned month, day;
};
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

struct Split {
  Civil date;
  std::int64_t days;
  unsigned hour, minute, second;
};
Split split(UtcInstant at) {
  std::int64_t days = at.seconds >= 0 ? at.seconds / 86400 : -((-at.seconds + 86399) / 86400);
  std::int64_t rest = at.seconds - days * 86400;
  return {civil_from_days(days), days, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest % 3600 / 60),
          static_cast<unsigned>(rest % 60)};
}

std::string year_text(std::int64_t year) {
  if (year < 0) return fmt::format("-{:04d}", -year);
  return fmt::format("{:04d}", year);
}

}  // namespace

UtcInstant utc_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::int64_t seconds = nanos >= 0 ? nanos / 1'000'000'000 : -((-nanos + 999'999'999) / 1'000'000'000);
  return {seconds, static_cast<std::uint32_t>(nanos - seconds * 1'000'000'000)};
}

std::string iso_date_text(UtcInstant at) {
  auto s = split(at);
  return fmt::format("{}-{:02d}-{:02d}", year_text(s.date.year), s.date.month, s.date.day);
}

std::string iso_timestamp_text(UtcInstant at) {
  auto s = split(at);
  const unsigned millis = at.nanos / 1'000'000;
  if (s.date.year < 0 || s.date.year > 9999) {
    return fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", year_text(s.date.year), s.date.month,
                       s.date.day, s.hour, s.minute, s.second, millis);
  }
  // Every log row and exchange is stamped: the usual years are written digit by digit.
  std::string text;
  text.reserve(24);
  append_digits(text, s.date.year, 4);
  text += '-';
  append_digits(text, s.date.month, 2);
  text += '-';
  append_digits(text, s.date.day, 2);
  text += 'T';
  append_digits(text, s.hour, 2);
  text += ':';
  append_digits(text, s.minute, 2);
  text += ':';
  append_digits(text, s.second, 2);
  text += '.';
  append_digits(text, millis, 3);
  text += 'Z';
  return text;
}

namespace {

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> args;
  if (trim_unicode_whitespace(text).empty()) return args;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = trim_unicode_whitespace(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (piece.size() >= 2 && (piece.front() == '\'' || piece.front() == '"') && piece.back() == piece.front()) {
      piece = piece.substr(1, piece.size() - 2);
    }
    args.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return args;
}

std::optional<std::string> random_int_form(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  auto first = read_number(args[0]);
  if (!first) return std::nullopt;
  std::int64_t a = saturate(*first), b = 0;
  if (args.size() >= 2) {
    auto second = read_number(args[1]);
    if (!second) return std::nullopt;
    b = saturate(*second);
  }
  return std::to_string(rnd::uniform_int(std::min(a, b), std::max(a, b)));
}

std::string fixed_decimals(double value, std::uint64_t decimals) {
  return fmt::format("{:.{}f}", value, static_cast<int>(decimals));
}

std::optional<std::string> random_float_form(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  auto a = read_number(args[0]);
  auto b = read_number(args[1]);
  if (!a || !b) return std::nullopt;
  std::uint64_t decimals = 2;
  if (args.size() >= 3) {
    auto d = read_unsigned(args[2]);
    if (!d) return std::nullopt;
    decimals = std::min<std::uint64_t>(*d, 12);
  }
  double lo = std::isnan(*a) ? *b : std::isnan(*b) ? *a : std::min(*a, *b);
  double hi = std::isnan(*a) ? *b : std::isnan(*b) ? *a : std::max(*a, *b);
  if (lo == hi) return fixed_decimals(lo, decimals);
  if (std::isinf(lo) || std::isinf(hi) || std::isnan(lo) || std::isinf(hi - lo)) return std::nullopt;
  double value = lo + rnd::unit_double() * (hi - lo);
  if (value >= hi) value = std::nextafter(hi, lo);
  return fixed_decimals(value, decimals);
}

std::optional<std::string> counted(const std::vector<std::string>& args, std::size_t fallback, std::string_view alphabet) {
  std::size_t count = fallback;
  if (!args.empty()) {
    auto c = read_count(args[0]);
    if (!c) return std::nullopt;
    count = *c;
  }
  return rnd::string_from(alphabet, count);
}

template <class List>
std::string random_words(const List& list, std::size_t count, std::string_view joiner = " ") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += joiner;
    out += rnd::pick(list);
  }
  return out;
}

}  // namespace

std::optional<UtcInstant> parse_time_offset(std::string_view offset) {
  std::string_view text = trim_unicode_whitespace(offset);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t digits_end = text.find_first_not_of(kDigits);
  std::string_view digits = text.substr(0, digits_end);
  if (digits.empty()) return std::nullopt;
  std::int64_t unit = 1;
  if (digits_end != std::string_view::npos) {
    std::string_view rest = trim_unicode_whitespace(text.substr(digits_end));
    if (rest == "s") unit = 1;
    else if (rest == "m") unit = 60;
    else if (rest == "h") unit = 3600;
    else if (rest == "d") unit = 86400;
    else if (rest == "w") unit = 604800;
    else return std::nullopt;
  }
  std::int64_t amount = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
  if (ec != std::errc{}) return std::nullopt;
  std::int64_t seconds = 0;
  if (__builtin_mul_overflow(amount, unit, &seconds)) return std::nullopt;
  if (seconds > 9223372036854775) return std::nullopt;
  if (negative) seconds = -seconds;
  UtcInstant at = utc_now();
  at.seconds += seconds;
  auto year = split(at).date.year;
  if (year < -262143 || year > 262142) return std::nullopt;
  return at;
}

std::string format_utc_date_text(UtcInstant at) {
  static constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto s = split(at);
  // 1970-01-01 was a Thursday.
  std::int64_t weekday = ((s.days % 7) + 7 + 4) % 7;
  return fmt::format("{} {} {:02d} {} {:02d}:{:02d}:{:02d} GMT+0000 (Coordinated Universal Time)",
                     kWeekdays[weekday], kMonths[s.date.month - 1], s.date.day, year_text(s.date.year), s.hour,
                     s.minute, s.second);
}

std::string random_user_name() {
  std::string first(rnd::pick(words::kFirstNames));
  std::string last(rnd::pick(words::kLastNames));
  switch (rnd::uniform_int(0, 2)) {
    case 0: return first + "." + last;
    case 1: return fmt::format("{}_{}{}", first, last, rnd::uniform_int(1, 99));
    default: return fmt::format("{}{}", first, rnd::uniform_int(10, 9999));
  }
}

std::string random_company_name() {
  auto surname = [] { return std::string(rnd::pick(words::kLastNames)); };
  switch (rnd::uniform_int(0, 2)) {
    case 0: return surname() + " " + std::string(rnd::pick(words::kCompanySuffixes));
    case 1: return surname() + " - " + surname();
    default: {
      std::string a = surname(), b = surname(), c = surname();
      return a + ", " + b + " and " + c;
    }
  }
}

std::string random_iban() {
  std::string account = rnd::string_from(kDigits, 18);
  unsigned remainder = 0;
  for (char c : account + "131400") remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 97;
  return fmt::format("DE{:02d}{}", 98 - remainder, account);
}

std::string random_card_number() {
  std::string digits = "4" + rnd::string_from(kDigits, 14);
  unsigned sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    unsigned d = static_cast<unsigned>(digits[digits.size() - 1 - i] - '0');
    if (i % 2 == 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  digits += static_cast<char>('0' + (10 - sum % 10) % 10);
  return digits;
}

std::string random_ulid() {
  static constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  unsigned __int128 value = static_cast<unsigned __int128>(ms < 0 ? 0 : static_cast<std::uint64_t>(ms) & 0xFFFFFFFFFFFFull) << 80;
  unsigned __int128 random = (static_cast<unsigned __int128>(rnd::next_u64() & 0xFFFF) << 64) | rnd::next_u64();
  value |= random;
  std::string out(26, '0');
  for (int i = 25; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kCrockford[static_cast<std::size_t>(value & 31)];
    value >>= 5;
  }
  return out;
}

std::string lorem_sentence() {
  std::string sentence = random_words(words::kLoremWords, static_cast<std::size_t>(rnd::uniform_int(5, 10)));
  sentence[0] = static_cast<char>(sentence[0] - 32 * (sentence[0] >= 'a' && sentence[0] <= 'z'));
  return sentence + ".";
}

std::string lorem_sentences(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += lorem_sentence();
  }
  return out;
}

std::string lorem_paragraph() { return lorem_sentences(static_cast<std::size_t>(rnd::uniform_int(3, 6))); }

std::string random_image_url(std::string_view keyword) {
  return fmt::format("https://loremflickr.com/640/480/{}?lock={}", keyword, rnd::uniform_int(1, 100000));
}

std::optional<std::string> generate_dynamic_variable(std::string_view raw_name) {
  std::string_view name = trim_unicode_whitespace(raw_name);
  std::size_t open = name.find('(');
  if (open == std::string_view::npos) return generate_simple_dynamic_variable(name);
  if (name.back() != ')' || open + 1 == name.size()) return std::nullopt;
  std::string_view function = trim_unicode_whitespace(name.substr(0, open));
  auto args = split_arguments(name.substr(open + 1, name.size() - open - 2));

  if (function == "isoDate" || function == "isoTimestamp" || function == "timestamp") {
    if (args.empty()) return std::nullopt;
    auto at = parse_time_offset(args[0]);
    if (!at) return std::nullopt;
    if (function == "isoDate") return iso_date_text(*at);
    if (function == "isoTimestamp") return iso_timestamp_text(*at);
    return std::to_string(at->seconds);
  }
  if (function == "randomInt") return random_int_form(args);
  if (function == "randomFloat") return random_float_form(args);
  if (function == "randomHex") return counted(args, 16, kLowerHex);
  if (function == "randomString" || function == "randomAlphaNumeric") return counted(args, 16, kBase62);
  if (function == "randomDigits") return counted(args, 6, kDigits);
  if (function == "randomLoremWords") {
    std::size_t count = 3;
    if (!args.empty()) {
      auto c = read_count(args[0]);
      if (!c) return std::nullopt;
      count = *c;
    }
    return random_words(words::kLoremWords, count);
  }
  if (function == "randomPick") {
    if (args.empty()) return std::nullopt;
    return rnd::pick(args);
  }
  return std::nullopt;
}

}  // namespace corvanite
