#pragma once
// Whole numbers written into a frame's text as it is built: the digits of the number
// appended where they go, with no format string read per frame.

#include <charconv>
#include <cstdint>
#include <string>

namespace corvanite::desktop {

//! Appends the decimal digits of `value` (as fmt's "{}" writes an unsigned number).
inline void append_decimal(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace corvanite::desktop
