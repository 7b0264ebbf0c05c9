#pragma once
// One open WebSocket connection's session: it reads every message the server sends,
// carries out the commands queued for it (send, close), sends automatic pings, records
// every frame in a batch that leaves on a 50 ms tick, and ends with exactly one `closed`
// message. The batch and its `push_ws_frame` are the live layer's entry batch with the
// WebSocket's frames and totals.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "core/protocols/live/entry_batch.h"
#include "core/protocols/live/live_queue.h"
#include "core/protocols/websocket/ws_stream.h"
#include "core/protocols/websocket/ws_types.h"

namespace corvanite {

//! One WebSocket message as it goes over the wire. A close frame's payload is its reason,
//! and its code is none when it carries no status.
struct WsWireMessage {
  WsFrameKind kind = WsFrameKind::Text;
  std::string payload;
  std::optional<std::uint16_t> close_code;
};

//! What the reader saw (a message, a control frame, or the end of the connection), or
//! the end of this side's closing handshake.
struct WsIncoming {
  WsWireMessage message;
  std::optional<boost::system::error_code> end;  //!< set on the reader's last item
  bool close_done = false;       //!< from the closing handshake: `end` is its outcome
  bool has_close_reply = false;  //!< the server's close frame, which the handshake read
};

//! Reads messages until the connection ends and hands each, with the control frames
//! that Beast reports on the way (ping, pong, close), to the reader of `incoming`; the
//! last item carries the read error that ended it. Ends early when that reader has gone.
//! `close_seen` is set when a close frame arrived.
boost::asio::awaitable<void> read_ws_messages(std::shared_ptr<WsStream> stream, LiveSender<WsIncoming> incoming,
                                             std::shared_ptr<bool> close_seen);

//! A request queued to a running session. No command has a reply: the sender learns the
//! outcome from the session's messages.
struct WsSendCommand {
  WsWireMessage message;            //!< text, binary or ping
  std::optional<std::string> note;  //!< copied onto the recorded frame
};
struct WsCloseCommand {
  std::uint16_t code = 1000;
  std::string reason;  //!< at most 123 bytes, checked by the sender
};
using WsCommand = std::variant<WsSendCommand, WsCloseCommand>;

struct WsBatchTraits {
  using Entry = WsFrame;
  using Stats = WsStats;
  using Sink = WsEventSink;
  static void count(WsStats& stats, bool sent, std::uint64_t payload_bytes);
  static void send_entries(WsEventSink& sink, std::vector<WsFrame> frames, const WsStats& stats);
};

using WsBatch = EntryBatch<WsBatchTraits>;

//! Records one message sent or received: numbered, timed, counted and kept as the frame
//! rules say (text and close reasons as text, other payloads as hex, a status-less close
//! as 1005). Delivers the batch first when it is full. A text kept whole moves into the
//! frame: pass the message with std::move where it is not needed afterwards.
void push_ws_frame(WsBatch& batch, bool received, WsWireMessage message, std::optional<std::string> note,
                   std::optional<std::uint64_t> rtt_us);

//! Hands a message to the sink, dropping it when there is no sink.
void emit_ws_message(const WsEventSink& sink, WsMessage message);

//! What the connect hands to a new session besides its command queue.
struct WsSessionStart {
  std::shared_ptr<WsStream> stream;
  std::chrono::steady_clock::time_point opened_at;
  std::optional<std::chrono::seconds> auto_ping;  //!< none: no automatic pings
  WsEventSink sink;
};

//! The close summary: `kind`, `code`, `reason` and `message` of the `closed` message.
struct WsCloseSummary {
  WsCloseKind kind = WsCloseKind::Reset;
  std::optional<std::uint16_t> code;
  std::string reason;
  std::string message;
};

//! From the close this side started, else the one the server started, else a reset.
WsCloseSummary ws_close_summary(const std::optional<std::pair<std::uint16_t, std::string>>& own_close,
                                const std::optional<std::pair<std::optional<std::uint16_t>, std::string>>& server_close);

//! Runs the session to its end. Its command queue ending (every sender gone) is the
//! order to close with 1001 "Going away".
boost::asio::awaitable<void> ws_session(WsSessionStart start, LiveReceiver<WsCommand> commands);

}  // namespace corvanite
