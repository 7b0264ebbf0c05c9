/*
 * Turns the query part of a request target into decoded strings and bounded numbers. A lookup
 * splits the raw text into pairs first and decodes afterwards, so an escaped "&" or "=" stays part
 * of its name or value. Decoding yields bytes, which are then repaired to valid UTF-8. Numbers
 * pass through a floating-point reading before they are truncated and clamped, so "1e3" and "2.9"
 * are accepted for integers.
 */
#include "core/demo_servers/test_server/query.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/util/text.h"

namespace corvanite {
namespace {

// Length of the valid UTF-8 sequence at `s[i]`, or the length of the maximal invalid
// prefix (at least 1) with `valid` false, so that each such prefix becomes one U+FFFD.
std::size_t utf8_step(std::string_view s, std::size_t i, bool& valid) {
  // `i` must be below s.size(). The lead byte sets how many bytes follow and narrows the second
  // one: after E0 and F0 to shut out overlong forms, after ED surrogates, after F4 values above
  // U+10FFFF.
  const auto b0 = static_cast<unsigned char>(s[i]);
  valid = true;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF can start no character.
    valid = false;
    return 1;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need; ++k, ++n) {
    if (i + n >= s.size()) { valid = false; return n; }
    const auto b = static_cast<unsigned char>(s[i + n]);
    // The offending byte is not counted, so it is read again as a start: E2 82 41 gives one U+FFFD
    // for the first two bytes, then "A".
    if (b < lo || b > hi) { valid = false; return n; }
    // The narrowed range holds for the second byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  return n;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool valid = true;
    const std::size_t n = utf8_step(s, i, valid);
    if (valid) out.append(s.substr(i, n));
    else out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

// UTF-8 is checked after all escapes are decoded, because one character may span several: "%C3%A9"
// is a single "é". Decoded text is not scanned again, so "%2541" becomes "%41".
std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 &&
               hex_digit_value(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return utf8_lossy(bytes);
}

}  // namespace

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    // Without this, the empty piece in "a=1&&b=2" would count as a pair with an empty name.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view raw_name = pair.substr(0, eq);
    if (form_decode(raw_name) != name) continue;
    // A name without "=" gives an empty string, not an absent value; "a=b=c" gives "b=c" because
    // only the first "=" splits.
    return eq == std::string_view::npos ? std::string{} : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars takes no sign of its own here, and would read "-x" forms twice.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // The whole text must be used up, so "12abc" fails. An out-of-range number is still consumed
  // entirely and reaches the next check.
  if (end != body.data() + body.size()) return std::nullopt;
  // from_chars leaves `value` untouched here, so the exponent's sign decides: "1e999" becomes
  // infinity, "1e-999" zero.
  if (ec == std::errc::result_out_of_range) {
    // Overflow is infinity and underflow zero, as a decimal reader rounds them.
    const bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                      body.substr(body.find_first_of("eE") + 1).starts_with('-');
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Expects min <= max. The fallback is clamped too. With [1, 10], "2.9" gives 2, "0" gives 1 and
// "1e30" gives 10, while "1e999" reads as infinity and takes the fallback.
std::uint64_t parse_u64_clamped(std::optional<std::string_view> text, std::uint64_t fallback, std::uint64_t min,
                                std::uint64_t max) {
  std::uint64_t value = fallback;
  if (text) {
    const auto number = parse_decimal(*text);
    if (number && std::isfinite(*number) && !(*number < 0.0)) {
      // Converting a double of 2^64 or more to u64 is undefined behaviour, so it is caught before
      // the cast.
      constexpr double kTwoTo64 = 18446744073709551616.0;
      value = *number >= kTwoTo64 ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(*number);
    }
  }
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

std::uint64_t query_u64_clamped(std::string_view target, std::string_view name, std::uint64_t fallback,
                                std::uint64_t min, std::uint64_t max) {
  const auto text = query_param(target, name);
  // The view points into `text`, which lives until the call returns.
  return parse_u64_clamped(text ? std::optional<std::string_view>(*text) : std::nullopt, fallback, min, max);
}

}  // namespace corvanite
