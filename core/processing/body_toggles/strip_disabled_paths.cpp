#include "core/processing/body_toggles/strip_disabled_paths.h"

#include <algorithm>

#include "core/processing/body_toggles/json_toggles.h"
#include "core/processing/body_toggles/markup_toggles.h"
#include "core/processing/body_toggles/yaml_toggles.h"
#include "core/util/text.h"

namespace corvanite::body_toggles {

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
