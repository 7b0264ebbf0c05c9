#include "core/protocols/graphql/document/template_mask.h"

namespace corvanite {

std::string mask_templates(std::string_view text, bool json_mode) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // Only the one byte before a quote is looked at: an escaped backslash before a quote
      // still reads as an escape.
      if (i == 0 || text[i - 1] != '\\') in_string = !in_string;
      out += c;
      ++i;
      continue;
    }
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      const std::size_t close = text.find("}}", i + 2);
      if (close != std::string_view::npos) {
        const std::string_view inner = text.substr(i + 2, close - i - 2);
        if (inner.find_first_of("\r\n{") == std::string_view::npos) {
          const std::size_t length = inner.size() + 4;
          if (!json_mode || in_string) {
            out.append(length, '_');
          } else {
            out += '"';
            out.append(length - 2, '_');
            out += '"';
          }
          i = close + 2;
          continue;
        }
      }
      out += c;  // not a placeholder: the first brace alone, scanning goes on at the second
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace corvanite
