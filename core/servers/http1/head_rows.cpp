#include "core/servers/http1/head_rows.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

std::vector<KeyValueRow> received_head_rows(const boost::beast::http::fields& head) {
  // One pass: the values of each name, in the order they came, grouped under the name's
  // first appearance. A head may hold tens of thousands of lines, so nothing here looks
  // at the lines before the current one.
  std::vector<std::vector<KeyValueRow>> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  std::size_t count = 0;
  for (const auto& field : head) {
    std::string name = ascii_lower(std::string_view(field.name_string()));
    const auto [at, added] = group_of.try_emplace(name, groups.size());
    if (added) groups.emplace_back();
    KeyValueRow row;
    row.key = std::move(name);
    row.value = utf8_lossy(std::string_view(field.value()));
    groups[at->second].push_back(std::move(row));
    ++count;
  }
  std::vector<KeyValueRow> rows;
  rows.reserve(count);
  for (auto& group : groups) {
    for (auto& row : group) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace corvanite
