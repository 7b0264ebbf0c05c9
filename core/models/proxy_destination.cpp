#include "core/models/proxy_destination.h"

#include <arpa/inet.h>

#include <vector>

#include <fmt/format.h>

#include "core/url/url.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

std::string_view strip_trailing_dots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

std::string_view strip_brackets(std::string_view s) {
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return s;
}

//! A complete IPv4 (dotted decimal) or IPv6 address text, as the resolver takes one.
bool is_ip_address_text(std::string_view text) {
  const std::string s(strip_brackets(text));
  unsigned char buf[16];
  return ::inet_pton(AF_INET, s.c_str(), buf) == 1 || ::inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

//! A host as two connections compare it: ASCII case and trailing dots ignored.
std::string host_key(std::string_view host) { return ascii_lower(strip_trailing_dots(strip_brackets(host))); }

//! The first override row that decides the address of host:port, as the address text it
//! names (trimmed, brackets and ASCII case dropped); none when no row applies.
std::optional<std::string> override_address(const std::vector<DnsOverride>& rows, std::string_view host,
                                            std::uint16_t port) {
  for (const DnsOverride& row : rows) {
    if (!dns_override_applies(row.host, row.port, row.enabled, host, port)) continue;
    return ascii_lower(strip_brackets(trim_ascii_whitespace(row.ip)));
  }
  return std::nullopt;
}

//! The name servers the resolver asks, in order: the entries that hold more than blanks.
std::vector<std::string> asked_name_servers(const std::vector<std::string>& servers) {
  std::vector<std::string> asked;
  for (const std::string& server : servers) {
    const std::string_view trimmed = trim_ascii_whitespace(server);
    if (!trimmed.empty()) asked.push_back(ascii_lower(strip_brackets(trimmed)));
  }
  return asked;
}

}  // namespace

std::string mask_proxy_url(std::string_view proxy_url) {
  auto span = url::url_password_span(proxy_url);
  if (!span || span->first == span->second) return std::string(proxy_url);
  std::string out(proxy_url);
  out.replace(span->first, span->second - span->first, "****");
  return out;
}

Result<std::optional<ProxyEndpoint>> proxy_endpoint(std::string_view proxy_mode, std::string_view proxy_url) {
  if (proxy_mode != "http" && proxy_mode != "socks5") return std::optional<ProxyEndpoint>();
  const bool socks = proxy_mode == "socks5";
  const std::string_view trimmed = trim_ascii_whitespace(proxy_url);
  if (trimmed.empty()) return make_error(CoreErrorKind::InvalidConfig, "Proxy is enabled but the proxy URL is empty");
  const std::string text = trimmed.find("://") != std::string_view::npos
                               ? std::string(trimmed)
                               : fmt::format("{}://{}", socks ? "socks5" : "http", trimmed);
  auto parsed = url::parse_url(text);
  if (!parsed) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Invalid proxy URL '{}': {}", mask_proxy_url(trimmed), parsed.error()));
  }
  if (!parsed->host || parsed->host->empty()) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Proxy URL '{}' has no host", mask_proxy_url(trimmed)));
  }
  ProxyEndpoint endpoint;
  endpoint.host = std::string(strip_brackets(*parsed->host));
  endpoint.port = parsed->port.value_or(socks ? 1080 : 8080);
  endpoint.socks5 = socks;
  endpoint.username = std::move(parsed->username);
  if (!endpoint.username.empty()) endpoint.password = std::move(parsed->password);
  return std::optional<ProxyEndpoint>(std::move(endpoint));
}

bool dns_override_applies(std::string_view row_host, std::uint16_t row_port, bool row_enabled, std::string_view host,
                          std::uint16_t port) {
  if (!row_enabled) return false;
  if (!equal_ignoring_ascii_case(strip_trailing_dots(trim_ascii_whitespace(row_host)), strip_trailing_dots(host))) {
    return false;
  }
  return row_port == 0 || row_port == port;
}

bool is_local_host_name(std::string_view host) {
  if (equal_ignoring_ascii_case(host, "localhost")) return true;
  constexpr std::string_view suffix = ".localhost";
  return host.size() > suffix.size() && equal_ignoring_ascii_case(host.substr(host.size() - suffix.size()), suffix);
}

std::optional<std::string_view> proxy_destination_difference(const NetworkSettings& copy,
                                                             const NetworkSettings& inherited) {
  if (copy.proxy_mode == ProxyMode::None) return std::nullopt;
  const std::string_view copy_mode = kProxyModeNames[static_cast<std::size_t>(copy.proxy_mode)];
  auto copy_endpoint = proxy_endpoint(copy_mode, copy.proxy_url);
  if (!copy_endpoint || !*copy_endpoint) return std::nullopt;
  const std::string_view inherited_mode =
      inherited.proxy_mode == ProxyMode::None ? copy_mode
                                              : kProxyModeNames[static_cast<std::size_t>(inherited.proxy_mode)];
  auto inherited_endpoint = proxy_endpoint(inherited_mode, inherited.proxy_url);
  if (!inherited_endpoint || !*inherited_endpoint) return "proxy_url";
  const ProxyEndpoint& a = **copy_endpoint;
  const ProxyEndpoint& b = **inherited_endpoint;
  if (host_key(a.host) != host_key(b.host) || a.port != b.port) {
    return trim_ascii_whitespace(copy.proxy_url) == trim_ascii_whitespace(inherited.proxy_url) ? "proxy_mode"
                                                                                                : "proxy_url";
  }
  // The same host and port: found the same way, or not.
  if (override_address(copy.resolve_overrides, a.host, a.port) !=
      override_address(inherited.resolve_overrides, b.host, b.port)) {
    return "resolve_overrides";
  }
  if (override_address(copy.resolve_overrides, a.host, a.port)) return std::nullopt;
  if (is_ip_address_text(a.host) || is_local_host_name(strip_trailing_dots(a.host))) return std::nullopt;
  if (asked_name_servers(copy.dns_servers) != asked_name_servers(inherited.dns_servers)) return "dns_servers";
  return std::nullopt;
}

}  // namespace corvanite
