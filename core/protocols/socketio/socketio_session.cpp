/*
 * Runs one open Socket.IO connection as a single coroutine loop. Helper coroutines read the stream
 * and tick timers, each feeding its own queue, and the loop takes one ready item at a time: a
 * command, a received message, a ping, an acknowledgement check or a batch flush. Received frames
 * pass the Engine.IO layer in handle_socketio_frame and, once complete with their attachments,
 * reach handle_socketio_packet, which records them and matches acknowledgements. Both return a
 * SessionEnd when the connection is over, and the loop stops at the first one. Session state is
 * changed from this one coroutine, so it needs no lock.
 */
#include "core/protocols/socketio/socketio_session.h"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>
#include <fmt/format.h>

#include "core/jsonpath/value_text.h"
#include "core/protocols/live/live_helpers.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/live/websocket_errors.h"
#include "core/reader/json_parser.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

// One tick checks both the acknowledgement deadlines and the heartbeat, so either is noticed up to
// about 200 ms late: a deadline 550 ms after the start is acted on at the 600 ms tick.
constexpr auto kAckPeriod = std::chrono::milliseconds(200);
constexpr auto kCloseWait = std::chrono::seconds(2);

//! The arguments of a packet: the elements of array data, none without data, else the
//! data itself.
std::vector<reader::Value> packet_args(const std::optional<reader::Value>& data) {
  if (!data) return {};
  if (data->is_array()) return data->items;
  return {*data};
}

LivePacket packet_entry(std::string_view kind, std::string name, bool control) {
  LivePacket packet = live_packet_new(kind);
  packet.name = std::move(name);
  packet.control = control;
  return packet;
}

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

//! The data with its placeholders replaced by the attachments.
std::optional<reader::Value> with_attachments(const std::optional<reader::Value>& data,
                                              const std::vector<std::string>& attachments) {
  if (!data) return data;
  // The placeholders are filled in a JSON tree, so the data is converted there and back; the
  // ordered tree keeps the keys of objects in the order received. If the way back fails, the
  // unfilled data is returned, so the packet is still recorded.
  nlohmann::ordered_json tree = reader::value_to_json(*data);
  fill_socketio_placeholders(tree, attachments);
  auto filled = reader::value_from_json(tree);
  if (!filled) return data;  // the data came from a parse with the same depth limit
  return std::move(*filled);
}

//! The closing handshake, reported through `done` when it ends.
asio::awaitable<void> close_stream(std::shared_ptr<WsStream> stream, LiveSender<LiveTick> done) {
  (void)co_await stream->async_close(websocket::close_reason(websocket::close_code::normal),
                                     asio::as_tuple(asio::use_awaitable));
  (void)done.send(LiveTick{});
}

}  // namespace

asio::awaitable<boost::system::error_code> write_socketio_text(WsStream& stream, std::string text) {
  stream.text(true);
  // The buffer only points at `text`, which is taken by value so that it lives in the coroutine
  // frame until the write ends. as_tuple hands back the error code instead of throwing. Beast
  // allows one write at a time on a stream, so a caller must await this one before starting
  // another.
  auto [ec, n] = co_await stream.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  co_return ec;
}

asio::awaitable<Status> send_socketio_text(WsStream& stream, std::string text) {
  if (const auto ec = co_await write_socketio_text(stream, std::move(text))) {
    co_return make_error(CoreErrorKind::NetworkError, "Send failed: " + describe_websocket_error(ec));
  }
  co_return Status{};
}

std::string render_socketio_args(const std::vector<reader::Value>& args) {
  if (args.empty()) return {};
  // A single argument is shown without a surrounding array, so one argument [1,2] and the two
  // arguments 1 and 2 give the same text, [1,2].
  if (args.size() == 1) return jsonpath::compact_json(args.front());
  return jsonpath::compact_json(reader::Value::array(args));
}

std::string socketio_connect_error_reason(const std::optional<reader::Value>& data) {
  if (!data) return "connection refused";
  if (data->is_string()) return data->text;
  // Object data gives its message followed by any extra data: {"message":"no","data":{"code":1}}
  // becomes no ({"code":1}). A missing or non-string message falls back to the general text, and
  // null extra data is left out.
  if (data->is_object()) {
    const reader::Value* message = data->find("message");
    std::string text = message != nullptr && message->is_string() ? message->text : "connection refused";
    const reader::Value* extra = data->find("data");
    if (extra != nullptr && !extra->is_null()) text += " (" + jsonpath::compact_json(*extra) + ")";
    return text;
  }
  return jsonpath::compact_json(*data);
}

std::optional<SessionEnd> handle_socketio_packet(SocketIoSession& session, const SocketIoPacket& packet) {
  auto& batch = session.batch;
  // The root namespace "/" gets no tag, so only entries of other namespaces carry one.
  const std::optional<std::string> ns_tag =
      packet.namespace_ != "/" ? std::optional<std::string>(packet.namespace_) : std::nullopt;
  switch (packet.packet_type) {
    case SocketIoPacketType::Connect:
      push_live_entry(batch, LiveDirection::Received, packet_entry("connect", packet.namespace_, true), "");
      return std::nullopt;
    case SocketIoPacketType::Disconnect:
      push_live_entry(batch, LiveDirection::Received, packet_entry("disconnect", packet.namespace_, true), "");
      return SessionEnd{LiveCloseKind::ServerClosed,
                        fmt::format("The server disconnected this client from namespace '{}'", packet.namespace_)};
    case SocketIoPacketType::Event:
    case SocketIoPacketType::BinaryEvent: {
      std::vector<reader::Value> args = packet_args(packet.data);
      std::string name;
      // The first element of an event's data is its name: ["news",1,2] is recorded as "news" with
      // the payload [1,2]. A first element that isn't a string is shown as JSON, and data without
      // elements leaves the name empty.
      if (!args.empty()) name = args.front().is_string() ? args.front().text : jsonpath::compact_json(args.front());
      LivePacket entry = packet_entry("event", std::move(name), false);
      if (ns_tag) entry.tags.push_back(*ns_tag);
      if (packet.attachments > 0) entry.tags.push_back(fmt::format("{} binary", packet.attachments));
      if (packet.ack_id) {
        entry.tags.push_back(fmt::format("ack {}", *packet.ack_id));
        entry.note = fmt::format("The server asked for an acknowledgement (id {})", *packet.ack_id);
      }
      // The name has been taken above, so it is removed before the rest is rendered. The check is
      // needed because erasing from an empty vector is undefined.
      if (!args.empty()) args.erase(args.begin());
      push_live_entry(batch, LiveDirection::Received, std::move(entry), render_socketio_args(args));
      return std::nullopt;
    }
    case SocketIoPacketType::Ack:
    case SocketIoPacketType::BinaryAck: {
      // Emits get their ids from ++last_ack_id, which starts at 1, so an acknowledgement without
      // an id is read as 0 and matches no emit.
      const std::uint64_t id = packet.ack_id.value_or(0);
      LivePacket entry = packet_entry("ack", "", false);
      entry.tags.push_back(fmt::format("ack {}", id));
      if (ns_tag) entry.tags.push_back(*ns_tag);
      // The event name and send time come from the stored emit, since an acknowledgement carries
      // only the id. They are read before the erase, which invalidates the iterator. Erasing also
      // means that a second acknowledgement with the same id takes the other branch, as does one
      // that arrives after the timeout check removed the emit.
      if (auto pending = session.pending_acks.find(id); pending != session.pending_acks.end()) {
        entry.name = pending->second.event;
        entry.note = "Acknowledged after " +
                     one_decimal(elapsed_ms_between(pending->second.sent_at, Clock::now())) + " ms";
        session.pending_acks.erase(pending);
      } else {
        entry.note = "Acknowledgement for an unknown or timed-out emit";
      }
      push_live_entry(batch, LiveDirection::Received, std::move(entry), render_socketio_args(packet_args(packet.data)));
      return std::nullopt;
    }
    case SocketIoPacketType::ConnectError: {
      std::string reason = socketio_connect_error_reason(packet.data);
      push_live_entry(batch, LiveDirection::Received,
                      live_packet_with_note(packet_entry("connect_error", packet.namespace_, false), reason), "");
      return SessionEnd{LiveCloseKind::ServerClosed, "The server refused the namespace: " + reason};
    }
  }
  return std::nullopt;
}

asio::awaitable<std::optional<SessionEnd>> handle_socketio_frame(SocketIoSession& session,
                                                                 const WsWireMessage& message) {
  // A frame of any kind counts as a sign of life, not just a ping or pong, so steady events alone
  // keep the heartbeat check in the session loop from firing.
  session.last_frame_at = Clock::now();
  auto& batch = session.batch;
  switch (message.kind) {
    case WsFrameKind::Text: {
      const std::string& text = message.payload;
      // An empty frame has no Engine.IO type digit. It must be dropped before the next step,
      // because substr(1) on an empty view throws.
      if (text.empty()) co_return std::nullopt;
      // The first character is the Engine.IO type and the rest is its payload: 42["news",1] is
      // type 4, a message, and 2["news",1] goes to the Socket.IO decoder.
      const std::string_view rest = std::string_view(text).substr(1);
      switch (text[0]) {
        case '1':
          push_live_entry(batch, LiveDirection::Received, packet_entry("close", "", true), "");
          co_return SessionEnd{LiveCloseKind::ServerClosed, "The server closed the Engine.IO session"};
        case '2':
          push_live_entry(batch, LiveDirection::Received, packet_entry("ping", "", true), rest);
          // Under Engine.IO 4 the server pings and expects its payload back, so "2abc" is answered
          // with "3abc". Under version 3 the pings come from this side, on the loop's ping timer.
          // The pong is recorded only after its write succeeded; a failed write ends the session.
          if (session.engine_io_version == 4) {
            if (co_await write_socketio_text(*session.stream, "3" + std::string(rest))) {
              co_return SessionEnd{LiveCloseKind::Reset, "Could not answer the server's ping"};
            }
            push_live_entry(batch, LiveDirection::Sent,
                            live_packet_with_note(packet_entry("pong", "", true), "Answered automatically"), "");
          }
          co_return std::nullopt;
        case '3':
          push_live_entry(batch, LiveDirection::Received, packet_entry("pong", "", true), rest);
          co_return std::nullopt;
        case '4': {
          auto packet = decode_socketio_packet(rest);
          // A packet that can't be decoded is recorded with the whole frame text, and the session
          // goes on.
          if (!packet) {
            push_live_entry(batch, LiveDirection::Info, live_packet_with_note(live_packet_new("error"), packet.error().message),
                            text);
            co_return std::nullopt;
          }
          // The packet is parked with its announced attachment count and isn't recorded yet. The
          // binary frames that follow complete it in the Binary case below.
          if (packet->attachments > 0) {
            // A newer binary packet replaces an unfinished one.
            session.pending_binary = PendingBinaryPacket{std::move(*packet), {}, 0};
            co_return std::nullopt;
          }
          co_return handle_socketio_packet(session, *packet);
        }
        case '6':
          co_return std::nullopt;
        // An open packet ('0') also lands here, as the handshake is already over when frames reach
        // this function.
        default:
          push_live_entry(batch, LiveDirection::Info,
                          live_packet_with_note(live_packet_new("error"), "Unknown Engine.IO packet"), text);
          co_return std::nullopt;
      }
    }
    case WsFrameKind::Binary: {
      std::string_view bytes = message.payload;
      // Engine.IO 3 puts the message type as a raw byte 4 before binary data, so the bytes 04 01
      // 02 carry the attachment 01 02. Version 4 sends the data bare, where a leading 4 belongs to
      // the content.
      if (session.engine_io_version == 3 && !bytes.empty() && bytes.front() == '\x04') bytes.remove_prefix(1);
      if (!session.pending_binary) {
        push_live_entry(batch, LiveDirection::Received,
                        live_packet_with_note(live_packet_new("binary"), "Binary frame outside a binary event"), bytes);
        co_return std::nullopt;
      }
      PendingBinaryPacket& pending = *session.pending_binary;
      // The size is counted before the bytes are stored, so the limit also covers the attachment
      // that would pass it. An empty frame counts as 64 bytes: 1,048,576 of them reach exactly 64
      // MiB and are accepted, and one more drops the packet.
      pending.counted_bytes += std::max<std::uint64_t>(bytes.size(), kSocketIoAttachmentOverhead);
      if (pending.counted_bytes > kSocketIoMaxAttachmentBytes) {
        // The note is built before the reset because `pending` refers into the value being
        // destroyed. Attachments of the dropped packet that still arrive find nothing pending and
        // are recorded as binary frames outside an event.
        const std::string note = fmt::format(
            "A binary packet announcing {} attachments passed the 64 MiB limit for its attachments after {} of them; "
            "it was dropped",
            pending.packet.attachments, pending.attachments.size());
        session.pending_binary.reset();
        push_live_entry(batch, LiveDirection::Info, live_packet_with_note(live_packet_new("error"), note), "");
        co_return std::nullopt;
      }
      pending.attachments.emplace_back(bytes);
      if (pending.attachments.size() < pending.packet.attachments) co_return std::nullopt;
      // The finished packet is moved out and the slot emptied before it is handled, so the next
      // binary packet starts fresh. `pending` must not be used after the reset.
      PendingBinaryPacket complete = std::move(*session.pending_binary);
      session.pending_binary.reset();
      complete.packet.data = with_attachments(complete.packet.data, complete.attachments);
      co_return handle_socketio_packet(session, complete.packet);
    }
    case WsFrameKind::Close: {
      std::string text = "The server closed the WebSocket";
      // With code 1001 and the reason "going away" the text ends in (1001 going away); for a close
      // frame the payload is the reason.
      if (message.close_code) text += fmt::format(" ({} {})", *message.close_code, message.payload);
      co_return SessionEnd{LiveCloseKind::ServerClosed, std::move(text)};
    }
    // These are WebSocket control frames, not the Engine.IO pings carried in text frames.
    // Refreshing last_frame_at above is all they need here.
    case WsFrameKind::Ping:
    case WsFrameKind::Pong:
      co_return std::nullopt;
  }
  co_return std::nullopt;
}

asio::awaitable<void> socketio_session(SocketIoSessionStart start, LiveReceiver<SocketIoCommand> commands) {
  const auto executor = co_await asio::this_coro::executor;
  // The queues made below share the command queue's waker, so the single wait in the loop notices
  // an item in any of them.
  std::shared_ptr<LiveWaker> waker = commands.shared_waker();
  SocketIoSession session(start.stream, std::move(start.batch), std::move(start.namespace_));
  session.engine_io_version = engine_io_version_of(start.version);
  // With an announced interval of 25 s and a timeout of 20 s, the connection may stay silent for
  // 45 s.
  session.heartbeat_window = start.ping_interval + start.ping_timeout;
  session.last_frame_at = Clock::now();
  std::shared_ptr<WsStream> stream = std::move(start.stream);
  LiveHelpers helpers(executor);

  // This moves the batch out of the session, so nothing may be recorded after it; both callers
  // have nothing left to do but return.
  auto finish = [&](SessionEnd end) {
    close_live_batch(std::move(session.batch), end.kind, std::move(end.message));
    // Every other task that holds the stream ends with its connection.
    boost::system::error_code ignored;
    stream->next_layer().hop().lowest_layer().close(ignored);
  };

  std::optional<SessionEnd> end;
  // Frames that arrived during the handshake are handled before the reader is started, so they are
  // recorded ahead of anything read later. If one of them ends the session, no helper is ever
  // spawned.
  for (const auto& early : start.early_frames) {
    end = co_await handle_socketio_frame(session, early);
    if (end) break;
  }
  start.early_frames.clear();
  if (end) {
    finish(std::move(*end));
    co_return;
  }

  auto incoming_queue = make_live_queue<WsIncoming>(waker);
  auto flush_queue = make_live_queue<LiveTick>(waker);
  auto ack_queue = make_live_queue<LiveTick>(waker);
  auto ping_queue = make_live_queue<LiveTick>(waker);
  LiveReceiver<WsIncoming>& incoming = incoming_queue.second;
  LiveReceiver<LiveTick>& flush_ticks = flush_queue.second;
  LiveReceiver<LiveTick>& ack_ticks = ack_queue.second;
  LiveReceiver<LiveTick>& ping_ticks = ping_queue.second;
  helpers.spawn(read_ws_messages(stream, std::move(incoming_queue.first), std::make_shared<bool>(false)));
  helpers.spawn(run_live_ticker(std::move(flush_queue.first), kBatchFlushPeriod));
  helpers.spawn(run_live_ticker(std::move(ack_queue.first), kAckPeriod));
  // An announced interval of 0 means no pings from this side; the heartbeat window is
  // then the ping timeout alone.
  if (session.engine_io_version == 3 && start.ping_interval.count() > 0) {
    helpers.spawn(run_live_ticker(std::move(ping_queue.first), start.ping_interval));
  }

  // The Socket.IO disconnect goes out first, while the stream can still carry text, and the
  // WebSocket close follows. A failed write is ignored because the connection is being given up
  // either way.
  auto disconnect = [&](std::string message) -> asio::awaitable<SessionEnd> {
    SocketIoPacket packet;
    packet.packet_type = SocketIoPacketType::Disconnect;
    packet.namespace_ = session.namespace_;
    (void)co_await write_socketio_text(*stream, "4" + encode_socketio_packet(packet));
    push_live_entry(session.batch, LiveDirection::Sent, packet_entry("disconnect", session.namespace_, true), "");
    // The close frame, waited for at most 2 s; its outcome does not matter.
    auto done_queue = make_live_queue<LiveTick>(std::make_shared<LiveWaker>(executor));
    // The closing handshake and the timer send into the same queue, and the first tick ends the
    // wait. The sender is copied here and moved on the next call, so the two calls can't swap
    // places.
    helpers.spawn(close_stream(stream, done_queue.first));
    helpers.spawn(live_tick_after(std::move(done_queue.first), kCloseWait));
    (void)co_await done_queue.second.receive();
    co_return SessionEnd{LiveCloseKind::ClientClosed, std::move(message)};
  };

  FairCursor cursor;
  while (!end) {
    // The position of a queue in this call is its case number below: commands 0, incoming 1, pings
    // 2, acknowledgement checks 3 and flushes the default. A queue added in the middle shifts the
    // numbers after it.
    auto ready = co_await first_ready(*waker, cursor, commands, incoming, ping_ticks, ack_ticks, flush_ticks);
    if (!ready) {
      end = SessionEnd{LiveCloseKind::Reset, "The session was stopped"};
      break;
    }
    switch (*ready) {
      case 0: {
        auto command = commands.try_receive();
        if (!command) {
          end = co_await disconnect("Disconnected (tab closed)");
          break;
        }
        if (std::holds_alternative<SocketIoDisconnect>(*command)) {
          end = co_await disconnect("Disconnected by you");
          break;
        }
        auto& emit = std::get<SocketIoEmit>(*command);
        std::optional<std::uint64_t> ack_id;
        // Only an emit with a timeout gets an id; without one no acknowledgement is asked for or
        // tracked.
        if (emit.ack_timeout) ack_id = ++session.last_ack_id;
        SocketIoPacket packet;
        packet.packet_type = SocketIoPacketType::Event;
        packet.namespace_ = session.namespace_;
        packet.ack_id = ack_id;
        std::vector<reader::Value> data;
        data.reserve(emit.args.size() + 1);
        // The name goes first, the layout that the receiving side takes apart: event "chat" with
        // the arguments "hi" and 2 gives ["chat","hi",2].
        data.push_back(reader::Value::of_string(emit.event));
        for (const auto& arg : emit.args) data.push_back(arg);
        packet.data = reader::Value::array(std::move(data));
        if (auto sent = co_await send_socketio_text(*stream, "4" + encode_socketio_packet(packet)); !sent) {
          end = SessionEnd{LiveCloseKind::Reset, sent.error().display()};
          break;
        }
        // The time is taken after the write, so the reported wait and the deadline don't include
        // the time spent sending.
        const auto sent_at = Clock::now();
        LivePacket entry = packet_entry("event", emit.event, false);
        if (session.namespace_ != "/") entry.tags.push_back(session.namespace_);
        if (ack_id) entry.tags.push_back(fmt::format("ack {}", *ack_id));
        entry.note = std::move(emit.note);
        push_live_entry(session.batch, LiveDirection::Sent, std::move(entry), render_socketio_args(emit.args));
        // Storing this after the write can't miss a quick reply, because received frames are
        // handled by this same loop and wait until this case is done.
        if (ack_id) session.pending_acks[*ack_id] = PendingAck{emit.event, sent_at, sent_at + *emit.ack_timeout};
        break;
      }
      case 1: {
        auto item = incoming.try_receive();
        if (!item) break;
        if (item->end) {
          const auto ec = *item->end;
          // One of the two tests compares the description text, so this string must stay equal to
          // the wording that describe_websocket_error returns.
          if (ec == websocket::error::closed || describe_websocket_error(ec) ==
                                                    "Connection closed by the server without a close frame") {
            end = SessionEnd{LiveCloseKind::Reset, "The connection was closed without a Socket.IO disconnect"};
          } else {
            end = SessionEnd{LiveCloseKind::Reset, describe_websocket_error(ec)};
          }
          break;
        }
        end = co_await handle_socketio_frame(session, item->message);
        break;
      }
      case 2: {
        (void)ping_ticks.try_receive();
        if (co_await write_socketio_text(*stream, "2")) {
          end = SessionEnd{LiveCloseKind::Reset, "Could not send a ping"};
          break;
        }
        push_live_entry(session.batch, LiveDirection::Sent, packet_entry("ping", "", true), "");
        break;
      }
      case 3: {
        (void)ack_ticks.try_receive();
        const auto now = Clock::now();
        for (auto it = session.pending_acks.begin(); it != session.pending_acks.end();) {
          // A deadline equal to the present counts as passed. The loop advances by hand, since
          // erase already returns the next element.
          if (it->second.deadline > now) {
            ++it;
            continue;
          }
          // This is the timeout that was asked for, not the time that went by: a 500 ms timeout
          // noticed after 610 ms is still reported as 500 ms.
          const auto waited =
              std::chrono::duration_cast<std::chrono::milliseconds>(it->second.deadline - it->second.sent_at);
          LivePacket entry = packet_entry("ack_timeout", it->second.event, false);
          entry.tags.push_back(fmt::format("ack {}", it->first));
          entry.note = fmt::format(
              "No acknowledgement within {} ms (does the server call the ack callback for this event?)", waited.count());
          push_live_entry(session.batch, LiveDirection::Info, std::move(entry), "");
          it = session.pending_acks.erase(it);
        }
        if (now - session.last_frame_at > session.heartbeat_window) {
          end = SessionEnd{
              LiveCloseKind::Reset,
              fmt::format("No heartbeat from the server for {} s (ping interval + timeout); the connection is considered "
                          "lost",
                          std::chrono::duration_cast<std::chrono::seconds>(session.heartbeat_window).count())};
        }
        break;
      }
      default:
        (void)flush_ticks.try_receive();
        flush_if_dirty(session.batch);
        break;
    }
  }
  // Each way out of the loop has set `end`, so it can be dereferenced here.
  finish(std::move(*end));
}

}  // namespace corvanite
