#pragma once
// A request tab's Socket.IO connection: the connect that prepares the tab like every
// sender, reads its auth payload, replaces the tab's earlier session, runs the handshake
// as an abortable task under the request's timeout and starts the session; and the
// commands that act on the open session (emit, disconnect). The session id is the tab id;
// the registry is the engine's Socket.IO one (`ProtocolContext::live->socketio`).

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/models/websocket_settings.h"
#include "core/protocols/live/live_sessions.h"
#include "core/protocols/live/live_types.h"

namespace corvanite {

struct ProtocolContext;

//! Event names a Socket.IO client may not emit.
bool is_reserved_socketio_event(std::string_view event);

//! Connects the tab's namespace and answers with the handshake as it happened; the
//! session's entries and its close go to `sink`.
boost::asio::awaitable<Result<LiveConnectInfo>> socketio_connect_core(ProtocolContext engine, RequestTabState tab,
                                                                      LiveEventSink sink);

//! `socketio_emit`: resolves `{{variables}}` in the event name and the payload, checks
//! them, and queues the event on the tab's open session.
boost::asio::awaitable<Result<LiveSendResult>> socketio_emit(std::string session_id, std::string event,
                                                             std::string payload, WsPayloadFormat format, bool spread,
                                                             std::optional<std::uint32_t> ack_timeout_ms,
                                                             std::optional<std::string> note, ProtocolContext engine);

//! `socketio_disconnect`: true when a disconnect was queued or a connect stopped; false
//! when the tab had no session or its session no longer reads.
Result<bool> socketio_disconnect(std::string session_id, const ProtocolContext& engine);

}  // namespace corvanite
