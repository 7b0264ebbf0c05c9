/*
 * Decides what a scalar's text means by exact spelling. The integer parsers strip the sign and
 * share one digit reader for bases and overflow, so signed and unsigned readings agree on what a
 * number looks like. The forms overlap: the float parser also takes 5, so code that must tell the
 * two apart asks for the integer first, as the message builder at the end does for untagged
 * scalars.
 */
#include "core/reader/yaml_scalars.h"

#include <cmath>
#include <cstdlib>

#include <fmt/core.h>

#include "core/reader/messages.h"

namespace corvanite::reader::yaml {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Higher than the bases used here, so the caller's range test refuses the character.
  return 99;
}

//! Digits of one base, at least one; false on any other character.
bool digits_of_base(std::string_view digits, unsigned base, UnsignedText& out) {
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    int d = digit_value(c);
    if (d >= static_cast<int>(base)) return false;
    // Tests whether value * base + d would pass 64 bits without computing it: in base 10,
    // 1844674407370955161 followed by 5 just fits, followed by 6 it does not. The loop goes on
    // after an overflow because a later bad character still makes the text no number.
    if (value > (UINT64_MAX - static_cast<unsigned>(d)) / base) overflow = true;
    value = value * base + static_cast<unsigned>(d);
  }
  out = {true, overflow, overflow ? 0 : value};
  return true;
}

//! A decimal of two or more digits that starts with 0 is text, not a number (007, 00).
bool leading_zero_digits(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.size() < 2 || text.front() != '0') return false;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

UnsignedText unsigned_without_sign(std::string_view s) {
  UnsignedText out;
  for (auto [prefix, base] : {std::pair{"0x", 16u}, std::pair{"0o", 8u}, std::pair{"0b", 2u}}) {
    // The prefix settles the base: 0x with no digits or a wrong one is refused, not retried as
    // decimal. Prefixes are lower case only, so 0X1F is no number; zeros after one are allowed, so
    // 0x0F is 15.
    if (s.starts_with(prefix)) {
      if (digits_of_base(s.substr(2), base, out)) return out;
      return {};
    }
  }
  if (leading_zero_digits(s)) return {};
  if (!digits_of_base(s, 10, out)) return {};
  return out;
}

}  // namespace

bool is_null_text(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> bool_of_text(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

UnsignedText unsigned_of_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return unsigned_without_sign(text);
}

IntegerText integer_of_text(std::string_view text) {
  bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  UnsignedText u = unsigned_without_sign(text);
  // Unlike unsigned_of_text, this reports an overflow as no number at all; the accepted range is
  // -2^63 to 2^64 - 1.
  if (!u.number || u.overflow) return {};
  if (negative && u.value > static_cast<std::uint64_t>(INT64_MAX) + 1) return {};
  // -0 comes back as not negative, so `negative` implies a magnitude of at least 1.
  return {true, negative && u.value != 0, u.value};
}

std::optional<double> float_of_text(std::string_view text) {
  std::string_view unsigned_part = text;
  bool negative = false;
  if (unsigned_part.starts_with('+') || unsigned_part.starts_with('-')) {
    negative = unsigned_part.front() == '-';
    unsigned_part.remove_prefix(1);
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  // Compares the whole text, so a signed .nan is refused, unlike a signed .inf.
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::nan("");
  // digits [. digits] [e [sign] digits], or . digits [exponent]
  std::size_t i = 0, n = unsigned_part.size();
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < n && unsigned_part[i] >= '0' && unsigned_part[i] <= '9') ++i, ++int_digits;
  if (i < n && unsigned_part[i] == '.') {
    ++i;
    while (i < n && unsigned_part[i] >= '0' && unsigned_part[i] <= '9') ++i, ++frac_digits;
  }
  // One side of the point needs a digit: `1.` and `.5` pass, a lone point does not.
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < n && (unsigned_part[i] == 'e' || unsigned_part[i] == 'E')) {
    ++i;
    if (i < n && (unsigned_part[i] == '+' || unsigned_part[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && unsigned_part[i] >= '0' && unsigned_part[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // The scan above fixes the form first because strtod would also take inf, hexadecimal, or a
  // number followed by other text. It needs a terminated string, which a view does not promise.
  // 1e999 becomes infinite and is refused below.
  std::string copy(text);
  double x = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

namespace {

std::string integer_found(const IntegerText& n) {
  return n.negative ? fmt::format("integer `-{}`", n.magnitude) : fmt::format("integer `{}`", n.magnitude);
}

std::string float_found(double x) { return fmt::format("floating point `{}`", shortest_float_text(x)); }

std::string string_found(const Value& scalar) { return "string " + debug_quote(scalar.text); }

}  // namespace

std::string found_text(const Value& scalar) {
  const std::string_view text = scalar.text;
  const std::string_view tag = scalar.tag;
  if (tag == kNullTag) return std::string(msg::kUnitValue);
  if (tag == kBoolTag) {
    if (auto b = bool_of_text(text)) return *b ? "boolean `true`" : "boolean `false`";
    return string_found(scalar);
  }
  // The tag chooses the form to try, and text that does not fit is described as a string: `!!int
  // abc` gives string "abc".
  if (tag == kIntTag) {
    if (auto n = integer_of_text(text); n.number) return integer_found(n);
    return string_found(scalar);
  }
  if (tag == kFloatTag) {
    if (auto x = float_of_text(text)) return float_found(*x);
    if (auto n = integer_of_text(text); n.number) {
      return float_found(n.negative ? -static_cast<double>(n.magnitude) : static_cast<double>(n.magnitude));
    }
    return string_found(scalar);
  }
  // A local tag does not stop the plain forms: plain `!size 5` is still described as integer `5`.
  if (scalar.style != ScalarStyle::Plain || tag == kStrTag) return string_found(scalar);
  if (is_null_text(text)) return std::string(msg::kUnitValue);
  if (auto b = bool_of_text(text)) return *b ? "boolean `true`" : "boolean `false`";
  if (auto n = integer_of_text(text); n.number) return integer_found(n);
  // float_of_text would read 007 as 7; the test keeps it described as a string.
  if (!leading_zero_digits(text)) {
    if (auto x = float_of_text(text)) return float_found(*x);
  }
  return string_found(scalar);
}

}  // namespace corvanite::reader::yaml
