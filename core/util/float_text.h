#pragma once
#include <optional>
#include <string_view>

namespace corvanite {

//! What a sign before "nan" does: the sign bit of the result, or nothing.
enum class NanSign { Kept, Ignored };

//! A floating-point number written as text: decimal and exponent forms ("1.5", ".5", "5.",
//! "1e-3") with an optional sign, and inf, infinity and nan in any letter case. Nothing
//! else, not even white space, is accepted.
std::optional<double> parse_float_text(std::string_view text, NanSign nan_sign);

}  // namespace corvanite
