#pragma once
// The IP address a host text names, as a URL's host parser reads it, so that the host
// filter compares addresses and not their spellings: 127.1, 2130706433, 0x7f000001 and
// [::ffff:127.0.0.1] all name 127.0.0.1.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanite {

//! An IPv6 address, an IPv4 one held as its IPv4-mapped form (::ffff:a.b.c.d), so that
//! the two spellings of one IPv4 address compare equal.
using HostAddress = std::array<std::uint16_t, 8>;

//! The address a host text already reduced by normalize_host names: a text with a ":" read
//! as an IPv6 address, any other as a special URL's host (percent-decoded, an IPv4 address
//! in any of its forms when its last label is a number). None for a domain name or a text
//! that is no valid host.
std::optional<HostAddress> host_address(std::string_view normalized_host);

}  // namespace corvanite
