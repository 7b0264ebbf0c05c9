#include "core/servers/http1/head_rows.h"

#include <string>
#include <string_view>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

std::vector<KeyValueRow> received_head_rows(const boost::beast::http::fields& head) {
  std::vector<KeyValueRow> rows;
  // The names already written: a head has a few dozen at most, so a scan is enough.
  std::vector<std::string> written;
  for (const auto& field : head) {
    std::string name = ascii_lower(std::string_view(field.name_string()));
    bool seen = false;
    for (const auto& done : written) seen = seen || done == name;
    if (seen) continue;
    // equal_range compares names ignoring case, in the order the values came.
    const auto [first, last] = head.equal_range(field.name_string());
    for (auto it = first; it != last; ++it) {
      KeyValueRow row;
      row.key = name;
      row.value = utf8_lossy(std::string_view(it->value()));
      rows.push_back(std::move(row));
    }
    written.push_back(std::move(name));
  }
  return rows;
}

}  // namespace corvanite
