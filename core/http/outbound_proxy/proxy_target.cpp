#include "core/http/outbound_proxy/proxy_target.h"

#include <fmt/format.h>

#include "core/storage/secret_vault.h"
#include "core/url/url.h"
#include "core/util/base64.h"
#include "core/util/utf8.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return utf8_lossy(out);  // invalid sequences become U+FFFD
}

// Everything but unreserved characters, so the text survives in any URL part.
std::string percent_encode(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out.push_back(ch);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Where the password sits in the raw text: [begin, end) between "user:" and '@'.
std::optional<std::pair<std::size_t, std::size_t>> password_span(std::string_view text) {
  const std::size_t scheme = text.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t authority_end = text.find_first_of("/?#", start);
  if (authority_end == std::string_view::npos) authority_end = text.size();
  const std::size_t at = text.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string_view::npos || at < start) return std::nullopt;
  const std::size_t colon = text.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::pair{colon + 1, at};
}

}  // namespace

std::string mask_proxy_url(std::string_view proxy_url) {
  auto span = password_span(proxy_url);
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
    target.username = percent_decode(parsed->username);
    target.password = percent_decode(parsed->password);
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

Result<std::string> move_proxy_password_to_vault(const SecretVault& vault, std::string_view secret_id,
                                                 std::string_view proxy_url) {
  auto span = password_span(proxy_url);
  if (!span || span->first == span->second) return std::string(proxy_url);
  const std::string password = percent_decode(proxy_url.substr(span->first, span->second - span->first));
  if (is_secret_reference(password)) return std::string(proxy_url);
  std::string reference = CORV_TRY(store_secret_value(vault, secret_id, password));
  std::string out(proxy_url);
  out.replace(span->first, span->second - span->first, percent_encode(reference));
  return out;
}

std::optional<std::string> proxy_url_password_reference(std::string_view proxy_url) {
  auto span = password_span(proxy_url);
  if (!span || span->first == span->second) return std::nullopt;
  const std::string password = percent_decode(proxy_url.substr(span->first, span->second - span->first));
  if (!is_secret_reference(password)) return std::nullopt;
  return password.substr(kKeychainPrefix.size());
}

Result<std::string> resolve_proxy_password(const SecretVault& vault, std::string_view proxy_url) {
  auto span = password_span(proxy_url);
  if (!span || span->first == span->second) return std::string(proxy_url);
  const std::string password = percent_decode(proxy_url.substr(span->first, span->second - span->first));
  if (!is_secret_reference(password)) return std::string(proxy_url);
  const std::string secret = CORV_TRY(get_secret(vault, password.substr(kKeychainPrefix.size())));
  std::string out(proxy_url);
  out.replace(span->first, span->second - span->first, percent_encode(secret));
  return out;
}

}  // namespace corvanite
