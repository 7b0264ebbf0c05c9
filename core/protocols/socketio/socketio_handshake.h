#pragma once
// The opening of a Socket.IO connection over the WebSocket transport only (no long
// polling, no upgrade): the Engine.IO URL built from the server URL and the tab's path
// and namespace settings, the shared WebSocket opening handshake, the Engine.IO open
// packet, the namespace CONNECT (with the auth payload under Engine.IO 4) and the
// server's answer. What it sees on the wire goes into the session's batch, which the
// session flushes later; messages that arrive before the answer and are not part of the
// handshake are kept for the session in arrival order.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/socketio_settings.h"
#include "core/protocols/live/live_batch.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/live_types.h"
#include "core/protocols/websocket/ws_session.h"
#include "core/protocols/websocket/ws_types.h"
#include "core/reader/value.h"

namespace corvanite {

class Runtime;

//! The waits for the open packet and for the namespace answer, each.
inline constexpr std::chrono::seconds kSocketIoHandshakeWait{10};
//! Messages kept for the session while the handshake waits may not pass this many bytes
//! (64 MiB): a server that streams before answering the CONNECT cannot fill the memory.
inline constexpr std::uint64_t kSocketIoMaxEarlyBytes = 64ull * 1024 * 1024;

//! The Engine.IO URL and the namespace a server URL and the tab's settings give.
struct EngineIoTarget {
  std::string url;        //!< ws(s)://host/path/?<own query>&EIO=<3|4>&transport=websocket
  std::string namespace_; //!< "/" for the default namespace
};

//! Builds the Engine.IO URL (no network): InvalidConfig for a blank or unusable URL (the
//! texts of `parse_websocket_url`, offering http(s) and ws(s)) and for a namespace with
//! "," or "?".
Result<EngineIoTarget> engineio_target(std::string_view server_url, std::string_view path_setting,
                                       std::string_view namespace_setting, std::uint8_t engine_io_version);

//! 3 for Socket.IO v2 servers, 4 for v3 / v4.
std::uint8_t engine_io_version_of(SocketIoVersion version);

//! What the session goes on with.
struct SocketIoSessionStart {
  std::shared_ptr<WsStream> stream;
  LiveBatch batch;          //!< the handshake's entries, not sent yet
  std::string namespace_;   //!< "/" for the default namespace
  std::vector<WsWireMessage> early_frames;  //!< received during the wait, not consumed, in order
  std::chrono::milliseconds ping_interval{25000};
  std::chrono::milliseconds ping_timeout{20000};
  SocketIoVersion version = SocketIoVersion::V4;
};

//! The session half and the connect's reply (`session_id` and `connection_id` are the
//! connect's to fill).
using SocketIoConnected = LiveHandshake<SocketIoSessionStart, LiveConnectInfo>;

//! Everything the handshake takes.
struct SocketIoHandshakeInput {
  WsConnectSettings settings;  //!< `url`: the server URL, ws(s) form
  std::string path;            //!< the tab's Engine.IO path, variables resolved; may be empty
  std::string namespace_;      //!< the tab's namespace, variables resolved; may be empty
  std::optional<reader::Value> auth;
  SocketIoVersion version = SocketIoVersion::V4;
  LiveEventSink sink;
};

//! Opens the connection and connects the namespace. Dropping it closes the connection and
//! discards what it recorded.
boost::asio::awaitable<Result<SocketIoConnected>> socketio_handshake(std::shared_ptr<Runtime> runtime,
                                                                     SocketIoHandshakeInput input);

}  // namespace corvanite
