#pragma once
// The two tunnel protocols over an open TCP connection to a proxy: HTTP CONNECT and
// SOCKS5 (RFC 1928, with RFC 1929 user name and password). Neither sets a time limit
// of its own; the caller's limits apply.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/http/outbound_proxy/proxy_target.h"

namespace corvanite {

//! On success the socket is positioned right after the proxy's answer head.
boost::asio::awaitable<Result<void>> http_connect_tunnel(boost::asio::ip::tcp::socket& socket,
                                                         const ProxyTarget& proxy, std::string target_host,
                                                         std::uint16_t target_port);

//! `target` is an IP literal (sent as an address) or a name (the proxy resolves it).
//! The error is the whole "SOCKS5 proxy … could not connect to …" message.
boost::asio::awaitable<Result<void>> socks5_connect(boost::asio::ip::tcp::socket& socket, const ProxyTarget& proxy,
                                                    std::string target, std::uint16_t target_port);

//! "[2001:db8::1]:443" or "host:443".
std::string connect_authority(std::string_view host, std::uint16_t port);

}  // namespace corvanite
