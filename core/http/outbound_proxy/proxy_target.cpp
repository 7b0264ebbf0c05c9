#include "core/http/outbound_proxy/proxy_target.h"

#include <fmt/format.h>

#include "core/url/host.h"
#include "core/util/base64.h"
#include "core/util/utf8.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

std::string decode_userinfo(std::string_view text) { return utf8_lossy(url::percent_decode(text)); }

}  // namespace

Result<std::optional<ProxyTarget>> proxy_target_from_settings(std::string_view proxy_mode, std::string_view proxy_url) {
  auto endpoint = CORV_TRY(proxy_endpoint(proxy_mode, proxy_url));
  if (!endpoint) return std::optional<ProxyTarget>();
  ProxyTarget target;
  target.host = std::move(endpoint->host);
  target.port = endpoint->port;
  if (!endpoint->username.empty()) {
    target.username = decode_userinfo(endpoint->username);
    target.password = decode_userinfo(endpoint->password);
  }
  target.kind = endpoint->socks5 ? ProxyKind::Socks5 : ProxyKind::Http;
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
