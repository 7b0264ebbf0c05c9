#pragma once
#include <string_view>

namespace corvanite {

//! Removes leading and trailing Unicode White_Space from UTF-8 text.
//! Invalid UTF-8 is never trimmed away (it is not white space).
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace corvanite
