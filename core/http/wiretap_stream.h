#pragma once
// A byte stream that records every byte it moves into a hop's WireCapture. It sits
// above TLS, so the record is plaintext HTTP. Only read and write are recorded, and
// only what the inner stream actually moved. Asio-heavy: include only where needed.

#include <boost/asio/associator.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/http/wire_capture.h"

namespace corvanite {

//! A completion handler that runs as a continuation of the thread that started its
//! operation. A read or write that the socket completes at once (the request taken whole,
//! bytes already waiting) is queued for the starting thread, which is about to be free
//! (its coroutine is suspending on this very operation), instead of waking another io
//! thread to run it. Everything else about the handler (executor, cancellation,
//! allocator) is the wrapped one's.
template <class Handler>
struct ContinuingHandler {
  Handler handler;

  template <class... Args>
  void operator()(Args&&... args) {
    std::move(handler)(std::forward<Args>(args)...);
  }

  friend bool asio_handler_is_continuation(ContinuingHandler*) { return true; }
};

template <class Inner>
class WireTapStream {
 public:
  using executor_type = typename Inner::executor_type;

  WireTapStream(Inner inner, std::shared_ptr<WireCapture> capture)
      : inner_(std::move(inner)), capture_(std::move(capture)) {}

  executor_type get_executor() { return inner_.get_executor(); }
  Inner& inner() { return inner_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers, started = false](auto& self, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
          if (!started) {
            started = true;
            inner_.async_read_some(buffers, ContinuingHandler<std::decay_t<decltype(self)>>{std::move(self)});
            return;
          }
          if (!ec && n > 0) record(WireDirection::Received, buffers, n);
          self.complete(ec, n);
        },
        token, inner_);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers, started = false](auto& self, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
          if (!started) {
            started = true;
            inner_.async_write_some(buffers, ContinuingHandler<std::decay_t<decltype(self)>>{std::move(self)});
            return;
          }
          if (!ec && n > 0) record(WireDirection::Sent, buffers, n);
          self.complete(ec, n);
        },
        token, inner_);
  }

 private:
  // The first n bytes as one chunk (one time mark): taken in place when the first slice
  // holds them all (a read always lands in one), else gathered across the slices.
  template <class Buffers>
  void record(WireDirection direction, const Buffers& buffers, std::size_t n) {
    if (auto first = boost::asio::buffer_sequence_begin(buffers); first != boost::asio::buffer_sequence_end(buffers)) {
      const boost::asio::const_buffer slice(*first);
      if (slice.size() >= n) {
        capture_->record(direction, std::string_view(static_cast<const char*>(slice.data()), n));
        return;
      }
    }
    std::string chunk;
    chunk.reserve(n);
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && chunk.size() < n; ++it) {
      const boost::asio::const_buffer slice(*it);
      const std::size_t take = std::min(slice.size(), n - chunk.size());
      chunk.append(static_cast<const char*>(slice.data()), take);
    }
    capture_->record(direction, chunk);
  }

  Inner inner_;
  std::shared_ptr<WireCapture> capture_;
};

}  // namespace corvanite

template <template <class, class> class Associator, class Handler, class DefaultCandidate>
struct boost::asio::associator<Associator, corvanite::ContinuingHandler<Handler>, DefaultCandidate> {
  using type = typename Associator<Handler, DefaultCandidate>::type;

  static type get(const corvanite::ContinuingHandler<Handler>& h) noexcept {
    return Associator<Handler, DefaultCandidate>::get(h.handler);
  }

  static auto get(const corvanite::ContinuingHandler<Handler>& h, const DefaultCandidate& c) noexcept
      -> decltype(Associator<Handler, DefaultCandidate>::get(h.handler, c)) {
    return Associator<Handler, DefaultCandidate>::get(h.handler, c);
  }
};
