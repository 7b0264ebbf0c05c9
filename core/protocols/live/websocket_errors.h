#pragma once
// WebSocket failures worded for people, from the error codes of the WebSocket library
// (Beast) and of the socket underneath (Asio, OpenSSL).

#include <string>

#include <boost/system/error_code.hpp>

namespace corvanite {

//! "Connection reset by the server", "Connection closed by the server without a close
//! frame", "Message too large: …", "WebSocket protocol error: …", "Network error: …", or
//! the library's own text.
std::string describe_websocket_error(const boost::system::error_code& error);

//! Whether the error says that the byte stream ended without a closing handshake (end of
//! file, or a TLS stream cut short).
bool is_websocket_end_of_stream(const boost::system::error_code& error);

}  // namespace corvanite
