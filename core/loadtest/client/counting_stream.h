#pragma once
// The byte stream under every load-test connection: a connected TCP socket that adds the
// bytes of each successful read and write to its virtual user's shard, one atomic
// addition each and no lock. TLS runs above it (asio::ssl::stream<LoadCountingStream>),
// so the counts are bytes on the wire: handshakes, records, HTTP/1.1 heads and bodies,
// HTTP/2 frames and the preface. Asio-heavy: include only where a connection is driven.

#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <memory>
#include <utility>

#include "core/loadtest/stats.h"

namespace corvanite {

//! Adds the bytes of a successful operation to `counter`, then calls the caller's
//! handler; the handler's executor, allocator and cancellation slot stay its own.
template <class Handler>
struct LoadCountingHandler {
  Handler inner;
  std::atomic<std::uint64_t>* counter;
  std::shared_ptr<LoadStatsShard> keep;

  void operator()(boost::system::error_code ec, std::size_t n) {
    if (!ec) counter->fetch_add(n, std::memory_order_relaxed);
    std::move(inner)(ec, n);
  }
};

class LoadCountingStream {
 public:
  using Socket = boost::asio::ip::tcp::socket;
  using executor_type = Socket::executor_type;
  using lowest_layer_type = Socket::lowest_layer_type;

  LoadCountingStream(Socket socket, std::shared_ptr<LoadStatsShard> shard)
      : socket_(std::move(socket)), shard_(std::move(shard)) {}

  executor_type get_executor() { return socket_.get_executor(); }
  Socket& socket() { return socket_; }
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
  const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }

  //! Writes what the socket takes at once (at most two buffers), without waiting and
  //! without a trip through the reactor, and counts the bytes. Returns how many went out:
  //! 0 when the socket's buffer is full, or on the socket's error (in `ec`).
  std::size_t write_now(std::span<const boost::asio::const_buffer> buffers, boost::system::error_code& ec) {
    std::array<iovec, 2> parts{};
    const std::size_t count = std::min(buffers.size(), parts.size());
    for (std::size_t i = 0; i < count; ++i) {
      parts[i].iov_base = const_cast<void*>(buffers[i].data());
      parts[i].iov_len = buffers[i].size();
    }
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    for (;;) {
      const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) {
        shard_->bytes_out.fetch_add(static_cast<std::uint64_t>(sent), std::memory_order_relaxed);
        return static_cast<std::size_t>(sent);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) ec.assign(errno, boost::system::system_category());
      return 0;
    }
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          using H = std::decay_t<decltype(handler)>;
          socket_.async_read_some(b, LoadCountingHandler<H>{std::move(handler), &shard_->bytes_in, shard_});
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          using H = std::decay_t<decltype(handler)>;
          socket_.async_write_some(b, LoadCountingHandler<H>{std::move(handler), &shard_->bytes_out, shard_});
        },
        token, buffers);
  }

 private:
  Socket socket_;
  std::shared_ptr<LoadStatsShard> shard_;
};

}  // namespace corvanite

namespace boost::asio {

template <template <class, class> class Associator, class Handler, class Default>
struct associator<Associator, corvanite::LoadCountingHandler<Handler>, Default> : Associator<Handler, Default> {
  static typename Associator<Handler, Default>::type get(const corvanite::LoadCountingHandler<Handler>& h) noexcept {
    return Associator<Handler, Default>::get(h.inner);
  }
  static auto get(const corvanite::LoadCountingHandler<Handler>& h, const Default& d) noexcept
      -> decltype(Associator<Handler, Default>::get(h.inner, d)) {
    return Associator<Handler, Default>::get(h.inner, d);
  }
};

}  // namespace boost::asio
