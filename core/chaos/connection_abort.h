#pragma once
// The drop fault's end of a connection: closed at once with a reset, so that the peer
// reads "connection reset by peer" instead of an answer or an orderly end.

#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace corvanite {

//! What a mock server's or the proxy's service answers in place of an answer when the
//! drop fault applies: the connection layer then writes nothing and aborts the connection.
struct ChaosAbort {
  static constexpr std::string_view kDebugText = "ChaosAbort";
  static constexpr std::string_view kDisplayText = "connection dropped by Corvanite chaos";
  bool operator==(const ChaosAbort&) const = default;
};

//! Sets a zero linger time and closes the socket: the kernel discards what is unsent and
//! answers with RST. Errors are ignored (a socket already closed stays closed).
void abort_connection(boost::asio::ip::tcp::socket& socket);

}  // namespace corvanite
