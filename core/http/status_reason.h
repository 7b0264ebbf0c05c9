#pragma once

#include <cstdint>
#include <string_view>

namespace corvanite {

//! The registered reason phrase of an HTTP status code; empty for a code without one.
std::string_view canonical_reason(std::uint16_t status);

}  // namespace corvanite
