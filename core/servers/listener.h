#pragma once
// The listening side of every local server: binding the address, and accepting one
// connection at a time without spinning when accepts keep failing.

#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace corvanite {

struct ListenAddress {
  bool all_interfaces = false;  //!< 0.0.0.0 instead of 127.0.0.1; IPv4 only
  std::uint16_t port = 0;       //!< 0: a free port
  bool reuse_address = true;
};

//! Opens, binds and starts listening; the operating system's error when a step fails.
boost::system::error_code listen_on(boost::asio::ip::tcp::acceptor& acceptor, const ListenAddress& address);

//! The next connection, on a strand of its own of `io`, with TCP no-delay set (a failure
//! to set it is ignored). A failed accept (running out of descriptors repeats at once)
//! gives none after `pause`, so the caller's loop never spins.
boost::asio::awaitable<std::optional<boost::asio::ip::tcp::socket>> accept_with_pause(
    boost::asio::ip::tcp::acceptor& acceptor, boost::asio::io_context& io, std::chrono::milliseconds pause);

}  // namespace corvanite
