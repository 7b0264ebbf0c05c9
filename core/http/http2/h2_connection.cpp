/*
 * Moves bytes between an HTTP/2 session, which does no I/O here, and the hop's stream. flush()
 * drains the session's output to the stream; read_once() flushes, reads one piece, feeds it to the
 * session and flushes again. Both hand failures back as results, with stream errors first
 * translated by io_failure.
 */
#include "core/http/http2/h2_connection.h"

#include "core/http/tls/tls_server_alert.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace corvanite {

namespace asio = boost::asio;

namespace {

// A fatal alert from the server comes back as a TlsError holding the alert's text; the
// exchange names the host.
CoreError io_failure(const boost::system::error_code& ec) {
  // A TLS peer that drops the connection without a closing notice gives stream_truncated, which is
  // reported like a plain end of stream.
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
    return CoreError{CoreErrorKind::NetworkError, "connection closed by the server"};
  }
  if (auto alert = tls_server_alert_text(ec)) return CoreError{CoreErrorKind::TlsError, std::move(*alert)};
  return CoreError{CoreErrorKind::NetworkError, ec.message()};
}

}  // namespace

H2Connection::H2Connection(HopStream stream, std::shared_ptr<WireCapture> capture,
                           std::unique_ptr<H2ClientSession> session)
    : stream_(std::move(stream), std::move(capture)), session_(std::move(session)) {}

asio::awaitable<Result<void>> H2Connection::flush() {
  for (;;) {
    // Cleared on each round because an output still empty after collecting is the sign that
    // nothing is left to send.
    output_.clear();
    if (auto collected = session_->collect_output(output_); !collected) co_return collected;
    if (output_.empty()) co_return Result<void>{};
    // async_write finishes only when the whole buffer is written or an error occurs, so `n` needs
    // no check. The buffer is a member and must stay untouched until then.
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(output_), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(io_failure(ec));
  }
}

asio::awaitable<Result<void>> H2Connection::read_once() {
  if (auto flushed = co_await flush(); !flushed) co_return flushed;
  // Checked after the flush, so what an ended session had still queued is written first, and
  // before the read, which could otherwise wait for bytes nobody needs.
  if (!session_->alive()) {
    co_return make_error(CoreErrorKind::NetworkError, session_->connection_failure());
  }
  auto [ec, n] = co_await stream_.async_read_some(asio::buffer(input_), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(io_failure(ec));
  // Only the first `n` bytes are fresh; the rest of input_ may hold an earlier read, and the next
  // read overwrites it all.
  if (auto fed = session_->feed(std::string_view(input_.data(), n)); !fed) co_return fed;
  co_return co_await flush();
}

}  // namespace corvanite
