#pragma once
// Key texts as the toggle passes read them.

#include <optional>
#include <string>
#include <string_view>

namespace corvanite::body_toggles {

//! A quoted text, quotes included, decoded as a JSON string (escapes such as `\u00e9`
//! resolved, surrogate pairs joined). None when it is not a valid JSON string: a raw
//! control character, an unknown escape or a lone surrogate.
std::optional<std::string> decode_json_string(std::string_view quoted);

//! The key of a quoted text: decoded, or the text between the quotes as written.
std::string quoted_key_text(std::string_view quoted);

}  // namespace corvanite::body_toggles
