// The drop fault's end of a connection, seen by a real peer on loopback: a reset, not an
// answer and not an orderly end.

#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/chaos/connection_abort.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(ChaosConnectionAbort, ThePeerReadsConnectionResetByPeer) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket served = acceptor.accept();
  const std::string request = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(client, asio::buffer(request));
  std::string head(request.size(), '\0');
  asio::read(served, asio::buffer(head));
  EXPECT_EQ(head, request);

  abort_connection(served);
  EXPECT_FALSE(served.is_open());
  abort_connection(served);  // once closed, it stays closed

  char byte = 0;
  boost::system::error_code error;
  const std::size_t n = client.read_some(asio::buffer(&byte, 1), error);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(error, asio::error::connection_reset) << error.message();
  EXPECT_EQ(error.message(), "Connection reset by peer");
  // What a service reports in place of the answer it does not give.
  EXPECT_EQ(ChaosAbort::kDisplayText, "connection dropped by Corvanite chaos");
  EXPECT_EQ(ChaosAbort::kDebugText, "ChaosAbort");
}

}  // namespace
}  // namespace corvanite
