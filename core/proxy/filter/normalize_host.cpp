#include "core/proxy/filter/normalize_host.h"

#include <algorithm>

#include "core/util/text.h"

namespace corvanite {

std::string normalize_host(std::string_view text) {
  std::string host = ascii_lower(trim_unicode_whitespace(text));
  if (const auto scheme_end = host.find("://"); scheme_end != std::string::npos) host.erase(0, scheme_end + 3);
  if (const auto cut = host.find_first_of("/?#"); cut != std::string::npos) host.erase(cut);
  if (host.empty()) return host;
  if (host.front() == '[') {
    const auto close = host.find(']');
    return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  if (std::count(host.begin(), host.end(), ':') == 1) host.erase(host.find(':'));
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

}  // namespace corvanite
