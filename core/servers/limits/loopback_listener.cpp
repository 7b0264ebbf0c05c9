/*
 * Sets up an IPv4 listener on the loopback address and accepts from it one connection per call,
 * handing socket errors back as values.
 */
#include "core/servers/limits/loopback_listener.h"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

boost::system::error_code listen_on_loopback(tcp::acceptor& acceptor, std::uint16_t port) {
  const tcp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code ec;
  acceptor.open(target.protocol(), ec);
  // Address reuse must be set before the bind to affect it; each step is skipped once ec is set,
  // so the first error is returned.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(target, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return ec;
}

asio::awaitable<std::optional<tcp::socket>> accept_with_pause(tcp::acceptor& acceptor, asio::io_context& io) {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), kTuple);
  if (ec) {
    asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
    co_await pause.async_wait(kTuple);
    co_return std::nullopt;
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // The move is needed: a structured binding is not moved implicitly, and a socket cannot be
  // copied.
  co_return std::move(socket);
}

}  // namespace corvanite
