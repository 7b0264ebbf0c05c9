#pragma once
// The demo Socket.IO server: one upgraded WebSocket connection at /socket.io/, spoken as
// Engine.IO 4 (Socket.IO 3 and 4) or Engine.IO 3 (Socket.IO 2), WebSocket transport only.
// It connects namespaces (refusing "/forbidden"), answers the demo events (welcome,
// echo, chat message, binary, subscribe/unsubscribe ticks, disconnect-me, no-ack) and
// acknowledges events that ask for it.

#include <chrono>
#include <cstdint>

#include <boost/asio/awaitable.hpp>
#include "core/runtime/task_group.h"
#include "core/servers/ws_frame_limit.h"

namespace corvanite {

//! More than this many bytes waiting for a client that does not read ends its session.
inline constexpr std::uint64_t kDemoSocketIoMaxQueuedBytes = 16u << 20;

//! Serves the connection until the session ends: the client closes or goes away, sends
//! the Engine.IO close "1", misses its pongs (Engine.IO 4: more than the ping interval
//! plus `ping_timeout`, which the open packet announces), a write fails, or more than
//! kDemoSocketIoMaxQueuedBytes wait to be sent. Reports nothing; the caller drops the
//! connection afterwards. The session's reader and ping ticker run in `tasks`, the server's.
boost::asio::awaitable<void> demo_socketio_session(
    ServerWsStream& ws, std::uint8_t eio,
    std::chrono::milliseconds ping_interval, std::chrono::milliseconds ping_timeout, TaskGroup& tasks);

}  // namespace corvanite
