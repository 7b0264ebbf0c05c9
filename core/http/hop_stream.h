#pragma once
// The byte stream a hop speaks HTTP over: a plain TCP socket (direct, or a tunnel
// through a proxy) or a TLS stream over one. Asio-heavy: include only where needed.

#include <boost/asio/ip/tcp.hpp>

#include "core/http/plain_or_tls_stream.h"

namespace corvanite {

class HopStream : public PlainOrTlsStream<boost::asio::ip::tcp::socket> {
 public:
  using Tcp = boost::asio::ip::tcp::socket;
  using PlainOrTlsStream::PlainOrTlsStream;

  Tcp& lowest_layer() { return plain_layer(); }

  //! One connection carries one request: closing the socket ends it (no TLS close_notify).
  //! Closing the last descriptor sends the peer its end of stream, so no shutdown first.
  void close() {
    boost::system::error_code ignored;
    lowest_layer().close(ignored);
  }
};

}  // namespace corvanite
