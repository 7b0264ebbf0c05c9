#include "core/capture/query_rows.h"

#include <utility>

#include "core/url/form_urlencoded.h"

namespace corvanite {

std::vector<KeyValueRow> query_to_key_value_rows(std::string_view text) {
  std::vector<KeyValueRow> rows;
  for (auto& [name, value] : parse_form_urlencoded(text)) {
    KeyValueRow row;
    row.key = std::move(name);
    row.value = std::move(value);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace corvanite
