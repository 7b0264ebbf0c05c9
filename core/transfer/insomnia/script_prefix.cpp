#include "core/transfer/insomnia/script_prefix.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvanite::transfer {

namespace {

//! Whether the character that ends at `end` belongs to the identifier or member chain that
//! a name starting at `end` would continue: a letter or digit (any script), `_`, `$`, `.`.
bool continues_identifier(std::string_view text, std::size_t end) {
  const char c = text[end - 1];
  if (static_cast<unsigned char>(c) < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.';
  }
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::int32_t i = 0;
  UChar32 cp = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data() + start), i, static_cast<std::int32_t>(end - start), cp);
  return cp >= 0 && u_isalnum(cp);
}

}  // namespace

std::string rename_script_prefix(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = text.find(from);
  while (at != std::string_view::npos) {
    if (at == 0 || !continues_identifier(text, at)) {
      out.append(text.substr(copied, at - copied));
      out.append(to);
      copied = at + from.size();
      at = text.find(from, copied);
    } else {
      at = text.find(from, at + 1);
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace corvanite::transfer
