#pragma once
// The outbound proxy of a connection: its target from the settings, its address text,
// its Basic credentials; the URL masked for messages is mask_proxy_url (proxy_destination.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/models/proxy_destination.h"

namespace corvanite {

enum class ProxyKind { Http, Socks5 };

struct ProxyTarget {
  std::string host;  //!< an IPv6 address without brackets
  std::uint16_t port = 0;
  std::optional<std::string> username;  //!< present only for a non-empty user name
  std::string password;
  ProxyKind kind = ProxyKind::Http;
};

//! The proxy_endpoint of the settings (proxy_destination.h), its user information decoded.
Result<std::optional<ProxyTarget>> proxy_target_from_settings(std::string_view proxy_mode, std::string_view proxy_url);

//! "http://host:port" or "socks5://host:port" (never credentials).
std::string format_proxy_address(const ProxyTarget& proxy);

//! "Basic base64(user:password)", or none without a user name.
std::optional<std::string> proxy_basic_auth_value(const ProxyTarget& proxy);

}  // namespace corvanite
