#pragma once
// Finding Unicode White_Space (ICU's property, the same test as trim_unicode_whitespace)
// inside UTF-8 text, for parsers that split words at any blank a user may paste.

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvanite {

struct WhitespaceSpan {
  std::size_t offset = std::string_view::npos;  //!< npos: none found
  std::size_t length = 0;                       //!< bytes of the white-space character
};

//! The first White_Space character at or after `from`; invalid UTF-8 is never white space.
WhitespaceSpan find_unicode_whitespace(std::string_view text, std::size_t from = 0);

//! Whether any character of the text is White_Space.
inline bool contains_unicode_whitespace(std::string_view text) {
  return find_unicode_whitespace(text).offset != std::string_view::npos;
}

//! The pieces between runs of White_Space, none of them empty, in their order.
std::vector<std::string_view> split_at_unicode_whitespace(std::string_view text);

}  // namespace corvanite
