#pragma once
// Unsigned decimal numbers written as protocols write counts: digits only, no sign but
// an optional "+", no white space.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanite {

//! Decimal digits with one optional leading "+", fitting u64; anything else is nothing.
std::optional<std::uint64_t> parse_whole_u64(std::string_view text);

}  // namespace corvanite
