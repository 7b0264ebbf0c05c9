/*
 * Sorts the error codes that a WebSocket connection can end with into a few readable sentences.
 * The checks run from the most specific to the most general, and the first match wins; a code that
 * fits none keeps its library text.
 */
#include "core/protocols/live/websocket_errors.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace corvanite {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Asio spreads socket and name-lookup failures over several categories, so the category is tested
// and not single codes. End of file is in the misc category as well, which matters for the order
// of checks in describe_websocket_error.
bool is_io_error(const boost::system::error_code& error) {
  const auto& category = error.category();
  return category == boost::system::system_category() || category == boost::system::generic_category() ||
         category == asio::error::get_netdb_category() || category == asio::error::get_addrinfo_category() ||
         category == asio::error::get_misc_category();
}

}  // namespace

bool is_websocket_end_of_stream(const boost::system::error_code& error) {
  // Each layer reports the same event with its own code: Asio for a plain socket, Beast's HTTP
  // parser while the upgrade response is read, and OpenSSL when the peer leaves without a TLS
  // shutdown.
  return error == asio::error::eof || error == beast::http::error::end_of_stream ||
         error == asio::ssl::error::stream_truncated;
}

std::string describe_websocket_error(const boost::system::error_code& error) {
  if (error == asio::error::connection_reset) return "Connection reset by the server";
  if (error == asio::error::connection_aborted) return "Connection aborted";
  if (error == asio::error::broken_pipe) return "Connection lost (broken pipe)";
  // Must stay above the is_io_error check, which would also match asio's eof and word it as a
  // network error.
  if (is_websocket_end_of_stream(error)) return "Connection closed by the server without a close frame";
  if (error == beast::websocket::error::message_too_big || error == beast::websocket::error::buffer_overflow ||
      error == beast::http::error::header_limit || error == beast::http::error::body_limit ||
      error == beast::http::error::buffer_overflow) {
    return "Message too large: " + error.message();
  }
  // Compares with a Beast condition, not one code, so the whole group of framing violations
  // matches here.
  if (error == beast::websocket::condition::protocol_violation) return "WebSocket protocol error: " + error.message();
  if (is_io_error(error)) return "Network error: " + error.message();
  return error.message();
}

}  // namespace corvanite
