#pragma once
// A client connection handed over after a CONNECT, as the stream an intercepted TLS
// session runs over: the bytes the HTTP connection had already read past the CONNECT
// head are read first, then the socket's own. Asio-heavy: include only where it is used.

#include <string>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>

namespace corvanite {

class ReplayingSocket {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using lowest_layer_type = boost::asio::ip::tcp::socket::lowest_layer_type;

  ReplayingSocket(boost::asio::ip::tcp::socket socket, std::string first)
      : socket_(std::move(socket)), first_(std::move(first)) {}

  executor_type get_executor() { return socket_.get_executor(); }
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
  const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          if (first_.empty()) {
            socket_.async_read_some(b, std::move(handler));
            return;
          }
          const std::size_t n = boost::asio::buffer_copy(b, boost::asio::buffer(first_));
          first_.erase(0, n);
          auto executor = boost::asio::get_associated_executor(handler, socket_.get_executor());
          boost::asio::post(executor, [handler = std::move(handler), n]() mutable {
            std::move(handler)(boost::system::error_code{}, n);
          });
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return socket_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  boost::asio::ip::tcp::socket socket_;
  std::string first_;
};

//! The decrypted side of an intercepted CONNECT.
using InterceptedTlsStream = boost::asio::ssl::stream<ReplayingSocket>;

}  // namespace corvanite
