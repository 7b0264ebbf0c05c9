/*
 * Turns stored rows and script headers into the pairs of a mock answer, and turns pairs back into
 * rows for the call log. Both builders trim a name before judging it; only stored values pass
 * through the template renderer.
 */
#include "core/mock/answer/header_pairs.h"

#include <fmt/format.h>

#include "core/mock/answer/response_template.h"
#include "core/util/text.h"

namespace corvanite {

VariablePairs response_header_pairs(std::span<const KeyValueRow> rows, const VariablePairs& variables) {
  VariablePairs pairs;
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    const std::string_view name = trim_unicode_whitespace(row.key);
    // Tested on the trimmed name, so a key such as " Content-Length " is dropped too.
    if (name.empty() || equal_ignoring_ascii_case(name, "content-length")) continue;
    pairs.emplace_back(std::string(name), render_mock_template(variables, row.value));
  }
  return pairs;
}

VariablePairs script_header_pairs(const std::map<std::string, std::string>& headers) {
  VariablePairs pairs;
  // The map is walked in byte order, so "X-B" comes before "x-a".
  for (const auto& [key, value] : headers) {
    const std::string_view name = trim_unicode_whitespace(key);
    if (name.empty() || equal_ignoring_ascii_case(name, "content-length")) continue;
    pairs.emplace_back(std::string(name), value);
  }
  return pairs;
}

bool survives_injected_error(std::string_view name) {
  return !equal_ignoring_ascii_case(name, "retry-after") && !equal_ignoring_ascii_case(name, "content-type");
}

std::vector<KeyValueRow> header_rows_from_pairs(const VariablePairs& pairs) {
  std::vector<KeyValueRow> rows;
  write_header_rows_from_pairs(pairs, rows);
  return rows;
}

void write_header_rows_from_pairs(const VariablePairs& pairs, std::vector<KeyValueRow>& rows) {
  // Clearing a vector keeps its capacity, so a list used again allocates only when the pairs
  // outgrow the room it has.
  rows.clear();
  rows.reserve(pairs.size());
  for (const auto& [name, value] : pairs) {
    KeyValueRow& row = rows.emplace_back();
    row.key = name;
    row.value = value;
    row.enabled = true;
  }
}

std::string rule_name_suffix(std::string_view name) { return name.empty() ? std::string() : fmt::format(" '{}'", name); }

}  // namespace corvanite
