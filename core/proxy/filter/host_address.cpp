#include "core/proxy/filter/host_address.h"

#include <string>

#include "core/url/host.h"

namespace corvanite {

namespace {

HostAddress ipv4_mapped(std::uint32_t address) {
  return HostAddress{0, 0, 0, 0, 0, 0xffff, static_cast<std::uint16_t>(address >> 16),
                     static_cast<std::uint16_t>(address & 0xffff)};
}

//! The dotted-decimal text the URL parser writes for an IPv4 host.
std::optional<std::uint32_t> read_dotted_quad(std::string_view text) {
  std::uint32_t address = 0;
  int parts = 0;
  std::uint32_t part = 0;
  bool digits = false;
  for (const char c : text) {
    if (c == '.') {
      if (!digits) return std::nullopt;
      address = (address << 8) | part;
      ++parts;
      part = 0;
      digits = false;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    part = part * 10 + static_cast<std::uint32_t>(c - '0');
    if (part > 255) return std::nullopt;
    digits = true;
  }
  if (!digits || parts != 3) return std::nullopt;
  return (address << 8) | part;
}

}  // namespace

std::optional<HostAddress> host_address(std::string_view normalized_host) {
  if (normalized_host.empty()) return std::nullopt;
  if (normalized_host.find(':') != std::string_view::npos) return url::parse_ipv6(normalized_host);
  const auto parsed = url::parse_host(normalized_host, false);
  if (!parsed || parsed->kind != url::HostKind::Ipv4) return std::nullopt;
  const auto address = read_dotted_quad(parsed->text);
  if (!address) return std::nullopt;
  return ipv4_mapped(*address);
}

}  // namespace corvanite
