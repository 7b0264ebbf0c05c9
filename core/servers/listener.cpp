/*
 * Turns a listen address into a listening IPv4 acceptor, then yields its connections one per call.
 * Socket errors come back as values: an error code from the setup, an empty optional from a failed
 * accept.
 */
#include "core/servers/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

boost::system::error_code listen_on(tcp::acceptor& acceptor, const ListenAddress& address) {
  const tcp::endpoint target(address.all_interfaces ? asio::ip::address_v4::any() : asio::ip::address_v4::loopback(),
                             address.port);
  boost::system::error_code ec;
  acceptor.open(target.protocol(), ec);
  if (!ec && address.reuse_address) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(target, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    // A separate error code keeps the close from overwriting the failure that is returned.
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

asio::awaitable<std::optional<tcp::socket>> accept_with_pause(tcp::acceptor& acceptor, asio::io_context& io,
                                                              std::chrono::milliseconds pause) {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  // The new socket's executor is its own strand, so its handlers do not run concurrently even when
  // several threads run `io`.
  auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), kTuple);
  if (ec) {
    asio::steady_timer timer(acceptor.get_executor(), pause);
    co_await timer.async_wait(kTuple);
    co_return std::nullopt;
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

}  // namespace corvanite
