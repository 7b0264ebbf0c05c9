#pragma once
// Where a connection through an outbound proxy goes: the proxy's host and port as its URL
// names them, and how that host's address is found (a DNS override row, the host itself as
// an address or a local name, the given name servers, or the system's lookup). The
// transport dials by these rules (it reads the endpoint and the override rows here), and a
// custom copy of inherited network settings is compared by them, so that an inherited
// proxy password goes only where the inherited settings connect.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/models/network_settings.h"

namespace corvanite {

//! The proxy a URL names, its user information still percent-encoded as written.
struct ProxyEndpoint {
  std::string host;  //!< as the URL parser writes it; an IPv6 address without brackets
  std::uint16_t port = 0;
  bool socks5 = false;
  std::string username;  //!< empty: none
  std::string password;
};

//! `proxy_mode` "http" or "socks5" decides the kind (the URL's scheme does not); any other
//! mode gives no proxy, whatever the URL holds. A URL without a scheme is read as one of that
//! kind; one without a port dials 1080 (SOCKS5) or 8080. InvalidConfig for an empty URL, one
//! that does not parse, or one without a host (the URL masked in the message).
Result<std::optional<ProxyEndpoint>> proxy_endpoint(std::string_view proxy_mode, std::string_view proxy_url);

//! The URL text with any password in it replaced by "****", for messages. Works on text
//! that does not parse as a URL too.
std::string mask_proxy_url(std::string_view proxy_url);

//! Whether a DNS override row decides the address of `host`:`port`: ticked, the same host
//! (the row's blanks trimmed, ASCII case and trailing dots ignored on both sides) and port 0
//! (every port) or the same port. The first row that applies decides.
bool dns_override_applies(std::string_view row_host, std::uint16_t row_port, bool row_enabled, std::string_view host,
                          std::uint16_t port);

//! "localhost" and names under ".localhost" (ASCII case ignored): always the loopback
//! addresses, whatever the settings say.
bool is_local_host_name(std::string_view host);

//! The setting of `copy` by which a connection through its proxy goes elsewhere than one
//! through the proxy of `inherited`: "proxy_url" or "proxy_mode" (another host or port),
//! "resolve_overrides" (an override row gives the proxy's host another address, or none
//! where the other has one), "dns_servers" (other name servers find a host name). None when
//! both reach the same place, and when `copy` dials no proxy (its mode is none, or its URL
//! does not read). `inherited`'s proxy is read as the kind of `copy`'s when its own mode is
//! none: the host its URL names is where its password was meant to go.
std::optional<std::string_view> proxy_destination_difference(const NetworkSettings& copy,
                                                             const NetworkSettings& inherited);

}  // namespace corvanite
