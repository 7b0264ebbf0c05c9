#pragma once
// The WebSocket connection's byte stream: the shared transport's stream (plain TCP or TLS)
// with a tap that keeps the bytes of the opening answer until its head is complete. The
// tap lets the handshake read a refusal from its head and from the first body bytes that
// came with it; once a refusal's first body bytes are in, further reads end the stream,
// so an endless body does not hold the connect. Asio- and Beast-heavy: include only in
// WebSocket code.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "core/http/hop_stream.h"

namespace corvanite {

//! What the tap saw of the answer to the opening request.
struct HandshakeTap {
  bool recording = true;
  std::string head;                  //!< the bytes read until the head's empty line
  bool head_complete = false;
  std::optional<unsigned> status;    //!< from the status line, once the head is complete
  std::string body;                  //!< the first body bytes of a refusal (at most kMaxBodyBytes)
  //! The head stops being recorded beyond this size (the library refuses such a head anyway).
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  //! A refusal's text shows at most this many body bytes.
  static constexpr std::size_t kMaxBodyBytes = 300;
  bool refused() const { return head_complete && status && *status != 101; }
  //! The refusal and its first body bytes are in: reading on would only wait for the rest.
  bool cut() const { return refused() && !body.empty(); }
  void take(std::string_view bytes);
};

class WsTransport {
 public:
  using executor_type = HopStream::executor_type;

  explicit WsTransport(HopStream stream) : stream_(std::move(stream)) {}

  executor_type get_executor() { return stream_.get_executor(); }
  HopStream& hop() { return stream_; }
  HandshakeTap& tap() { return tap_; }
  //! After the handshake: reads pass straight through.
  void stop_tap() { tap_.recording = false; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers, state = 0](auto& self, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
          if (state == 0) {
            if (tap_.cut()) {
              // The refusal is in: the stream ends here, on the caller's executor.
              state = 2;
              auto executor = boost::asio::get_associated_executor(self, stream_.get_executor());
              boost::asio::post(executor, std::move(self));
              return;
            }
            state = 1;
            stream_.async_read_some(buffers, std::move(self));
            return;
          }
          if (state == 2) {
            self.complete(boost::asio::error::eof, 0);
            return;
          }
          if (!ec && n > 0 && tap_.recording) record(buffers, n);
          self.complete(ec, n);
        },
        token, stream_);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return stream_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  template <class Buffers>
  void record(const Buffers& buffers, std::size_t n) {
    std::string chunk;
    chunk.reserve(n);
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && chunk.size() < n; ++it) {
      const boost::asio::const_buffer slice(*it);
      chunk.append(static_cast<const char*>(slice.data()), std::min(slice.size(), n - chunk.size()));
    }
    tap_.take(chunk);
  }

  HopStream stream_;
  HandshakeTap tap_;
};

//! The closing handshake's end as Beast asks for it: the sending side is shut, what is
//! left is read and dropped, and the socket is closed. Under TLS no close_notify is sent,
//! as a hop's own close does.
void teardown(boost::beast::role_type role, WsTransport& stream, boost::system::error_code& ec);

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, WsTransport& stream, TeardownHandler&& handler) {
  boost::beast::websocket::async_teardown(role, stream.hop().lowest_layer(), std::forward<TeardownHandler>(handler));
}

//! How Beast closes the stream when it fails the connection.
inline void beast_close_socket(WsTransport& stream) {
  boost::system::error_code ignored;
  stream.hop().lowest_layer().close(ignored);
}

//! Without permessage-deflate support: the client never offers the extension (the
//! handshake refuses a user's Sec-WebSocket-Extensions header), and leaving it out spares
//! every unit that drives the stream the compression code.
using WsStream = boost::beast::websocket::stream<WsTransport, false>;

}  // namespace corvanite
