#pragma once
// The listening side that the local servers share: binding 127.0.0.1, and accepting one
// connection at a time without spinning when accepts keep failing.

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace corvanite {

//! Opens, binds (with address reuse) and starts listening on 127.0.0.1:`port`; the
//! operating system's error when a step fails.
boost::system::error_code listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port);

//! The next connection, on a strand of its own of `io`, with TCP no-delay set (a failure
//! to set it is ignored). A failed accept (running out of descriptors repeats at once)
//! gives none after a 50 ms pause, so the caller's loop never spins.
boost::asio::awaitable<std::optional<boost::asio::ip::tcp::socket>> accept_with_pause(
    boost::asio::ip::tcp::acceptor& acceptor, boost::asio::io_context& io);

}  // namespace corvanite
