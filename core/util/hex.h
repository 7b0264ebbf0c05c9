#pragma once
#include <string>
#include <string_view>

namespace corvanite {

//! Lower-case hexadecimal digits, two per byte.
std::string hex_encode(std::string_view bytes);

}  // namespace corvanite
