#pragma once
// The WebSocket connection of a local server's session (the test server's echo and ticker,
// the demo GraphQL and Socket.IO sessions): a TCP socket whose reads follow the headers of
// the frames the client sends and fail as soon as one announces a payload over 16 MiB.
// The library bounds only the size of a whole message (64 MiB here), not of one frame.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace corvanite {

//! The largest frame payload a session reads, in bytes.
inline constexpr std::uint64_t kServerWsMaxFrameBytes = 16u << 20;

//! Follows the frame boundaries of a client's byte stream (RFC 6455 section 5.2): each
//! header (2 bytes, the 2- or 8-byte extended length, the 4-byte mask key), then the
//! payload it announces. Fed every byte in order, from the first byte after the handshake.
class WsFrameHeaderScanner {
 public:
  explicit WsFrameHeaderScanner(std::uint64_t max_payload) : max_payload_(max_payload) {}

  //! False once a header has announced a payload over the limit (and ever after).
  bool scan(std::span<const unsigned char> bytes);
  bool refused() const { return refused_; }

 private:
  std::uint64_t max_payload_;
  unsigned char header_[14] = {};
  std::size_t header_have_ = 0;
  std::size_t header_need_ = 2;
  std::uint64_t payload_left_ = 0;
  bool refused_ = false;
};

//! The next layer of a session's WebSocket stream: reads fail with
//! `websocket::error::message_too_big` once a frame over the limit is announced; writes
//! and the socket's end are the socket's own.
class FrameLimitedSocket {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using next_layer_type = boost::asio::ip::tcp::socket;

  explicit FrameLimitedSocket(boost::asio::ip::tcp::socket socket, std::uint64_t max_frame = kServerWsMaxFrameBytes)
      : socket_(std::move(socket)), scanner_(max_frame) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  boost::asio::ip::tcp::socket& next_layer() noexcept { return socket_; }

  template <class MutableBuffers, class ReadToken>
  auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
    enum class Step { Start, Reading, Refusing };
    return boost::asio::async_compose<ReadToken, void(boost::system::error_code, std::size_t)>(
        [this, buffers, step = Step::Start](auto& self, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
          switch (step) {
            case Step::Start:
              if (scanner_.refused()) {
                // Completed through the executor, never inside the initiating call.
                step = Step::Refusing;
                boost::asio::post(std::move(self));
                return;
              }
              step = Step::Reading;
              socket_.async_read_some(buffers, std::move(self));
              return;
            case Step::Reading:
              if (!ec && !scan_read(buffers, n)) ec = boost::beast::websocket::error::message_too_big;
              self.complete(ec, n);
              return;
            case Step::Refusing: self.complete(boost::beast::websocket::error::message_too_big, 0); return;
          }
        },
        token, socket_);
  }

  template <class ConstBuffers, class WriteToken>
  auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
    return socket_.async_write_some(buffers, std::forward<WriteToken>(token));
  }

  friend void teardown(boost::beast::role_type role, FrameLimitedSocket& s, boost::system::error_code& ec) {
    boost::beast::websocket::teardown(role, s.socket_, ec);
  }

  template <class TeardownHandler>
  friend void async_teardown(boost::beast::role_type role, FrameLimitedSocket& s, TeardownHandler&& handler) {
    boost::beast::websocket::async_teardown(role, s.socket_, std::forward<TeardownHandler>(handler));
  }

 private:
  //! Scans the first `n` bytes of `buffers`, the ones the read filled.
  template <class MutableBuffers>
  bool scan_read(const MutableBuffers& buffers, std::size_t n) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers); n > 0 && it != boost::asio::buffer_sequence_end(buffers);
         ++it) {
      const boost::asio::mutable_buffer piece(*it);
      const std::size_t take = std::min(n, piece.size());
      if (!scanner_.scan({static_cast<const unsigned char*>(piece.data()), take})) return false;
      n -= take;
    }
    return true;
  }

  boost::asio::ip::tcp::socket socket_;
  WsFrameHeaderScanner scanner_;
};

//! The WebSocket stream every local server's session speaks over.
using ServerWsStream = boost::beast::websocket::stream<FrameLimitedSocket>;

}  // namespace corvanite
