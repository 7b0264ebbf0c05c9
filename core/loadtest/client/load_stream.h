#pragma once
// The byte stream under one load-test HTTP connection: the counting TCP stream, or a TLS
// client connection over it (in its own allocation, so that the stream moves cheaply).
// Asio-heavy: include only where a connection is driven.

#include <boost/asio/async_result.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <variant>

#include "core/loadtest/client/counting_stream.h"

namespace corvanite {

class LoadStream {
 public:
  using Plain = LoadCountingStream;
  using Tls = boost::asio::ssl::stream<LoadCountingStream>;
  using executor_type = LoadCountingStream::executor_type;

  explicit LoadStream(Plain plain) : stream_(std::move(plain)) {}
  explicit LoadStream(std::unique_ptr<Tls> tls) : stream_(std::move(tls)) {}

  executor_type get_executor() { return socket().get_executor(); }
  bool is_tls() const { return std::holds_alternative<std::unique_ptr<Tls>>(stream_); }

  //! True when the TLS handshake settled on "h2" by ALPN.
  bool negotiated_h2() {
    auto* tls = std::get_if<std::unique_ptr<Tls>>(&stream_);
    if (!tls) return false;
    const unsigned char* protocol = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected((*tls)->native_handle(), &protocol, &length);
    return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
  }

  //! The plain stream under the connection; null for TLS.
  Plain* plain() { return std::get_if<Plain>(&stream_); }

  LoadCountingStream::Socket& socket() {
    if (auto* plain = std::get_if<Plain>(&stream_)) return plain->socket();
    return std::get<std::unique_ptr<Tls>>(stream_)->next_layer().socket();
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          if (auto* plain = std::get_if<Plain>(&stream_)) plain->async_read_some(b, std::move(handler));
          else std::get<std::unique_ptr<Tls>>(stream_)->async_read_some(b, std::move(handler));
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          if (auto* plain = std::get_if<Plain>(&stream_)) plain->async_write_some(b, std::move(handler));
          else std::get<std::unique_ptr<Tls>>(stream_)->async_write_some(b, std::move(handler));
        },
        token, buffers);
  }

  //! Ends the connection at once (no TLS close_notify: a load test only stops sending).
  void close() {
    boost::system::error_code ignored;
    socket().shutdown(LoadCountingStream::Socket::shutdown_both, ignored);
    socket().close(ignored);
  }

 private:
  std::variant<Plain, std::unique_ptr<Tls>> stream_;
};

}  // namespace corvanite
