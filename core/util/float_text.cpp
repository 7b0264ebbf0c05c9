/*
 * Checks the text by hand against a narrow grammar and calls strtod only when every character fits
 * it, because strtod alone would also take leading blanks, hexadecimal and trailing text.
 */
#include "core/util/float_text.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/util/text.h"

namespace corvanite {

std::optional<double> parse_float_text(std::string_view text, NanSign nan_sign) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const std::string lower = ascii_lower(body);
  if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
  if (lower == "nan") return negative && nan_sign == NanSign::Kept ? -NAN : NAN;
  std::size_t i = 0, mantissa_digits = 0;
  while (i < lower.size() && is_ascii_digit(lower[i])) ++i, ++mantissa_digits;
  if (i < lower.size() && lower[i] == '.') {
    ++i;
    while (i < lower.size() && is_ascii_digit(lower[i])) ++i, ++mantissa_digits;
  }
  // Digits on either side of the point count together: "5." and ".5" have one each and pass, while
  // "", "." and "e5" have none.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < lower.size() && lower[i] == 'e') {
    ++i;
    if (i < lower.size() && (lower[i] == '+' || lower[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < lower.size() && is_ascii_digit(lower[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Leftovers refuse the text: "1.5x" stops at 3 of 4, "0x10" at 1.
  if (i != lower.size()) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

}  // namespace corvanite
