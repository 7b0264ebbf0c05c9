#include "core/processing/body_toggles/strip_disabled_paths.h"

#include <algorithm>

#include "core/processing/body_toggles/json_toggles.h"
#include "core/processing/body_toggles/markup_toggles.h"
#include "core/processing/body_toggles/yaml_toggles.h"
#include "core/util/utf8.h"

namespace corvanite::body_toggles {

namespace {

bool is_unicode_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

//! Whether the text is empty or holds only Unicode white space. Invalid UTF-8 is content.
bool is_blank_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = utf8_step(text, i);
    if (!step.valid) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data() + i);
    std::uint32_t cp = 0;
    switch (step.length) {
      case 1: cp = b[0]; break;
      case 2: cp = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu); break;
      case 3: cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu); break;
      default: cp = ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu); break;
    }
    if (!is_unicode_white_space(cp)) return false;
    i += step.length;
  }
  return true;
}

}  // namespace

PathSet participating_paths(std::span<const std::string> paths) {
  PathSet set;
  for (const std::string& path : paths) {
    if (!path.empty() && path.front() == '/') set.insert(path);
  }
  return set;
}

std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  std::string out;
  out.reserve(text.size() + 3 * edits.size());
  std::size_t last = 0;
  for (const TextEdit& edit : edits) {
    if (edit.start < last || edit.end > text.size()) continue;
    out.append(text.substr(last, edit.start - last));
    out.append(edit.replacement);
    last = edit.end;
  }
  out.append(text.substr(last));
  return out;
}

}  // namespace corvanite::body_toggles

namespace corvanite {

Result<std::string> strip_disabled_paths(std::string_view text, ToggleLanguage language,
                                         std::span<const std::string> paths) {
  using namespace body_toggles;
  const PathSet set = participating_paths(paths);
  if (set.empty() || is_blank_text(text)) return std::string(text);
  std::vector<TextEdit> edits;
  switch (language) {
    case ToggleLanguage::Json: edits = CORV_TRY(json_toggle_edits(text, set)); break;
    case ToggleLanguage::Yaml: edits = yaml_toggle_edits(text, set); break;
    case ToggleLanguage::Xml: edits = markup_toggle_edits(text, MarkupMode::Xml, set); break;
    case ToggleLanguage::Html: edits = markup_toggle_edits(text, MarkupMode::Html, set); break;
  }
  return apply_text_edits(text, std::move(edits));
}

}  // namespace corvanite
