#pragma once
// Reading the test server's query strings: form-decoded parameters and the numeric
// readings that never fail (bad values fall back to a default or are clamped).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/whole_number.h"

namespace corvanite {

//! The decoded value of the first pair of the target's query string whose decoded
//! name equals `name` exactly; nothing when there is no query or no such pair.
//! Form rules: "&" between pairs, "+" is a space, percent-escapes decoded (a "%" without
//! two hex digits stays literal), bytes that are not UTF-8 become U+FFFD.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

//! A number read as a decimal float (fractions, exponents, a leading "+", inf and nan
//! parse), truncated toward zero and saturated to u64. Absent, unparsable, negative,
//! infinite and NaN values give `fallback`; the result is clamped to [min, max].
std::uint64_t query_u64_clamped(std::string_view target, std::string_view name, std::uint64_t fallback,
                                std::uint64_t min, std::uint64_t max);

//! The clamp rule above applied to a text (what query_u64_clamped does with its value).
std::uint64_t parse_u64_clamped(std::optional<std::string_view> text, std::uint64_t fallback, std::uint64_t min,
                                std::uint64_t max);

//! A decimal floating-point number as Rust-like readers take it: optional sign, digits,
//! fraction, exponent, or the words inf/infinity/nan; no white space, no hex.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace corvanite
