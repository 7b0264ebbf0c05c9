#pragma once
// One open Socket.IO connection's session: it keeps the Engine.IO heartbeat (answering
// the server's pings under Engine.IO 4, sending its own under Engine.IO 3), carries out
// the emits and the disconnect queued for it, tracks the emits that wait for an
// acknowledgement, puts binary attachments back into the packet that announced them,
// records every packet as a live entry, and ends with exactly one `closed` event.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "core/error.h"
#include "core/protocols/live/live_batch.h"
#include "core/protocols/live/live_queue.h"
#include "core/protocols/socketio/packet_codec.h"
#include "core/protocols/socketio/socketio_handshake.h"
#include "core/protocols/websocket/ws_session.h"

namespace corvanite {

//! A binary packet may gather at most this many bytes of attachments (64 MiB); each
//! attachment counts at least kSocketIoAttachmentOverhead bytes, so that a flood of empty
//! frames is bounded too. Beyond it the packet is dropped with an `error` entry.
inline constexpr std::uint64_t kSocketIoMaxAttachmentBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kSocketIoAttachmentOverhead = 64;

//! Emit one event: `args` follow the event name in the packet's data.
struct SocketIoEmit {
  std::string event;
  std::vector<reader::Value> args;
  std::optional<std::chrono::milliseconds> ack_timeout;  //!< present: an acknowledgement is asked for
  std::optional<std::string> note;                       //!< recorded with the entry, never sent
};
struct SocketIoDisconnect {};
using SocketIoCommand = std::variant<SocketIoEmit, SocketIoDisconnect>;

//! How a session ended.
struct SessionEnd {
  LiveCloseKind kind = LiveCloseKind::Reset;
  std::string message;
};

//! An emit waiting for its acknowledgement.
struct PendingAck {
  std::string event;
  std::chrono::steady_clock::time_point sent_at;
  std::chrono::steady_clock::time_point deadline;
};

//! A binary packet waiting for its attachments.
struct PendingBinaryPacket {
  SocketIoPacket packet;
  std::vector<std::string> attachments;
  std::uint64_t counted_bytes = 0;  //!< against kSocketIoMaxAttachmentBytes
};

//! What the session owns while it runs.
struct SocketIoSession {
  SocketIoSession(std::shared_ptr<WsStream> open_stream, LiveBatch entry_batch, std::string ns)
      : stream(std::move(open_stream)), batch(std::move(entry_batch)), namespace_(std::move(ns)) {}
  std::shared_ptr<WsStream> stream;
  LiveBatch batch;
  std::string namespace_;
  std::uint8_t engine_io_version = 4;
  std::chrono::steady_clock::duration heartbeat_window{};
  std::chrono::steady_clock::time_point last_frame_at = std::chrono::steady_clock::now();
  std::uint64_t last_ack_id = 0;
  std::map<std::uint64_t, PendingAck> pending_acks;
  std::optional<PendingBinaryPacket> pending_binary;
};

//! Writes one text frame and waits until it is written.
boost::asio::awaitable<boost::system::error_code> write_socketio_text(WsStream& stream, std::string text);

//! As write_socketio_text; failure: NetworkError "Send failed: <description>".
boost::asio::awaitable<Status> send_socketio_text(WsStream& stream, std::string text);

//! The payload text of arguments: none gives "", one its compact JSON, more the compact
//! JSON of an array of them.
std::string render_socketio_args(const std::vector<reader::Value>& args);

//! The reason text of a refused namespace, from the CONNECT_ERROR packet's data.
std::string socketio_connect_error_reason(const std::optional<reader::Value>& data);

//! Handles one received WebSocket message (a pong may be sent back under Engine.IO 4).
boost::asio::awaitable<std::optional<SessionEnd>> handle_socketio_frame(SocketIoSession& session,
                                                                        const WsWireMessage& message);

//! Records one complete packet; tells when the server ended the session with it.
std::optional<SessionEnd> handle_socketio_packet(SocketIoSession& session, const SocketIoPacket& packet);

//! Runs the session to its end. The end of its command queue (the tab's handle dropped)
//! disconnects as a Disconnect command does, with "Disconnected (tab closed)".
boost::asio::awaitable<void> socketio_session(SocketIoSessionStart start, LiveReceiver<SocketIoCommand> commands);

}  // namespace corvanite
