#pragma once
// One kept-alive HTTP/1.1 connection of a virtual user, driven by the user's own
// coroutine (no task of its own): the head written once per template goes out with the
// shared body in one gathered write, and the response is parsed head first, then its
// body to the end, keeping at most the request's kept_body_bytes. Asio-heavy: include
// only where needed.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "core/loadtest/client/load_endpoint.h"
#include "core/loadtest/client/load_request.h"
#include "core/loadtest/client/load_response.h"
#include "core/loadtest/client/load_stream.h"

namespace corvanite {

class Http1ResponseParser;

class LoadHttp1Connection {
 public:
  explicit LoadHttp1Connection(LoadStream stream) : stream_(std::move(stream)) {}
  ~LoadHttp1Connection() { stream_.close(); }
  LoadHttp1Connection(const LoadHttp1Connection&) = delete;
  LoadHttp1Connection& operator=(const LoadHttp1Connection&) = delete;

  //! Whether the connection can carry the next request: a look at the socket without
  //! waiting finds neither the peer's end of stream nor bytes nobody asked for.
  bool ready();

  struct Exchanged {
    LoadResponse response;
    //! The server said "Connection: close" or cannot keep the connection (the parser's
  //! keep-alive reading: HTTP/1.0 without keep-alive, a close token, a body up to EOF).
  bool close_after = false;
  };
  //! Sends the request and reads the whole response.
  boost::asio::awaitable<std::expected<Exchanged, LoadClientFailure>> exchange(const LoadRequestTemplate& request,
                                                                               const LoadSampleState& samples);

 private:
  enum class ParseUpTo { HeadEnd, MessageEnd };
  //! Feeds the bytes already read into the parser, up to the end of the head or of the
  //! whole message; an error only for a malformed head or body or a head too large.
  boost::system::error_code parse_buffered(Http1ResponseParser& parser, ParseUpTo up_to);

  //! How much the first read of an answer takes at most (the rest is read as it comes).
  static constexpr std::size_t kFirstReadBytes = 4096;

  LoadStream stream_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace corvanite
