#pragma once
// A request tab's WebSocket connection: the connect that prepares the tab like every
// sender, replaces the tab's earlier connection, runs the opening handshake as an
// abortable task under the request's timeout and starts the session; the registry
// operations through which the connect, the session and the commands reach a connection;
// and the commands that act on an open connection (send, ping, disconnect, the list).
//
// The registry is the live layer's (`ProtocolContext::live->websocket`): a tab's handle is
// connecting (the connect task's abort handle) or open (the sender of the session's
// `WsCommand` queue), and connection numbers run engine-wide from 1.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/models/websocket_settings.h"
#include "core/protocols/live/live_sessions.h"
#include "core/protocols/websocket/ws_types.h"

namespace corvanite {

struct ProtocolContext;
struct PreparedMessagingConnect;
using WsSessionRegistry = LiveSessionRegistry;

//! The engine's WebSocket registry.
const WsSessionRegistry& ws_session_registry(const ProtocolContext& engine);

//! The largest message `ws_send` takes (64 MiB), whatever the tab's receive limit.
inline constexpr std::size_t kWsMaxSendBytes = 64ull * 1024 * 1024;

//! The handshake settings of a prepared connect: its URL, header rows, network settings,
//! client-certificate passphrase and cookie, moved out of `prepared`.
WsConnectSettings ws_connect_settings(PreparedMessagingConnect& prepared);

//! Opens the tab's connection (session id = tab id) and answers with the handshake as it
//! happened; the session's frames and its close go to `sink`.
boost::asio::awaitable<Result<WsConnectInfo>> ws_connect_core(RequestTabState tab, ProtocolContext engine, WsEventSink sink);

//! Closes the session's connection with `code` and `reason`, or stops its connect.
//! InvalidConfig for a code a client may not send or a reason over 123 bytes (checked
//! first); false when the tab has no connection or its session no longer reads.
Result<bool> disconnect_ws_session(const WsSessionRegistry& registry, const std::string& session_id,
                                   std::uint16_t code, std::string reason);

//! The session ids of every connecting and open connection, in byte order.
std::vector<std::string> ws_session_ids(const WsSessionRegistry& registry);

//! `ws_send` without any wait, for a payload that `live_payload_goes_at_once`: it runs on
//! the caller's thread. None for any other payload, which is then left as it was (with
//! `note`) for `ws_send`.
std::optional<Result<WsSendResult>> ws_send_at_once(const std::string& session_id, WsPayloadFormat format,
                                                    std::string& payload, std::optional<std::string>& note,
                                                    const ProtocolContext& engine);

//! `ws_send`: resolves `{{variables}}`, encodes by `format`, checks the 64 MiB limit, then
//! queues the message on the tab's open connection.
boost::asio::awaitable<Result<WsSendResult>> ws_send(std::string session_id, WsPayloadFormat format,
                                                     std::string payload, std::optional<std::string> note,
                                                     ProtocolContext engine);

//! `ws_ping`: queues a ping of at most 125 bytes (no templates).
Status ws_ping(std::string session_id, std::string payload, const ProtocolContext& engine);

//! `ws_disconnect`: code 1000 and no reason when absent.
Result<bool> ws_disconnect(std::string session_id, std::optional<std::uint16_t> code,
                           std::optional<std::string> reason, const ProtocolContext& engine);

//! `ws_open_sessions`.
Result<std::vector<std::string>> ws_open_sessions(const ProtocolContext& engine);

}  // namespace corvanite
