#pragma once
// The client side of the WebSocket opening handshake, shared by every connect that speaks
// WebSocket: the user's header rows checked and merged with the handshake's own, the
// connection opened through the shared transport (name resolution overrides, proxies,
// TLS trust) offering only HTTP/1.1, the upgrade run by Beast, and the answer checked
// more strictly than Beast does (Connection exactly "Upgrade", a picked subprotocol must
// have been offered). Every configuration error comes before any connection is opened.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/protocols/websocket/ws_stream.h"
#include "core/protocols/websocket/ws_types.h"

namespace corvanite {

class Runtime;

//! The largest message (and frame) when the settings name none: 64 MiB.
inline constexpr std::uint64_t kWsDefaultMessageLimit = 64ull * 1024 * 1024;

//! An open connection in the client role and how it was opened.
struct WsConnected {
  std::shared_ptr<WsStream> stream;  //!< shared with the session's reader while it runs
  WsConnectInfo info;
  std::chrono::steady_clock::time_point opened_at;  //!< read as the handshake's last step
};

//! Opens the connection of `settings.url` and runs the upgrade. `connection_number`
//! becomes the info's `connection_id`. Dropping the operation closes what it opened.
boost::asio::awaitable<Result<WsConnected>> websocket_client_handshake(Runtime& runtime, std::string session_id,
                                                                       WsConnectSettings settings,
                                                                       std::uint64_t connection_number);

//! "Server rejected the WebSocket upgrade with HTTP <status> <reason><hint><body>": the
//! hint for a 2xx answer, the body part from at most the first 300 body bytes, trimmed.
std::string describe_upgrade_refusal(unsigned status, std::string_view body_bytes);

}  // namespace corvanite
