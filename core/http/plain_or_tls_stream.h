#pragma once
// A byte stream that is either a plain stream (a TCP socket, or a stream wrapping one) or
// a TLS client connection over it, the TLS stream in its own allocation so that the whole
// moves cheaply. Reads and writes go to whichever it holds. Asio-heavy: include only where
// a connection is driven.

#include <boost/asio/async_result.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <variant>

namespace corvanite {

template <class PlainStream>
class PlainOrTlsStream {
 public:
  using Plain = PlainStream;
  using Tls = boost::asio::ssl::stream<PlainStream>;
  using executor_type = typename PlainStream::executor_type;

  explicit PlainOrTlsStream(Plain plain) : stream_(std::move(plain)) {}
  explicit PlainOrTlsStream(std::unique_ptr<Tls> tls) : stream_(std::move(tls)) {}

  executor_type get_executor() { return plain_layer().get_executor(); }
  bool is_tls() const { return std::holds_alternative<std::unique_ptr<Tls>>(stream_); }

  //! The plain stream when no TLS runs over it; null for TLS.
  Plain* plain() { return std::get_if<Plain>(&stream_); }
  //! The TLS stream; null for a plain one.
  Tls* tls() {
    auto* tls = std::get_if<std::unique_ptr<Tls>>(&stream_);
    return tls ? tls->get() : nullptr;
  }

  //! The plain stream, under the TLS stream when there is one.
  Plain& plain_layer() {
    if (auto* plain = std::get_if<Plain>(&stream_)) return *plain;
    return std::get<std::unique_ptr<Tls>>(stream_)->next_layer();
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

 private:
  std::variant<Plain, std::unique_ptr<Tls>> stream_;
};

}  // namespace corvanite
