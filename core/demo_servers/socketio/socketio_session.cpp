/*
 * Runs one Socket.IO client from the opening packet to the close, for Engine.IO 3 and 4. The
 * coroutine at the end owns the connection: it writes the handshake, starts the reader and, for
 * version 4, the ping ticker, then loops over three queues that share one waker. Client frames go
 * to a session object that keeps the joined namespaces and tick feeds and answers by queuing, so
 * after the handshake the loop is the only writer to the WebSocket. Leaving the loop aborts the
 * feeds and then waits for the reader.
 */
#include "core/demo_servers/socketio/socketio_session.h"

#include <algorithm>
#include <set>
#include <span>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "core/protocols/live/live_queue.h"
#include "core/demo_servers/socketio/demo_helpers.h"
#include "core/demo_servers/socketio/demo_ws_connection.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using reader::Member;
using reader::Value;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMaxPayload = 1000000;
// Compared with the whole namespace, leading slash included.
constexpr std::string_view kRefusedNamespace = "/forbidden";

//! 20 lower-case hexadecimal digits of a random version-4 UUID; the 13th is always "4".
std::string make_session_id() {
  std::string hex;
  for (const char c : uuid_v4())
    if (c != '-') hex += c;
  return hex.substr(0, 20);
}

//! An object built member by member, in the order the members are added.
struct ObjectBuilder {
  Value value = Value::object();
  // Callable on temporaries only and returns the same temporary, so a chain must be used up within
  // its own expression, as .value does. Keys are not checked for duplicates.
  ObjectBuilder&& with(std::string_view key, Value member) && {
    value.members.push_back(Member{std::string(key), std::move(member)});
    return std::move(*this);
  }
};

// The protocol state of one client. Its methods run on the session's coroutine, so the set and the
// map need no lock; feeds share only copies of the sender.
class DemoSocketIoSession {
 public:
  DemoSocketIoSession(asio::io_context& io, std::uint8_t eio, std::string sid, SessionSender sender)
      : io_(io), eio_(eio), sid_(std::move(sid)), sender_(std::move(sender)) {}

  //! Handles one frame of the client; false when it ends the session.
  bool handle_frame(const DemoWsMessage& frame) {
    // Binary and empty frames are ignored without ending the session. The empty check also
    // protects the access to the first byte below.
    if (!frame.text || frame.bytes.empty()) return true;
    const std::string_view rest = std::string_view(frame.bytes).substr(1);
    switch (frame.bytes[0]) {
      // The client's Engine.IO close packet, the one frame that ends the session.
      case '1': return false;
      // "2probe" is answered with "3probe" under version 3 and ignored under version 4, where the
      // server does the pinging.
      case '2':
        // Engine.IO 3 clients ping; the answer carries the ping's text back.
        if (eio_ == 3) queue_text("3" + std::string(rest));
        return true;
      case '3': last_pong_ = Clock::now(); return true;
      case '4':
        // A packet that does not decode is dropped without an answer, and the session goes on.
        if (auto packet = decode_socketio_packet(rest)) handle_packet(std::move(*packet));
        return true;
      default: return true;
    }
  }

  // Engine.IO 3 clients are in "/" without asking, so their events there must pass the joined
  // check with no Connect packet.
  void connect_default_namespace() { connected_.insert("/"); }
  Clock::time_point last_pong() const { return last_pong_; }
  // Restarts the timeout once the handshake is written, so a slow handshake does not count as a
  // missing pong.
  void start_heartbeat_window() { last_pong_ = Clock::now(); }

  //! Stops every tick feed; their sends fail from now on anyway.
  void end() {
    // The abort has to come first, because dropping the map only releases the handles.
    for (auto& [name, task] : feeds_) task->abort();
    drop_session_tasks(feeds_);
  }

 private:
  void queue_text(std::string text) { queue_outgoing(sender_, {SessionOutgoing::Kind::Text, std::move(text)}); }

  void send_packet(SocketIoPacketType type, std::string_view nsp, std::optional<std::uint64_t> ack_id,
                   std::optional<Value> data) {
    queue_text(demo_socketio_message(type, nsp, ack_id, std::move(data)));
  }

  void handle_packet(SocketIoPacket packet) {
    switch (packet.packet_type) {
      case SocketIoPacketType::Connect: return handle_connect(packet);
      case SocketIoPacketType::Disconnect:
        // Leaving a namespace also ends its feed, which would otherwise go on queuing ticks for
        // it. The client gets no answer.
        connected_.erase(packet.namespace_);
        stop_feed(packet.namespace_);
        return;
      case SocketIoPacketType::Event: return handle_event(packet);
      default: return;  // acknowledgements, errors and binary packets from the client
    }
  }

  void handle_connect(const SocketIoPacket& packet) {
    const std::string& nsp = packet.namespace_;
    // A refused namespace is never added to the joined set, so later events on it are ignored.
    if (nsp == kRefusedNamespace) {
      Value refusal = Value::of_string("Not authorized");
      // Version 4 clients get an object with "message" and "data", version 3 clients the bare
      // string.
      if (eio_ == 4) {
        Value reason = ObjectBuilder{}.with("reason", Value::of_string("This namespace is closed in the demo")).value;
        refusal = ObjectBuilder{}.with("message", std::move(refusal)).with("data", std::move(reason)).value;
      }
      send_packet(SocketIoPacketType::ConnectError, nsp, std::nullopt, std::move(refusal));
      return;
    }
    // Connecting twice leaves one entry in the set, but the client is answered and welcomed again.
    connected_.insert(nsp);
    std::optional<Value> answer;
    // "/chat" gives the session id followed by "-chat", and "/" gives it followed by a lone "-".
    // Version 3 gets a Connect packet without data.
    if (eio_ == 4) {
      answer = ObjectBuilder{}.with("sid", Value::of_string(sid_ + "-" + std::string(trim_leading_slashes(nsp)))).value;
    }
    send_packet(SocketIoPacketType::Connect, nsp, std::nullopt, std::move(answer));
    std::optional<Value> auth = clone_json_value(packet.data);
    // Without connect data the welcome still carries "auth", as null.
    if (!auth) auth = Value::null();
    Value welcome = ObjectBuilder{}
                        .with("message", Value::of_string("Welcome to the Corvanite demo Socket.IO server"))
                        .with("namespace", Value::of_string(nsp))
                        .with("auth", std::move(*auth))
                        .value;
    send_packet(SocketIoPacketType::Event, nsp, std::nullopt,
                Value::array({Value::of_string("welcome"), std::move(welcome)}));
  }

  void handle_event(const SocketIoPacket& packet) {
    const std::string& nsp = packet.namespace_;
    // An event on a namespace not joined gets neither a reply nor an acknowledgement.
    if (!namespace_joined(connected_, nsp)) return;
    std::string name;
    std::vector<Value> args;
    // Data that is not an array leaves the name and arguments empty. The first item is left out of
    // the arguments even when it is not a string.
    if (packet.data && packet.data->is_array()) {
      const auto& items = packet.data->items;
      if (!items.empty() && items.front().is_string()) name = items.front().text;
      args = clone_event_args(items, 1);
    }

    if (name == "echo") {
      send_packet(SocketIoPacketType::Event, nsp, std::nullopt,
                  Value::array(append_event_args({Value::of_string("echo")}, args)));
    } else if (name == "binary") {
      send_binary_event(nsp);
    } else if (name == "subscribe") {
      // Subscribing again starts a new feed at tick 1 with the new interval, and the feed it
      // replaces is aborted, so a namespace holds one feed at a time.
      auto feed = spawn_demo_tick_task(io_, nsp, demo_tick_interval_ms(args), sender_);
      if (auto replaced = replace_session_task(feeds_, nsp, std::move(feed))) replaced->abort();
    } else if (name == "unsubscribe") {
      stop_feed(nsp);
    } else if (name == "chat message") {
      // An argument of 5 yields "You said: 5"; with no argument the text ends after the colon and
      // space.
      const std::optional<Value> first = args.empty() ? std::nullopt : std::optional<Value>(args.front());
      Value reply = ObjectBuilder{}
                        .with("from", Value::of_string("demo-bot"))
                        .with("text", Value::of_string("You said: " + json_value_text(first).value_or("")))
                        .value;
      send_packet(SocketIoPacketType::Event, nsp, std::nullopt,
                  Value::array({Value::of_string("chat message"), std::move(reply)}));
    } else if (name == "disconnect-me") {
      // The namespace's tick feed, if any, keeps running.
      send_packet(SocketIoPacketType::Disconnect, nsp, std::nullopt, std::nullopt);
      connected_.erase(nsp);
    }

    // Last because it moves the arguments away and so that the acknowledgement follows the replies
    // queued above. Unknown events are acknowledged too: "foo" with argument 1 gives
    // {"ok":true,"event":"foo","received":[1]}.
    if (packet.ack_id && name != "no-ack") {
      Value ack = ObjectBuilder{}
                      .with("ok", Value::of_bool(true))
                      .with("event", Value::of_string(name))
                      .with("received", Value::array(std::move(args)))
                      .value;
      send_packet(SocketIoPacketType::Ack, nsp, packet.ack_id, Value::array({std::move(ack)}));
    }
  }

  // Queues the text packet first and its attachment second, as the protocol expects. The count of
  // 1 must match the number of binary frames queued, and placeholder number 0 stands for the first
  // of them. The packet is built here because demo_socketio_message sets no attachment count.
  void send_binary_event(const std::string& nsp) {
    SocketIoPacket packet;
    packet.packet_type = SocketIoPacketType::BinaryEvent;
    packet.attachments = 1;
    packet.namespace_ = nsp;
    Value placeholder = ObjectBuilder{}.with("_placeholder", Value::of_bool(true)).with("num", Value::of_uint(0)).value;
    Value file = ObjectBuilder{}.with("name", Value::of_string("hello.bin")).with("data", std::move(placeholder)).value;
    packet.data = Value::array({Value::of_string("binary"), std::move(file)});
    queue_text("4" + encode_socketio_packet(packet));
    // Engine.IO 3 marks a binary frame's message type with a leading byte 4.
    std::string attachment = eio_ == 3 ? std::string(1, '\x04') : std::string();
    append_demo_attachment(attachment);
    queue_outgoing(sender_, {SessionOutgoing::Kind::Binary, std::move(attachment)});
  }

  // Does nothing when the namespace has no feed.
  void stop_feed(const std::string& nsp) {
    if (auto feed = take_session_task(feeds_, nsp)) feed->abort();
  }

  asio::io_context& io_;
  const std::uint8_t eio_;
  const std::string sid_;
  SessionSender sender_;
  std::set<std::string, std::less<>> connected_;
  SessionTaskMap feeds_;
  Clock::time_point last_pong_ = Clock::now();
};

}  // namespace

asio::awaitable<void> demo_socketio_session(DemoWsStream& ws, std::uint8_t eio, std::chrono::milliseconds ping_interval,
                                            std::chrono::milliseconds ping_timeout, TaskGroup& tasks) {
  const auto ex = co_await asio::this_coro::executor;
  // The test server runs its connections on strands of the runtime's io_context.
  auto& io = static_cast<asio::io_context&>(asio::query(ex, asio::execution::context));

  const std::string sid = make_session_id();
  // The doubled braces are fmt's escapes for the literal braces of the JSON object.
  const std::string open = fmt::format(R"(0{{"sid":"{}","upgrades":[],"pingInterval":{},"pingTimeout":{},"maxPayload":{}}})",
                                       sid, ping_interval.count(), ping_timeout.count(), kMaxPayload);
  // Nothing has been spawned yet, so a failed handshake can return directly without the cleanup at
  // the end.
  if (!co_await write_demo_ws_message(ws, SessionOutgoing::Kind::Text, open)) co_return;
  if (eio == 3) {
    if (!co_await write_demo_ws_message(ws, SessionOutgoing::Kind::Text, "40")) co_return;
  }

  // All three queues wake the session through this one object, which lets a single wait cover
  // them.
  auto waker = std::make_shared<LiveWaker>(ex);
  // Past the bound the connection is closed on the session's strand: a write that waits
  // for a client that does not read then fails, and the session ends.
  auto link = std::make_shared<DemoWsLink>(DemoWsLink{&ws});
  auto bound = closing_queue_bound(ex, link, kDemoSocketIoMaxQueuedBytes);
  auto [sender, outgoing] = make_session_queue(waker, bound);
  auto [frame_sender, incoming] = make_live_queue<DemoWsMessage>(waker);
  // A queue whose senders have all gone counts as ready, so the ping sender has to stay alive even
  // when no ticker uses it.
  auto [ping_sender, pings] = make_live_queue<LiveTick>(waker);
  // Works in the opposite direction: the session wakes the reader with it.
  auto taken = std::make_shared<LiveWaker>(ex);

  DemoSocketIoSession session(io, eio, sid, sender);
  if (eio == 3) session.connect_default_namespace();
  // From here on the reader refers to the stream, so the loop below is left by break, never by
  // returning.
  tasks.spawn(ex, read_demo_ws_messages(ws, std::move(frame_sender), taken));
  // Engine.IO 4 servers ping; under Engine.IO 3 the sender is kept and never used.
  if (eio == 4) tasks.spawn(ex, run_live_ticker(std::move(ping_sender), ping_interval));
  session.start_heartbeat_window();

  FairCursor cursor;
  for (;;) {
    if (outgoing.exceeded()) break;
    // The result is the position in the argument list: 0 for outgoing, 1 for incoming, 2 for
    // pings.
    const auto ready = co_await first_ready(*waker, cursor, outgoing, incoming, pings);
    if (!ready) break;
    if (*ready == 0) {
      // Kept in a local because the write takes only a view, and the bytes must live until it
      // completes.
      const auto item = outgoing.try_receive();
      if (!item) continue;
      if (!co_await write_demo_ws_message(ws, item->kind, item->bytes)) break;
    } else if (*ready == 1) {
      const auto frame = incoming.try_receive();
      if (!frame) break;  // the stream ended or failed
      const bool go_on = session.handle_frame(*frame);
      // Woken after the frame is handled, so the client's next message is read only once the
      // replies to this one are queued.
      taken->wake();
      if (!go_on) break;
    } else {
      // Takes the tick out, or the queue would stay ready.
      pings.try_receive();
      // Checked only when a tick arrives. With an interval of 25 s and a timeout of 20 s, a client
      // silent from the start passes at 25 s and is dropped at the 50 s tick, the first beyond 45
      // s.
      if (Clock::now() - session.last_pong() > ping_interval + ping_timeout) break;
      if (!co_await write_demo_ws_message(ws, SessionOutgoing::Kind::Text, "2")) break;
    }
  }

  session.end();
  co_await end_demo_ws_connection(ws, *link, incoming, *taken);
}

}  // namespace corvanite
