/*
 * Walks UTF-8 text with ICU to locate White_Space characters, and splits text into words by
 * resuming each search just past the last blank. The pieces are views into the caller's text, so
 * that text must outlive them.
 */
#include "core/util/unicode_whitespace.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvanite {

WhitespaceSpan find_unicode_whitespace(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto at = static_cast<int32_t>(from);
  while (at < length) {
    int32_t next = at;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // U8_NEXT sets `c` negative for an ill-formed sequence but still moves `next` forward, so such
    // bytes are stepped over and the loop ends.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      return {static_cast<std::size_t>(at), static_cast<std::size_t>(next - at)};
    }
    at = next;
  }
  return {};
}

std::vector<std::string_view> split_at_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    const WhitespaceSpan blank = find_unicode_whitespace(text, at);
    const std::size_t end = blank.offset == std::string_view::npos ? text.size() : blank.offset;
    if (end > at) pieces.push_back(text.substr(at, end - at));
    if (blank.offset == std::string_view::npos) break;
    at = blank.offset + blank.length;
  }
  return pieces;
}

}  // namespace corvanite
