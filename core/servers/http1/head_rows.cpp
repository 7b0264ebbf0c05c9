#include "core/servers/http1/head_rows.h"

#include <iterator>
#include <string>
#include <string_view>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

std::vector<KeyValueRow> received_head_rows(const boost::beast::http::fields& head) {
  // The fields keep the values of one name (in any case) next to each other, in the order
  // they came, under the name's first appearance: their own order is the rows' order.
  std::vector<KeyValueRow> rows;
  rows.reserve(static_cast<std::size_t>(std::distance(head.begin(), head.end())));
  for (const auto& field : head) {
    KeyValueRow& row = rows.emplace_back();
    row.key = ascii_lower(std::string_view(field.name_string()));
    row.value = utf8_lossy(std::string_view(field.value()));
  }
  return rows;
}

}  // namespace corvanite
