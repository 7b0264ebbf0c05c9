#include "core/mock/answer/answer_headers.h"

#include <algorithm>

#include "core/util/text.h"

namespace corvanite {

namespace {

bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_http_token_char);
}

bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

}  // namespace

VariablePairs cors_header_rows(std::string_view origin) {
  VariablePairs rows{
      {"Access-Control-Allow-Origin", origin.empty() ? std::string("*") : std::string(origin)},
      {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD"},
      {"Access-Control-Expose-Headers", "X-Corvanite-Chaos, X-Corvanite-Mock-Route, X-Corvanite-Mock-Response"},
  };
  // An answer that names the asking origin differs by origin: a cache between the mock
  // and its callers must not hand it to another origin.
  if (!origin.empty()) rows.emplace_back("Vary", "Origin");
  return rows;
}

void append_header_rows(boost::beast::http::fields& headers, const VariablePairs& rows) {
  for (const auto& [name, value] : rows) {
    if (!is_header_name(name) || !is_header_value(value)) continue;
    headers.insert(ascii_lower(name), value);
  }
}

}  // namespace corvanite
