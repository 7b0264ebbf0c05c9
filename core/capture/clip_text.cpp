#include "core/capture/clip_text.h"

#include <vector>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

std::optional<std::string> clip_text(std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty() || max_chars == 0) return std::nullopt;
  const std::vector<std::string_view> chars = utf8_code_points(trimmed);
  if (chars.size() <= max_chars) return std::string(trimmed);
  std::string out;
  for (std::size_t i = 0; i + 1 < max_chars; ++i) out.append(chars[i]);
  out += "\xE2\x80\xA6";  // …
  return out;
}

}  // namespace corvanite
