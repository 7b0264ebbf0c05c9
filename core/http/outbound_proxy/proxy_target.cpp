#include "core/http/outbound_proxy/proxy_target.h"

#include <fmt/format.h>

#include "core/url/host.h"
#include "core/url/url.h"
#include "core/url/url_password.h"
#include "core/util/base64.h"
#include "core/util/utf8.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

std::string decode_userinfo(std::string_view text) { return utf8_lossy(url::percent_decode(text)); }

}  // namespace

std::string mask_proxy_url(std::string_view proxy_url) {
  auto span = url::url_password_span(proxy_url);
  if (!span || span->first == span->second) return std::string(proxy_url);
  std::string out(proxy_url);
  out.replace(span->first, span->second - span->first, "****");
  return out;
}

Result<std::optional<ProxyTarget>> proxy_target_from_settings(std::string_view proxy_mode, std::string_view proxy_url) {
  if (proxy_mode != "http" && proxy_mode != "socks5") return std::optional<ProxyTarget>();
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
  ProxyTarget target;
  std::string_view host = *parsed->host;
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  target.host = host;
  target.port = parsed->port.value_or(socks ? 1080 : 8080);
  if (!parsed->username.empty()) {
    target.username = decode_userinfo(parsed->username);
    target.password = decode_userinfo(parsed->password);
  }
  target.kind = socks ? ProxyKind::Socks5 : ProxyKind::Http;
  return std::optional<ProxyTarget>(std::move(target));
}

std::string format_proxy_address(const ProxyTarget& proxy) {
  return fmt::format("{}://{}:{}", proxy.kind == ProxyKind::Socks5 ? "socks5" : "http", proxy.host, proxy.port);
}

std::optional<std::string> proxy_basic_auth_value(const ProxyTarget& proxy) {
  if (!proxy.username) return std::nullopt;
  return "Basic " + base64_encode(*proxy.username + ":" + proxy.password);
}

}  // namespace corvanite
