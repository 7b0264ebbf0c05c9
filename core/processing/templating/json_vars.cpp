/*
 * Expands a JSON value depth first into a flat list of name and text pairs, and searches such a
 * list by name. A parent is appended before its children: {"a":[10]} under the name v gives v, v.a
 * and v.a.0.
 */
#include "core/processing/templating/json_vars.h"

#include <algorithm>
#include <string>

#include "core/util/json_text.h"
#include "core/util/text.h"

namespace corvanite {

void flatten_json_vars(std::string_view name, const nlohmann::ordered_json& value, std::size_t depth,
                       VariablePairs& out) {
  // The limit counts pairs the caller had already put in out, not only those of this value.
  if (out.size() > kMaxFlattenedVariables) return;
  out.emplace_back(std::string(name), value.is_string() ? value.get<std::string>() : dump_compact_any_depth(value));
  if (depth > kMaxFlattenedDepth) return;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      flatten_json_vars(std::string(name) + "." + key, member, depth + 1, out);
    }
  } else if (value.is_array()) {
    // Elements past the limit get no pair of their own, but the array's own text, appended above,
    // still includes them.
    const std::size_t count = std::min(value.size(), kMaxFlattenedElements);
    for (std::size_t i = 0; i < count; ++i) {
      flatten_json_vars(std::string(name) + "." + std::to_string(i), value[i], depth + 1, out);
    }
  }
}

bool has_header_row(const VariablePairs& rows, std::string_view name) {
  for (const auto& [row_name, value] : rows) {
    if (equal_ignoring_ascii_case(row_name, name)) return true;
  }
  return false;
}

}  // namespace corvanite
