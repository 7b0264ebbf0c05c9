/*
 * Runs an open subscription until something ends it. A reader coroutine and a ticker fill two
 * queues that share one waker with the command queue, and a loop handles one ready item at a time.
 * Server messages become entries in the batch, ticks flush it, and a command or the end of the
 * command queue unsubscribes. The handlers report an optional end, and the first one set stops the
 * loop. The batch is then closed with that end's kind and summary, and the socket is closed last.
 */
#include "core/protocols/graphql/subscription/subscription_session.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/jsonpath/value_text.h"
#include "core/protocols/graphql/subscription/subscription_wire.h"
#include "core/protocols/live/live_helpers.h"
#include "core/protocols/live/entry_batch.h"
#include "core/protocols/live/live_task.h"
#include "core/protocols/live/websocket_errors.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

//! How long the close after a server `error` or `complete` may take.
constexpr auto kServerEndCloseWait = std::chrono::milliseconds(1000);
//! How long the close after unsubscribing may take.
constexpr auto kUnsubscribeCloseWait = std::chrono::milliseconds(2000);

// How the session ended: both members go to close_live_batch once the loop has stopped.
struct SubscriptionSessionEnd {
  LiveCloseKind kind = LiveCloseKind::Reset;
  std::string summary;
};

//! Hands every message of the connection to the session until the connection ends or the
//! session has gone.
asio::awaitable<void> read_messages(std::shared_ptr<WsStream> connection, LiveSender<SubscriptionIncoming> out) {
  SubscriptionReader reader(connection);
  for (;;) {
    SubscriptionIncoming incoming = co_await reader.next();
    // Text and binary messages leave the connection usable; Close, Ended and Failed are final, so
    // no read follows them.
    const bool last =
        incoming.kind != SubscriptionIncoming::Kind::Text && incoming.kind != SubscriptionIncoming::Kind::Other;
    // The send comes before the test of `last`, so the item that tells how the connection ended
    // still reaches the session.
    if (!out.send(std::move(incoming)) || last) co_return;
  }
}

asio::awaitable<bool> close_connection(WsStream& connection, websocket::close_reason reason) {
  // as_tuple delivers a failed close as a value instead of an exception, so it becomes a plain
  // false.
  auto [ec] = co_await connection.async_close(reason, asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

//! Closes the connection, waiting at most `limit`; how the close went does not matter.
asio::awaitable<void> close_within(WsStream& connection, websocket::close_reason reason,
                                   std::chrono::milliseconds limit) {
  (void)co_await run_with_timeout(close_connection(connection, std::move(reason)), limit);
}

std::string events_text(std::uint32_t event_count) { return std::to_string(event_count) + " event(s)"; }

//! The state of one running subscription.
class Subscription {
 public:
  // Moves the batch and the label out of `open`, which must not be used for them afterwards. The
  // connection is kept as a plain reference, so someone else has to own it for as long as this
  // object lives.
  explicit Subscription(OpenSubscription& open)
      : connection_(*open.connection), batch_(std::move(open.batch)), label_(std::move(open.label)),
        dialect_(open.dialect) {}

  LiveBatch& batch() { return batch_; }

  //! A text message of the server; an end when it ends the session.
  asio::awaitable<std::optional<SubscriptionSessionEnd>> on_text(const std::string& text) {
    auto message = parse_server_message(text);
    if (!message) {
      // Text that is not JSON is recorded as received and the session goes on.
      push_live_entry(batch_, LiveDirection::Info, live_packet_with_note(live_packet_new("error"), "Not a JSON message"),
                      text);
      co_return std::nullopt;
    }
    // A missing or non-string `type` becomes the empty string and falls through to the last
    // branch: `{"type":5}` is noted as "Unknown message type ''".
    const std::string type = message->type.value_or("");
    if (type == "ka") {
      push_live_entry(batch_, LiveDirection::Received, control(live_packet_with_note(live_packet_new("ka"), "Keep-alive")),
                      {});
    } else if (type == "next" || type == "data") {
      // Counted before the tag is built, so the first event is "#1". Both dialects' results share
      // the kind "next"; the third legacy `data` message gets the tags "#3" and "data".
      ++event_count_;
      LivePacket packet = named("next");
      packet = live_packet_with_tag(std::move(packet), "#" + std::to_string(event_count_));
      if (type == "data") packet = live_packet_with_tag(std::move(packet), "data");
      // Only an object payload is searched, and a null `errors` counts as none. With
      // `"errors":[{"message":"denied"}]` the entry gets the tag "errors" and the note "denied".
      const reader::Value* errors = message->payload.is_object() ? message->payload.find("errors") : nullptr;
      if (errors != nullptr && !errors->is_null()) {
        packet = live_packet_with_tag(std::move(packet), "errors");
        packet.note = describe_graphql_errors(*errors);
      }
      push_live_entry(batch_, LiveDirection::Received, std::move(packet), jsonpath::compact_json(message->payload));
    } else if (type == "ping") {
      push_live_entry(batch_, LiveDirection::Received, control(live_packet_new("ping")), {});
      const reader::Value pong = json_type_message("pong");
      auto sent = co_await send_json_message(connection_, pong);
      // The pong is recorded only if it went out; a failed send does not end the session here.
      if (sent) {
        push_live_entry(batch_, LiveDirection::Sent,
                        control(live_packet_with_note(live_packet_new("pong"), "Answered automatically")), {});
      }
    } else if (type == "pong") {
      push_live_entry(batch_, LiveDirection::Received, control(live_packet_new("pong")), {});
    } else if (type == "error") {
      // Used twice: as the note of the entry and in the summary of the end.
      const std::string error = describe_graphql_errors(message->payload);
      push_live_entry(batch_, LiveDirection::Received, live_packet_with_note(named("error"), error),
                      jsonpath::compact_json(message->payload));
      // A default close_reason sends a close frame without a code, whereas `complete` below closes
      // with the normal code.
      co_await close_within(connection_, websocket::close_reason(), kServerEndCloseWait);
      co_return SubscriptionSessionEnd{LiveCloseKind::ServerClosed, "The subscription failed: " + error};
    } else if (type == "complete") {
      push_live_entry(batch_, LiveDirection::Received, named("complete"), {});
      co_await close_within(connection_, websocket::close_reason(websocket::close_code::normal), kServerEndCloseWait);
      co_return SubscriptionSessionEnd{LiveCloseKind::ServerClosed,
                           "The server completed the subscription after " + events_text(event_count_)};
    } else if (type == "connection_error") {
      co_return SubscriptionSessionEnd{LiveCloseKind::ServerClosed, "Connection error: " + describe_graphql_errors(message->payload)};
    } else {
      // The raw text is kept with the entry, so a message of an unknown type can still be read in
      // full.
      push_live_entry(batch_, LiveDirection::Info,
                      live_packet_with_note(live_packet_new("unknown"), "Unknown message type '" + type + "'"), text);
    }
    co_return std::nullopt;
  }

  //! What the connection yielded besides a text message; an end when it ends the session.
  std::optional<SubscriptionSessionEnd> on_end(const SubscriptionIncoming& incoming) const {
    // The session routes Text to on_text, so of the last two cases only Other arrives here; it
    // yields no end, which means that binary messages are passed over.
    switch (incoming.kind) {
      case SubscriptionIncoming::Kind::Close:
        // Code 4403 with the reason "no" reads "The server closed the connection (4403 forbidden:
        // no)".
        return SubscriptionSessionEnd{LiveCloseKind::ServerClosed,
                          "The server closed the connection (" + describe_graphql_close(incoming.close) + ")"};
      case SubscriptionIncoming::Kind::Ended:
        return SubscriptionSessionEnd{LiveCloseKind::Reset, "The connection closed without a close frame"};
      case SubscriptionIncoming::Kind::Failed:
        return SubscriptionSessionEnd{LiveCloseKind::Reset, describe_websocket_error(incoming.error)};
      case SubscriptionIncoming::Kind::Text:
      case SubscriptionIncoming::Kind::Other:
        break;
    }
    return std::nullopt;
  }

  //! Tells the server that the subscription ends (failed sends do not matter) and closes.
  asio::awaitable<SubscriptionSessionEnd> unsubscribe(bool stopped_by_user) {
    // The legacy protocol ends the operation with `stop` and then the connection with
    // `connection_terminate`; the newer one needs just `complete`. All of them must go out before
    // the close frame, since no message may follow it.
    const bool legacy = dialect_ == SubscriptionDialect::GraphqlWs;
    const std::string type = legacy ? "stop" : "complete";
    const reader::Value stop = subscription_message(type);
    (void)co_await send_json_message(connection_, stop);
    // Recorded whether or not the send worked.
    push_live_entry(batch_, LiveDirection::Sent, control(named(type)), {});
    if (legacy) {
      const reader::Value terminate = json_type_message("connection_terminate");
      (void)co_await send_json_message(connection_, terminate);
    }
    co_await close_within(connection_, websocket::close_reason(websocket::close_code::normal), kUnsubscribeCloseWait);
    co_return unsubscribed(stopped_by_user);
  }

  // Kept apart from unsubscribe() because a cancelled session needs the same end without sending
  // anything. After two events a user's stop reads "Unsubscribed by you after 2 event(s)".
  SubscriptionSessionEnd unsubscribed(bool stopped_by_user) const {
    return SubscriptionSessionEnd{LiveCloseKind::ClientClosed, std::string(stopped_by_user ? "Unsubscribed by you after "
                                                                                : "Unsubscribed (tab closed) after ") +
                                                       events_text(event_count_)};
  }

 private:
  static LivePacket control(LivePacket packet) {
    packet.control = true;
    return packet;
  }
  LivePacket named(std::string_view kind) const {
    LivePacket packet = live_packet_new(kind);
    packet.name = label_;
    return packet;
  }

  WsStream& connection_;
  LiveBatch batch_;
  std::string label_;
  SubscriptionDialect dialect_;
  // Counts `next` and `data` messages only; it numbers their entries and appears in the end's
  // summary.
  std::uint32_t event_count_ = 0;
};

}  // namespace

asio::awaitable<void> graphql_subscription_session(OpenSubscription open, LiveReceiver<GraphqlStop> commands) {
  const auto executor = co_await asio::this_coro::executor;
  // This pointer keeps the connection alive for the reference held by Subscription and for the
  // final close.
  const std::shared_ptr<WsStream> connection = open.connection;
  // All three queues wake the same waker, so a single wait covers commands, server messages and
  // ticks.
  const std::shared_ptr<LiveWaker> waker = commands.shared_waker();
  auto incoming_queue = make_live_queue<SubscriptionIncoming>(waker);
  auto tick_queue = make_live_queue<LiveTick>(waker);
  LiveReceiver<SubscriptionIncoming>& incoming = incoming_queue.second;
  LiveReceiver<LiveTick>& ticks = tick_queue.second;
  LiveHelpers helpers(executor);
  helpers.spawn(read_messages(connection, std::move(incoming_queue.first)));
  helpers.spawn(run_live_ticker(std::move(tick_queue.first), kBatchFlushPeriod));

  Subscription subscription(open);
  // The ticker's first tick comes at once: the handshake's entries leave now.
  flush_if_dirty(subscription.batch());
  std::optional<SubscriptionSessionEnd> end;
  FairCursor cursor;
  while (!end) {
    // The result is the position of the ready queue in this argument list: 0 for commands, 1 for
    // incoming, 2 for ticks. Reordering the arguments means renumbering the cases below.
    auto ready = co_await first_ready(*waker, cursor, commands, incoming, ticks);
    if (!ready) {
      // The session task itself was cancelled: nothing more goes over the connection.
      end = subscription.unsubscribed(false);
      break;
    }
    switch (*ready) {
      case 0: {
        // Ready but empty means that the command queue ended without a stop, which selects the
        // "tab closed" wording.
        const bool stopped_by_user = commands.try_receive().has_value();
        end = co_await subscription.unsubscribe(stopped_by_user);
        break;
      }
      case 1: {
        auto item = incoming.try_receive();
        if (!item) {
          // The reader stopped without a last word.
          end = SubscriptionSessionEnd{LiveCloseKind::Reset, "The connection closed without a close frame"};
          break;
        }
        if (item->kind == SubscriptionIncoming::Kind::Text) {
          // The loop waits here, so no tick is handled while on_text answers a ping or closes the
          // connection.
          end = co_await subscription.on_text(item->text);
        } else {
          end = subscription.on_end(*item);
        }
        break;
      }
      // The tick carries nothing that is used; it is taken just to remove it from its queue.
      default:
        (void)ticks.try_receive();
        flush_if_dirty(subscription.batch());
        break;
    }
  }
  // Each way out of the loop has set `end`, so it can be dereferenced here.
  close_live_batch(std::move(subscription.batch()), end->kind, std::move(end->summary));
  // The connection goes now: the reader's pending read ends with it.
  boost::system::error_code ignored;
  // The overload with an error code does not throw, so a socket that is already closed does no
  // harm.
  connection->next_layer().hop().lowest_layer().close(ignored);
}

}  // namespace corvanite
