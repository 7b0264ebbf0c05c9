#pragma once
// Name resolution for outgoing connections: DNS overrides, IP literals, localhost names,
// then the operating system's lookup on the blocking pool.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/error.h"
#include "core/http/dns_servers.h"
#include "core/http/hop_types.h"

namespace corvanite {

class Runtime;

struct HostResolution {
  std::vector<boost::asio::ip::address> addresses;  //!< never empty; tried in this order
  std::vector<std::string> nameservers;
  std::chrono::steady_clock::duration elapsed{};
  std::string source;  //!< "override", "ip_literal", "localhost", "os_fallback", …
};

//! A complete IPv4 (dotted decimal) or IPv6 address text, without zone or port.
std::optional<boost::asio::ip::address> parse_ip_literal(std::string_view text);

//! The first enabled override matching host and port decides; none when none matches.
Result<std::optional<boost::asio::ip::address>> match_dns_override(const std::vector<HopDnsOverride>& overrides,
                                                                    std::string_view host, std::uint16_t port);

Result<std::vector<boost::asio::ip::address>> parse_dns_servers(const std::vector<std::string>& servers);

//! Cancellable: dropping the wait drops a late operating-system answer.
boost::asio::awaitable<Result<HostResolution>> resolve_target_host(Runtime& runtime, std::string host,
                                                                   std::uint16_t port,
                                                                   std::vector<HopDnsOverride> overrides,
                                                                   std::vector<std::string> dns_servers,
                                                                   NameServerTiming timing = {});

//! A host text without the brackets of an IPv6 literal ("[::1]" -> "::1").
std::string_view strip_brackets(std::string_view s);

//! IPv4 dotted, IPv6 in RFC 5952 form.
std::string ip_text(const boost::asio::ip::address& address);
//! "1.2.3.4:80" or "[::1]:80".
std::string socket_address_text(const boost::asio::ip::address& address, std::uint16_t port);

}  // namespace corvanite
