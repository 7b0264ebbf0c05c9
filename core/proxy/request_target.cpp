#include "core/proxy/request_target.h"

#include "core/util/text.h"

namespace corvanite {

namespace {

//! The path and the path with its query of what follows the authority (or of a whole
//! origin-form target).
void split_target_path(std::string_view rest, ProxyRequestTarget& target) {
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto query = rest.find('?');
  target.path = std::string(rest.substr(0, query));
  if (target.path.empty()) target.path = "/";
  const bool origin_form = rest.starts_with('/') || rest == "*";
  target.path_and_query = origin_form ? std::string(rest) : "/" + std::string(rest);
}

std::optional<std::uint16_t> read_target_port(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::uint16_t ProxyRequestTarget::effective_port() const {
  if (port) return *port;
  return scheme == "https" ? 443 : 80;
}

std::optional<ProxyRequestTarget> read_proxy_request_target(std::string_view text) {
  ProxyRequestTarget target;
  if (text.starts_with('/') || text == "*") {
    split_target_path(text, target);
    return target;
  }
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  target.scheme = ascii_lower(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    target.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port_text = after.substr(1);
  } else {
    const auto colon = authority.rfind(':');
    target.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (target.host.empty()) return std::nullopt;
  if (!port_text.empty()) {
    target.port = read_target_port(port_text);
    if (!target.port) return std::nullopt;
  }
  split_target_path(rest, target);
  return target;
}

}  // namespace corvanite
