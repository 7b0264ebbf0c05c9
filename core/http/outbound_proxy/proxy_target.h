#pragma once
// The outbound proxy of a connection: its target from the settings, its address text,
// its Basic credentials, and the URL masked for messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

enum class ProxyKind { Http, Socks5 };

struct ProxyTarget {
  std::string host;  //!< an IPv6 address without brackets
  std::uint16_t port = 0;
  std::optional<std::string> username;  //!< present only for a non-empty user name
  std::string password;
  ProxyKind kind = ProxyKind::Http;
};

//! `proxy_mode` "none" gives no proxy whatever the URL holds; "http" and "socks5" decide
//! the kind (the URL's scheme does not).
Result<std::optional<ProxyTarget>> proxy_target_from_settings(std::string_view proxy_mode, std::string_view proxy_url);

//! "http://host:port" or "socks5://host:port" (never credentials).
std::string format_proxy_address(const ProxyTarget& proxy);

//! "Basic base64(user:password)", or none without a user name.
std::optional<std::string> proxy_basic_auth_value(const ProxyTarget& proxy);

//! The URL text with any password in it replaced by "****", for messages. Works on text
//! that does not parse as a URL too.
std::string mask_proxy_url(std::string_view proxy_url);

}  // namespace corvanite
