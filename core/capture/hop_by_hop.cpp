#include "core/capture/hop_by_hop.h"

#include <array>
#include <string>

#include "core/util/text.h"

namespace corvanite {

bool is_hop_by_hop_header(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kHopByHopNames{
      "te",         "host",       "expect",           "trailer",           "upgrade",            "connection",
      "keep-alive", "content-length", "proxy-connection", "transfer-encoding", "proxy-authorization"};
  const std::string lower = ascii_lower(name);
  for (std::string_view hop : kHopByHopNames) {
    if (lower == hop) return true;
  }
  return false;
}

}  // namespace corvanite
