// The cork a session holds on its socket while more messages wait: set and lifted on the
// real socket, bytes written under it arrive once it is lifted, and a socket that cannot
// take it (closed) is left to write as before.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/http/socket_cork.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

int cork_option_of(tcp::socket& socket) {
  int value = -1;
  socklen_t size = sizeof value;
  if (::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CORK, &value, &size) != 0) return -1;
  return value;
}

TEST(SocketCorkTest, HeldBytesArriveOnceTheCorkIsLifted) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();

  SocketCork cork(client);
  EXPECT_FALSE(cork.held());
  EXPECT_EQ(cork_option_of(client), 0);
  // Set, set again (no change), lifted, set once more: the socket follows every change.
  const bool steps[] = {true, true, false, true};
  for (const bool on : steps) {
    cork.hold(on);
    EXPECT_EQ(cork.held(), on);
    EXPECT_EQ(cork_option_of(client), on ? 1 : 0);
  }

  const std::string first = "first message ";
  const std::string second = "second message";
  asio::write(client, asio::buffer(first));
  asio::write(client, asio::buffer(second));
  cork.hold(false);
  EXPECT_EQ(cork_option_of(client), 0);
  std::string received(first.size() + second.size(), '\0');
  asio::read(server, asio::buffer(received));
  EXPECT_EQ(received, first + second);

  client.close();
  cork.hold(true);  // a closed socket refuses the option; nothing throws
  EXPECT_TRUE(cork.held());
}

}  // namespace
}  // namespace corvanite
