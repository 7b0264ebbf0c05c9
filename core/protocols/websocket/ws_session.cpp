#include "core/protocols/websocket/ws_session.h"

#include <limits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>

#include "core/http/hop_types.h"
#include "core/protocols/live/live_helpers.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/live/live_task.h"
#include "core/http/socket_cork.h"
#include "core/protocols/live/websocket_errors.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

constexpr auto kCloseHandshakeWait = std::chrono::seconds(3);
constexpr std::string_view kAutoPingPayload = "ping";

//! A source of `first_ready` that counts only while its gate is open.
template <class Source>
struct Gated {
  Source& source;
  const bool& open;
  bool ready() const { return open && source.ready(); }
};

struct SendOutcome {
  boost::system::error_code ec;
  bool written = false;
};

//! A send that Beast refused because the stream had already failed or closed: the
//! reader met that end first (a server that dropped the connection right after taking
//! the message, or a close frame) and its last item says how the connection ended. The
//! session never cancels its own sends; an abort of the whole session task (at the
//! engine's end) also ends its next wait.
bool ended_under_send(const boost::system::error_code& ec) { return ec == asio::error::operation_aborted; }

//! The close handshake from this side. Beast sends the frame and, when the reader has
//! not taken the server's answer, reads it itself without reporting it: the answer is
//! then handed to the session from the stream's close reason.
asio::awaitable<void> send_close(std::shared_ptr<WsStream> stream, websocket::close_reason reason,
                                 LiveSender<WsIncoming> incoming, std::shared_ptr<bool> close_seen) {
  auto [ec] = co_await stream->async_close(reason, asio::as_tuple(asio::use_awaitable));
  WsIncoming done;
  done.close_done = true;
  done.end = ec;
  if (!ec && !*close_seen) {
    *close_seen = true;
    done.has_close_reply = true;
    done.message.kind = WsFrameKind::Close;
    const websocket::close_reason& answer = stream->reason();
    done.message.payload = std::string(answer.reason.data(), answer.reason.size());
    const auto code = static_cast<std::uint16_t>(answer.code);
    if (code != static_cast<std::uint16_t>(websocket::close_code::none)) done.message.close_code = code;
  }
  (void)incoming.send(std::move(done));
}

}  // namespace

asio::awaitable<void> read_ws_messages(std::shared_ptr<WsStream> stream, LiveSender<WsIncoming> incoming,
                                       std::shared_ptr<bool> close_seen) {
  WsStream* raw = stream.get();
  stream->control_callback([raw, incoming, close_seen](websocket::frame_type kind, beast::string_view payload) {
    WsIncoming item;
    item.message.payload = std::string(payload);
    if (kind == websocket::frame_type::ping) {
      item.message.kind = WsFrameKind::Ping;
    } else if (kind == websocket::frame_type::pong) {
      item.message.kind = WsFrameKind::Pong;
    } else {
      *close_seen = true;
      item.message.kind = WsFrameKind::Close;
      const auto code = static_cast<std::uint16_t>(raw->reason().code);
      if (code != static_cast<std::uint16_t>(websocket::close_code::none)) item.message.close_code = code;
    }
    (void)incoming.send(std::move(item));
  });
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await stream->async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      WsIncoming last;
      last.end = ec;
      (void)incoming.send(std::move(last));
      break;
    }
    WsIncoming item;
    item.message.kind = stream->got_text() ? WsFrameKind::Text : WsFrameKind::Binary;
    item.message.payload = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (!incoming.send(std::move(item))) break;
  }
  // The callback holds a sender of a queue whose reader is gone; let it go with the stream.
  stream->control_callback();
}

void WsBatchTraits::count(WsStats& stats, bool sent, std::uint64_t payload_bytes) {
  if (sent) {
    ++stats.sent_frames;
    stats.sent_bytes += payload_bytes;
  } else {
    ++stats.received_frames;
    stats.received_bytes += payload_bytes;
  }
}

void WsBatchTraits::send_entries(WsEventSink& sink, std::vector<WsFrame> frames, const WsStats& stats) {
  emit_ws_message(sink, WsFramesMessage{std::move(frames), stats});
}

void emit_ws_message(const WsEventSink& sink, WsMessage message) {
  if (sink) sink(std::move(message));
}

void push_ws_frame(WsBatch& batch, bool received, WsWireMessage message, std::optional<std::string> note,
                   std::optional<std::uint64_t> rtt_us) {
  const bool textual = message.kind == WsFrameKind::Text || message.kind == WsFrameKind::Close;
  const PayloadForm form = message.kind == WsFrameKind::Text    ? PayloadForm::TextOrHex
                           : message.kind == WsFrameKind::Close ? PayloadForm::TextWithoutJson
                                                                : PayloadForm::Hex;
  const std::size_t payload_bytes = message.payload.size();
  auto [stamp, kept] = begin_entry(batch, !received, std::move(message.payload), form);
  WsFrame frame;
  frame.seq = stamp.seq;
  frame.direction = received ? WsDirection::Received : WsDirection::Sent;
  frame.kind = message.kind;
  frame.at_ms = stamp.at_ms;
  frame.elapsed_ms = stamp.elapsed_ms;
  frame.delta_ms = stamp.delta_ms;
  frame.size = clipped_size(payload_bytes);
  frame.data = std::move(kept.data);
  frame.data_truncated = kept.data_truncated;
  frame.is_json = textual && kept.is_json;
  frame.hex = std::move(kept.hex);
  frame.hex_truncated = kept.hex_truncated;
  if (message.kind == WsFrameKind::Close) frame.close_code = message.close_code.value_or(1005);
  frame.note = std::move(note);
  frame.rtt_us = rtt_us;
  batch.entries.push_back(std::move(frame));
}

WsCloseSummary ws_close_summary(const std::optional<std::pair<std::uint16_t, std::string>>& own_close,
                                const std::optional<std::pair<std::optional<std::uint16_t>, std::string>>& server_close) {
  if (own_close) {
    return {WsCloseKind::ClientClosed, own_close->first, own_close->second,
            "Disconnected by you (" + describe_close_code(own_close->first, own_close->second) + ")"};
  }
  if (server_close) {
    return {WsCloseKind::ServerClosed, server_close->first, server_close->second,
            "Server closed the connection (" + describe_close_code(server_close->first, server_close->second) + ")"};
  }
  return {WsCloseKind::Reset, std::nullopt, "", "Connection closed by the server without a close frame (reset / EOF)"};
}

asio::awaitable<void> ws_session(WsSessionStart start, LiveReceiver<WsCommand> commands) {
  const auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<WsStream> stream = std::move(start.stream);
  std::shared_ptr<LiveWaker> waker = commands.shared_waker();

  auto incoming_queue = make_live_queue<WsIncoming>(waker);
  auto flush_queue = make_live_queue<LiveTick>(waker);
  auto ping_queue = make_live_queue<LiveTick>(waker);
  auto deadline_queue = make_live_queue<LiveTick>(waker);
  LiveReceiver<WsIncoming>& incoming = incoming_queue.second;
  LiveReceiver<LiveTick>& flush_ticks = flush_queue.second;
  LiveReceiver<LiveTick>& ping_ticks = ping_queue.second;
  LiveReceiver<LiveTick>& deadline_ticks = deadline_queue.second;
  const LiveSender<LiveTick> deadline_sender = std::move(deadline_queue.first);
  const LiveSender<WsIncoming> close_reporter = incoming_queue.first;
  auto close_seen = std::make_shared<bool>(false);
  LiveHelpers helpers(executor);
  helpers.spawn(read_ws_messages(stream, std::move(incoming_queue.first), close_seen));
  helpers.spawn(run_live_ticker(std::move(flush_queue.first), kBatchFlushPeriod));
  if (start.auto_ping) helpers.spawn(run_live_ticker(std::move(ping_queue.first), *start.auto_ping));

  WsBatch batch(std::move(start.sink));
  batch.opened_at = start.opened_at;
  std::optional<Clock::time_point> last_ping_at;
  std::optional<std::pair<std::uint16_t, std::string>> own_close;
  std::optional<std::pair<std::optional<std::uint16_t>, std::string>> server_close;
  std::optional<Clock::time_point> close_deadline;
  bool open = true;  // no close deadline yet: commands and auto pings are served
  bool ping_gate = start.auto_ping.has_value();
  std::optional<WsCloseSummary> reset;  // an ending that is not the close summary
  bool closing_handshake = false;       // this side's close is still being exchanged
  bool reader_ended = false;            // the reader stopped while that exchange ran
  auto start_close = [&](websocket::close_reason reason) {
    closing_handshake = true;
    helpers.spawn(send_close(stream, std::move(reason), close_reporter, close_seen));
  };

  auto arm_deadline = [&] {
    close_deadline = Clock::now() + kCloseHandshakeWait;
    open = false;
    ping_gate = false;
    helpers.spawn(live_tick_after(deadline_sender, kCloseHandshakeWait));
  };
  // The outcome of a send, and whether every byte of a message went out (a ping's never
  // counts: Beast does not tell).
  auto send_message = [&](const WsWireMessage& message) -> asio::awaitable<SendOutcome> {
    if (message.kind == WsFrameKind::Ping) {
      auto [ec] = co_await stream->async_ping(websocket::ping_data(message.payload),
                                              asio::as_tuple(asio::use_awaitable));
      co_return SendOutcome{ec, !ec};
    }
    stream->text(message.kind == WsFrameKind::Text);
    auto [ec, n] = co_await stream->async_write(asio::buffer(message.payload), asio::as_tuple(asio::use_awaitable));
    co_return SendOutcome{ec, !ec || (!message.payload.empty() && n == message.payload.size())};
  };

  // A burst of queued messages leaves in as few segments as the socket allows.
  SocketCork cork(stream->next_layer().hop().lowest_layer());

  Gated<LiveReceiver<WsCommand>> command_source{commands, open};
  const bool always = true;
  Gated<LiveReceiver<WsIncoming>> incoming_source{incoming, always};
  Gated<LiveReceiver<LiveTick>> deadline_source{deadline_ticks, always};
  Gated<LiveReceiver<LiveTick>> ping_source{ping_ticks, ping_gate};
  Gated<LiveReceiver<LiveTick>> flush_source{flush_ticks, always};
  FairCursor cursor;
  for (bool running = true; running;) {
    auto ready = co_await first_ready(*waker, cursor, command_source, incoming_source, deadline_source, ping_source,
                                      flush_source);
    if (!ready) break;  // the session task was cancelled
    switch (*ready) {
      case 0: {
        auto command = commands.try_receive();
        if (!command) {
          // Every sender has gone: the tab's entry was dropped without a close.
          own_close.emplace(1001, "Going away");
          start_close(websocket::close_reason());
          arm_deadline();
          break;
        }
        if (auto* send = std::get_if<WsSendCommand>(&*command)) {
          if (commands.holds_items()) cork.hold(true);
          const auto [ec, written] = co_await send_message(send->message);
          if (ended_under_send(ec)) {
            // The reader has already met the connection's end and reports it; a message
            // whose bytes all went out before is recorded as sent.
            if (written) push_ws_frame(batch, false, std::move(send->message), std::move(send->note), std::nullopt);
            break;
          }
          if (ec) {
            reset = WsCloseSummary{WsCloseKind::Reset, std::nullopt, "", "Send failed: " + describe_websocket_error(ec)};
            running = false;
            break;
          }
          if (send->message.kind == WsFrameKind::Ping) last_ping_at = Clock::now();
          push_ws_frame(batch, false, std::move(send->message), std::move(send->note), std::nullopt);
        } else {
          auto& close = std::get<WsCloseCommand>(*command);
          push_ws_frame(batch, false, WsWireMessage{WsFrameKind::Close, close.reason, close.code}, std::nullopt,
                        std::nullopt);
          own_close.emplace(close.code, close.reason);
          websocket::close_reason reason(close.code);
          reason.reason = close.reason;
          start_close(std::move(reason));
          arm_deadline();
        }
        break;
      }
      case 1: {
        auto item = incoming.try_receive();
        if (!item) break;
        if (item->close_done) {
          closing_handshake = false;
          if (item->has_close_reply) {
            push_ws_frame(batch, true, std::move(item->message), "Server confirmed the close", std::nullopt);
          }
          // A failed close ends the session at once; a finished one once the reader is done.
          if (*item->end || reader_ended) running = false;
          break;
        }
        if (item->end) {
          const auto ec = *item->end;
          if (closing_handshake) {
            // The reader stops while the closing handshake takes the answer: wait for it.
            reader_ended = true;
            break;
          }
          if (ec != websocket::error::closed && !own_close && !server_close) {
            reset = WsCloseSummary{WsCloseKind::Reset, 1006, "", describe_websocket_error(ec)};
          }
          running = false;
          break;
        }
        WsWireMessage& message = item->message;
        if (message.kind == WsFrameKind::Ping) {
          push_ws_frame(batch, true, std::move(message), "Pong sent automatically", std::nullopt);
        } else if (message.kind == WsFrameKind::Pong) {
          std::optional<std::uint64_t> rtt;
          if (last_ping_at) rtt = micros_between(*last_ping_at, Clock::now());
          last_ping_at.reset();
          push_ws_frame(batch, true, std::move(message), std::nullopt, rtt);
        } else if (message.kind == WsFrameKind::Close) {
          std::string note = own_close ? "Server confirmed the close" : "Close frame answered automatically";
          if (!own_close && !server_close) {
            server_close.emplace(message.close_code, message.payload);
            if (!close_deadline) arm_deadline();
          }
          push_ws_frame(batch, true, std::move(message), std::move(note), std::nullopt);
        } else {
          push_ws_frame(batch, true, std::move(message), std::nullopt, std::nullopt);
        }
        break;
      }
      case 2:
        (void)deadline_ticks.try_receive();
        if (close_deadline && Clock::now() >= *close_deadline) running = false;
        break;
      case 3: {
        (void)ping_ticks.try_receive();
        const WsWireMessage ping{WsFrameKind::Ping, std::string(kAutoPingPayload), std::nullopt};
        const auto [ec, written] = co_await send_message(ping);
        if (ended_under_send(ec)) break;  // the reader reports the connection's end
        if (ec) {
          reset = WsCloseSummary{WsCloseKind::Reset, std::nullopt, "", "Auto ping failed: " + describe_websocket_error(ec)};
          running = false;
          break;
        }
        last_ping_at = Clock::now();
        push_ws_frame(batch, false, ping, "Auto ping", std::nullopt);
        break;
      }
      default:
        (void)flush_ticks.try_receive();
        flush_if_dirty(batch);
        break;
    }
    // The held bytes go once no further message waits (or none will be sent).
    if (cork.held() && !(running && open && commands.holds_items())) cork.hold(false);
  }

  flush_if_dirty(batch);
  const WsCloseSummary summary = reset ? std::move(*reset) : ws_close_summary(own_close, server_close);
  batch.stats.connected_ms = elapsed_ms_between(batch.opened_at, Clock::now());
  emit_ws_message(batch.channel,
                  WsClosedMessage{summary.kind, summary.code, summary.reason, summary.message, batch.stats});
  // The connection goes now: pending reads and the closing exchange end with it, and the
  // tasks that hold the stream let it go.
  boost::system::error_code ignored;
  stream->next_layer().hop().lowest_layer().close(ignored);
}

}  // namespace corvanite
