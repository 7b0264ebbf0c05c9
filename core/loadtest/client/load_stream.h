#pragma once
// The byte stream under one load-test HTTP connection: the counting TCP stream, or a TLS
// client connection over it. Asio-heavy: include only where a connection is driven.

#include "core/http/plain_or_tls_stream.h"
#include "core/loadtest/client/counting_stream.h"

namespace corvanite {

class LoadStream : public PlainOrTlsStream<LoadCountingStream> {
 public:
  using PlainOrTlsStream::PlainOrTlsStream;

  //! True when the TLS handshake settled on "h2" by ALPN.
  bool negotiated_h2() {
    Tls* stream = tls();
    if (!stream) return false;
    const unsigned char* protocol = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(stream->native_handle(), &protocol, &length);
    return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
  }

  LoadCountingStream::Socket& socket() { return plain_layer().socket(); }

  //! Ends the connection at once (no TLS close_notify: a load test only stops sending).
  void close() {
    boost::system::error_code ignored;
    socket().shutdown(LoadCountingStream::Socket::shutdown_both, ignored);
    socket().close(ignored);
  }
};

}  // namespace corvanite
