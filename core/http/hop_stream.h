#pragma once
// The byte stream a hop speaks HTTP over: a plain TCP socket (direct, or a tunnel
// through a proxy) or a TLS stream over one. Asio-heavy: include only where needed.

#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <variant>

namespace corvanite {

class HopStream {
 public:
  using Tcp = boost::asio::ip::tcp::socket;
  using Tls = boost::asio::ssl::stream<Tcp>;
  using executor_type = Tcp::executor_type;

  explicit HopStream(Tcp socket) : stream_(std::move(socket)) {}
  explicit HopStream(std::unique_ptr<Tls> tls) : stream_(std::move(tls)) {}

  executor_type get_executor() { return lowest_layer().get_executor(); }

  Tcp& lowest_layer() {
    if (auto* tcp = std::get_if<Tcp>(&stream_)) return *tcp;
    return std::get<std::unique_ptr<Tls>>(stream_)->next_layer();
  }

  bool is_tls() const { return std::holds_alternative<std::unique_ptr<Tls>>(stream_); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          if (auto* tcp = std::get_if<Tcp>(&stream_)) tcp->async_read_some(b, std::move(handler));
          else std::get<std::unique_ptr<Tls>>(stream_)->async_read_some(b, std::move(handler));
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          if (auto* tcp = std::get_if<Tcp>(&stream_)) tcp->async_write_some(b, std::move(handler));
          else std::get<std::unique_ptr<Tls>>(stream_)->async_write_some(b, std::move(handler));
        },
        token, buffers);
  }

  //! One connection carries one request: closing the socket ends it (no TLS close_notify).
  void close() {
    boost::system::error_code ignored;
    lowest_layer().shutdown(Tcp::shutdown_send, ignored);
    lowest_layer().close(ignored);
  }

 private:
  std::variant<Tcp, std::unique_ptr<Tls>> stream_;
};

}  // namespace corvanite
