#pragma once
// The next layer of a page's bridge WebSocket: the connection's TCP stream, whose data
// frames can be held back so that a run of messages written one after the other leaves in
// one system call. While the writer asks for it, a write that carries a whole data frame
// (a text or binary frame with FIN set: every message the session writes is one) is kept
// here and completes at once; the next write that is not held sends the kept bytes ahead
// of its own, in one gathered write. Control frames (the library's pongs, pings and its
// close) are never held and take whatever is kept along in front of them, so every byte
// still leaves in the order the library wrote it, and only under its write lock.
// Bytes the connection read past the upgrade request before the stream took the socket
// over (a page's first frames sent with its upgrade) are handed out by the first reads,
// ahead of anything from the socket. A small read from the socket takes up to
// kReadAheadBytes at once and hands out the rest to the reads after it: a call frame a
// little larger than the library's own read buffer, or a burst of frames, comes in with
// one system call, and every frame read ahead is handled before the library next waits
// on the socket. The stream notes when the page was last heard from: the moment a read
// from the socket gave bytes (or, before any has, when the stream took the socket over,
// which is after the bytes of the upgrade request came in).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_cat.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace corvanite::desktop {

class HeldWriteStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;
  using next_layer_type = boost::beast::tcp_stream;

  //! Bytes kept at most: a write that would pass this goes out at once, with what is kept.
  static constexpr std::size_t kMaxHeldBytes = 256 * 1024;
  //! Kept writes completed in place in a row at most (each nests the writer's next one).
  static constexpr std::size_t kMaxHeldInPlace = 16;
  //! What a read asking for less takes from the socket at once.
  static constexpr std::size_t kReadAheadBytes = 16 * 1024;

  explicit HeldWriteStream(boost::beast::tcp_stream stream) : stream_(std::move(stream)) {}

  executor_type get_executor() noexcept { return stream_.get_executor(); }
  boost::beast::tcp_stream& next_layer() noexcept { return stream_; }

  //! Whether the next data frame written is kept (when it fits) rather than sent: the
  //! writer sets it before each message, true while more messages follow at once.
  void hold_next_frame(bool on) { hold_ = on; }
  std::size_t held_bytes() const { return held_.size() - held_sent_; }

  //! Called each time the library needs bytes from the socket: every frame it had read
  //! ahead has been handed out.
  void on_read_from_socket(std::function<void()> hook) { on_read_ = std::move(hook); }

  //! Bytes already read from the socket that come before whatever it gives next.
  void read_first(std::string_view bytes) {
    if (read_ahead_.size() < bytes.size()) read_ahead_.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), read_ahead_.begin());
    read_ahead_length_ = bytes.size();
    read_ahead_taken_ = 0;
  }

  //! When bytes last came in from the socket, stamped as the read that took them ended
  //! (before any: when the stream was made).
  std::chrono::steady_clock::time_point last_heard() const { return last_heard_; }

  template <class MutableBuffers, class ReadToken>
  auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
    const bool from_socket = read_ahead_length_ == read_ahead_taken_;
    if (from_socket && on_read_) on_read_();
    const bool direct = from_socket && boost::asio::buffer_size(buffers) >= kReadAheadBytes;
    enum class Step { Start, Direct, Read, HandOut };
    return boost::asio::async_compose<ReadToken, void(boost::system::error_code, std::size_t)>(
        [this, buffers, step = Step::Start, from_socket, direct](auto& self, boost::system::error_code ec = {},
                                                                 std::size_t n = 0) mutable {
          switch (step) {
            case Step::Start:
              if (direct) {
                step = Step::Direct;
                stream_.async_read_some(buffers, std::move(self));
                return;
              }
              if (from_socket) {
                step = Step::Read;
                if (read_ahead_.size() < kReadAheadBytes) read_ahead_.resize(kReadAheadBytes);
                read_ahead_length_ = 0;
                read_ahead_taken_ = 0;
                stream_.async_read_some(boost::asio::buffer(read_ahead_), std::move(self));
                return;
              }
              // Completed through the executor, never inside the initiating call.
              step = Step::HandOut;
              boost::asio::post(std::move(self));
              return;
            case Step::Direct:
              if (n > 0) last_heard_ = std::chrono::steady_clock::now();
              self.complete(ec, n);
              return;
            case Step::Read:
              if (n > 0) last_heard_ = std::chrono::steady_clock::now();
              read_ahead_length_ = ec ? 0 : n;
              if (ec) {
                self.complete(ec, 0);
                return;
              }
              [[fallthrough]];
            case Step::HandOut: {
              const std::size_t given = boost::asio::buffer_copy(
                  buffers, boost::asio::buffer(read_ahead_.data() + read_ahead_taken_, read_ahead_length_ - read_ahead_taken_));
              read_ahead_taken_ += given;
              if (read_ahead_taken_ == read_ahead_length_) {
                read_ahead_length_ = 0;
                read_ahead_taken_ = 0;
              }
              self.complete({}, given);
              return;
            }
          }
        },
        token, stream_);
  }

  template <class ConstBuffers, class WriteToken>
  auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
    enum class Step { Start, Held, Gathered, Plain };
    return boost::asio::async_compose<WriteToken, void(boost::system::error_code, std::size_t)>(
        [this, buffers, step = Step::Start](auto& self, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
          const std::size_t size = boost::asio::buffer_size(buffers);
          switch (step) {
            case Step::Start:
              if (hold_ && is_data_frame(buffers) && held_bytes() + size <= kMaxHeldBytes) {
                hold_ = false;
                keep(buffers);
                step = Step::Held;
                // Kept, it completes in place: the writer's next message follows at once,
                // without a turn of the executor per message. Every kMaxHeldInPlace-th one
                // completes through the executor, so that a long run of messages does not
                // nest ever deeper on the stack.
                if (++held_in_place_ < kMaxHeldInPlace) {
                  self.complete({}, size);
                  return;
                }
                held_in_place_ = 0;
                boost::asio::post(std::move(self));
                return;
              }
              held_in_place_ = 0;
              if (is_data_frame(buffers)) hold_ = false;
              if (held_bytes() == 0) {
                step = Step::Plain;
                stream_.async_write_some(buffers, std::move(self));
                return;
              }
              step = Step::Gathered;
              write_gathered(buffers, std::move(self));
              return;
            case Step::Held: self.complete({}, size); return;
            case Step::Gathered: {
              if (ec) {
                drop_held();
                self.complete(ec, 0);
                return;
              }
              const std::size_t kept = held_bytes();
              if (n < kept) {
                held_sent_ += n;
                write_gathered(buffers, std::move(self));
                return;
              }
              drop_held();
              n -= kept;
              // A write that moved none of the caller's bytes would read as the end of
              // its buffers to a composed write: the caller's bytes go on their own.
              if (n == 0 && size > 0) {
                step = Step::Plain;
                stream_.async_write_some(buffers, std::move(self));
                return;
              }
              self.complete({}, n);
              return;
            }
            case Step::Plain: self.complete(ec, n); return;
          }
        },
        token, stream_);
  }

  friend void teardown(boost::beast::role_type role, HeldWriteStream& s, boost::system::error_code& ec) {
    using boost::beast::teardown;
    teardown(role, s.stream_, ec);
  }

  template <class TeardownHandler>
  friend void async_teardown(boost::beast::role_type role, HeldWriteStream& s, TeardownHandler&& handler) {
    using boost::beast::async_teardown;
    async_teardown(role, s.stream_, std::forward<TeardownHandler>(handler));
  }

 private:
  //! A text (0x81) or binary (0x82) frame with FIN set starts the buffers: a whole message.
  template <class ConstBuffers>
  static bool is_data_frame(const ConstBuffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::const_buffer piece(*it);
      if (piece.size() == 0) continue;
      const auto first = *static_cast<const std::uint8_t*>(piece.data());
      return first == 0x81 || first == 0x82;
    }
    return false;
  }

  template <class ConstBuffers>
  void keep(const ConstBuffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::const_buffer piece(*it);
      held_.append(static_cast<const char*>(piece.data()), piece.size());
    }
  }

  template <class ConstBuffers, class Self>
  void write_gathered(const ConstBuffers& buffers, Self&& self) {
    const boost::asio::const_buffer kept(held_.data() + held_sent_, held_.size() - held_sent_);
    stream_.async_write_some(boost::beast::buffers_cat(kept, buffers), std::forward<Self>(self));
  }

  void drop_held() {
    held_.clear();
    held_sent_ = 0;
  }

  boost::beast::tcp_stream stream_;
  std::string held_;
  std::size_t held_sent_ = 0;  //!< the front of `held_` already written
  bool hold_ = false;
  std::size_t held_in_place_ = 0;  //!< kept writes completed in place since the last through the executor
  std::function<void()> on_read_;
  std::chrono::steady_clock::time_point last_heard_ = std::chrono::steady_clock::now();
  //! Bytes read from the socket and not handed out yet: the first `read_ahead_length_`,
  //! from `read_ahead_taken_` on. Its size only grows, so that a read ahead neither
  //! allocates nor clears memory.
  std::vector<char> read_ahead_;
  std::size_t read_ahead_length_ = 0;
  std::size_t read_ahead_taken_ = 0;  //!< the front of `read_ahead_` already handed out
};

}  // namespace corvanite::desktop
