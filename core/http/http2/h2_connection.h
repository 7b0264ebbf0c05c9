#pragma once
// One HTTP/2 client connection over a hop's byte stream, every byte recorded in the
// hop's capture. The caller drives it: flush() writes what the session has queued,
// read_once() writes, reads one piece and hands it to the session. Reads and writes
// never overlap, so one coroutine owns the stream. Asio-heavy: include only where needed.

#include <boost/asio/awaitable.hpp>

#include <array>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/http/hop_stream.h"
#include "core/http/http2/h2_session.h"
#include "core/http/wiretap_stream.h"

namespace corvanite {

class H2Connection {
 public:
  H2Connection(HopStream stream, std::shared_ptr<WireCapture> capture, std::unique_ptr<H2ClientSession> session);

  H2ClientSession& session() { return *session_; }

  //! Writes everything queued. Errors carry the I/O or library text alone.
  boost::asio::awaitable<Result<void>> flush();
  //! Flushes, reads one piece (waiting for it), feeds it and flushes what it caused.
  //! Ends with an error when the peer closed or the session ended itself.
  boost::asio::awaitable<Result<void>> read_once();
  //! Closes the socket at once (one connection carries its requests and nothing more).
  void close() { stream_.inner().close(); }

 private:
  WireTapStream<HopStream> stream_;
  std::unique_ptr<H2ClientSession> session_;
  std::string output_;
  std::array<char, 64 * 1024> input_{};
};

}  // namespace corvanite
