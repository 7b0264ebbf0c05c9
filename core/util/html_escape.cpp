/*
 * Walks the text once, byte by byte, replacing markup characters with entities; the scope changes
 * only how the two quote characters are treated.
 */
#include "core/util/html_escape.h"

namespace corvanite {

void append_escaped_html(std::string& out, std::string_view text, HtmlEscapeScope scope) {
  const bool attributes = scope == HtmlEscapeScope::TextAndAttributes;
  for (const char c : text) {
    switch (c) {
      // An ampersand that already begins an entity is escaped too, so text must pass through here
      // once only.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attributes) out += "&quot;";
        else out += c;
        break;
      case '\'':
        if (attributes) out += "&#39;";
        else out += c;
        break;
      case '\t':
      case '\n':
      case '\r': out += c; break;
      default:
        // Bytes of multi-byte characters are at or above 0x80 and pass unchanged.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

std::string escaped_html(std::string_view text, HtmlEscapeScope scope) {
  std::string out;
  // Enough when nothing is escaped; entities make the string grow beyond it.
  out.reserve(text.size());
  append_escaped_html(out, text, scope);
  return out;
}

}  // namespace corvanite
