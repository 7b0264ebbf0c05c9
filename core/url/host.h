#pragma once
// Host parsing of the URL parser: IPv6 and IPv4 addresses, domains through IDNA
// (libidn2), opaque hosts of non-special schemes, and the percent-encode sets.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace corvanite::url {

struct ParsedHost {
  std::string text;  //!< serialised form
  HostKind kind = HostKind::Domain;
};

std::expected<ParsedHost, std::string> parse_host(std::string_view input, bool not_special);

//! IPv6 text (without brackets) to its eight pieces; none when it is not a valid address.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
//! The compressed lower-case form of RFC 5952, without brackets.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces);

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);
void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_decode(std::string_view input);

}  // namespace corvanite::url
