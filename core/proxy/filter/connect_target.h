#pragma once
// The target of a CONNECT request: "example.com:443", "[::1]:8443", or a host alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

struct ConnectTarget {
  std::string host;  //!< without brackets; may be empty (":443")
  std::uint16_t port = 443;
  bool operator==(const ConnectTarget&) const = default;
};

//! The host and port of a trimmed authority text: "[host]" with an optional ":port"
//! straight after the "]" (anything else after it is ignored); a text with one ":" is
//! host and port; with none, or two or more (a bare IPv6 address), the whole text is the
//! host. The port defaults to 443; given, it is decimal digits with at most one leading
//! "+", at most 65535. Nothing when the text is empty, a "[" has no "]", or a port given
//! does not read so.
std::optional<ConnectTarget> parse_connect_target(std::string_view authority);

}  // namespace corvanite
