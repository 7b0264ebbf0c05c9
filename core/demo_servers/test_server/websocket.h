#pragma once
// The test server's WebSocket endpoints: the handshake check and answer, and the echo
// and ticker sessions that run on the upgraded connection.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/runtime/task_group.h"
#include "core/servers/limits/connection_limiter.h"
#include "core/demo_servers/test_server/response.h"

namespace corvanite {

//! Checks the handshake and chooses the sub-protocol. The answer carries the accepted
//! start (the connection then answers 101 and runs `debug_ws_session`) or a refusal.
DebugResponse debug_ws_upgrade(const DebugRequest& request, DebugWsEndpoint endpoint);

//! Answers the accepted handshake on `socket` and serves the session until it ends; what
//! runs beside the session runs in `tasks`, the server's. The demo sessions keep
//! `deadlines`.
boost::asio::awaitable<void> debug_ws_session(boost::asio::ip::tcp::socket socket, DebugRequest request,
                                              DebugWsStart start, TaskGroup& tasks, ProtocolDeadlines deadlines);

//! "sec-websocket-accept" for a key: base64 of SHA-1 over the key and the RFC 6455 GUID.
std::string websocket_accept_value(std::string_view key);

//! The code of "!close <code> <reason>": digits with an optional "+", at most 65535;
//! anything else gives 1000.
std::uint16_t parse_close_code(std::string_view text);

//! N of "!burst N": digits with an optional "+" (else 1000), capped at 100000.
std::uint64_t parse_burst_count(std::string_view text);

}  // namespace corvanite
