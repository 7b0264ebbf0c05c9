// What a Socket.IO session makes of each received message (entries, attachments put back,
// the ends the server causes), the reason text of a refused namespace, the argument
// rendering, and the Engine.IO URL a server URL and the tab's settings give.

#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/protocols/socketio/socketio_handshake.h"
#include "core/protocols/socketio/socketio_session.h"
#include "core/reader/json_parser.h"
#include "tests/core/protocols/live/live_event_log.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

// Feeds received WebSocket messages to handle_socketio_frame without a network and looks at what
// comes out: log entries, the end of the session, or a change in the state it holds. FrameBench
// owns the session and runs the handler's coroutine to its end for each message, so a test reads
// as a plain sequence of feeds. Attachments and acknowledgements depend on state kept between
// messages, so their tests reuse one bench, while the table tests take a fresh one per case. The
// remaining tests call the reason, argument and URL functions directly.
std::optional<reader::Value> json(std::string_view text) {
  auto value = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  // ADD_FAILURE records the failure but does not leave the function, so an empty result still has
  // to be returned below.
  if (!value) ADD_FAILURE() << value.error().message;
  return value ? std::optional<reader::Value>(std::move(*value)) : std::nullopt;
}

//! A session without a connection: the messages given never make it send.
struct FrameBench {
  // The session gets a null connection, so a message that makes the handler send something cannot
  // be tested with this bench.
  explicit FrameBench(std::uint8_t eio = 4) : session(nullptr, LiveBatch(log.sink()), "/") {
    session.engine_io_version = eio;
  }
  // Returns the end that the message caused, or nothing when the session goes on.
  std::optional<SessionEnd> feed(WsWireMessage message) {
    std::optional<SessionEnd> out;
    // The coroutine reaches its captures through this lambda object, so the lambda is a named
    // local that outlives io.run() and not a temporary inside the co_spawn call.
    auto body = [&]() -> asio::awaitable<void> { out = co_await handle_socketio_frame(session, message); };
    asio::co_spawn(io, body(), asio::detached);
    io.run();
    // Once run() has used up its work the context counts as stopped, and without a restart the
    // next feed would return before its coroutine had run.
    io.restart();
    return out;
  }
  std::optional<SessionEnd> text(std::string text) { return feed({WsFrameKind::Text, std::move(text), std::nullopt}); }
  std::optional<SessionEnd> binary(std::string bytes) {
    return feed({WsFrameKind::Binary, std::move(bytes), std::nullopt});
  }
  std::vector<LiveEntry> entries() {
    // New entries wait in the session's batch, so they have to be flushed before the log can show
    // them.
    flush_if_dirty(session.batch);
    return log.entries();
  }
  asio::io_context io;
  // Must be declared before session, which is built from log.sink(): members are initialised in
  // the order of their declaration.
  testing::LiveEventLog log;
  SocketIoSession session;
};

TEST(SocketIoFramesTest, ReceivedPacketsBecomeEntries) {
  struct Case {
    std::string frame;
    std::string kind;
    LiveDirection direction;
    std::string name;
    std::string data;
    std::vector<std::string> tags;
    std::optional<std::string> note;
  };
  // The leading 4 is the Engine.IO message type and the next digit the Socket.IO type, so
  // 431["ok"] is an acknowledgement with id 1. An event's first element becomes the name, even
  // when it is a number; a single argument is shown bare and several as an array. For a bad packet
  // the data keeps the whole frame, while the note quotes it without the Engine.IO digit: 42{bad
  // becomes 2{bad.
  const std::vector<Case> cases = {
      {"40", "connect", LiveDirection::Received, "/", "", {}, std::nullopt},
      {R"(40/chat,{"sid":"x"})", "connect", LiveDirection::Received, "/chat", "", {}, std::nullopt},
      {R"(42["news",{"x":1}])", "event", LiveDirection::Received, "news", R"({"x":1})", {}, std::nullopt},
      {R"(42/chat,7["news"])", "event", LiveDirection::Received, "news", "", {"/chat", "ack 7"},
       "The server asked for an acknowledgement (id 7)"},
      {R"(42[5,"a"])", "event", LiveDirection::Received, "5", R"("a")", {}, std::nullopt},
      {"42", "event", LiveDirection::Received, "", "", {}, std::nullopt},
      {R"(42["m",1,[2]])", "event", LiveDirection::Received, "m", "[1,[2]]", {}, std::nullopt},
      {R"(431["ok"])", "ack", LiveDirection::Received, "", R"("ok")", {"ack 1"},
       "Acknowledgement for an unknown or timed-out emit"},
      {"3probe", "pong", LiveDirection::Received, "", "probe", {}, std::nullopt},
      {"2probe", "ping", LiveDirection::Received, "", "probe", {}, std::nullopt},
      {R"(0{"sid":"x"})", "error", LiveDirection::Info, "", R"(0{"sid":"x"})", {}, "Unknown Engine.IO packet"},
      {"5", "error", LiveDirection::Info, "", "5", {}, "Unknown Engine.IO packet"},
      {"42{bad", "error", LiveDirection::Info, "", "42{bad", {}, "Invalid Socket.IO packet (payload is not JSON): 2{bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    // A fresh bench per case, so that exactly one entry can be demanded below.
    FrameBench bench(3);  // Engine.IO 3: a ping is recorded, never answered
    EXPECT_FALSE(bench.text(c.frame).has_value());
    const auto entries = bench.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, c.kind);
    EXPECT_EQ(entries[0].direction, c.direction);
    EXPECT_EQ(entries[0].name, c.name);
    EXPECT_EQ(entries[0].data, c.data);
    EXPECT_EQ(entries[0].tags, c.tags);
    EXPECT_EQ(entries[0].note, c.note);
  }
  FrameBench quiet;
  // An Engine.IO noop and an empty frame neither end the session nor leave an entry.
  EXPECT_FALSE(quiet.text("6").has_value());
  EXPECT_FALSE(quiet.text("").has_value());
  EXPECT_TRUE(quiet.entries().empty());
}

TEST(SocketIoFramesTest, TheServerEndsTheSession) {
  struct Case {
    WsWireMessage message;
    LiveCloseKind kind;
    std::string text;
    std::string entry;  //!< the entry's kind, empty for none
  };
  // Ends announced in a text packet also leave an entry, while a WebSocket close frame ends the
  // session without one. Its text depends on the code: with a code and no reason the space stays,
  // as in (1001 ), and without a code the parentheses go too.
  const std::vector<Case> cases = {
      {{WsFrameKind::Text, "1", {}}, LiveCloseKind::ServerClosed, "The server closed the Engine.IO session", "close"},
      {{WsFrameKind::Text, "41/chat,", {}}, LiveCloseKind::ServerClosed,
       "The server disconnected this client from namespace '/chat'", "disconnect"},
      {{WsFrameKind::Text, R"(44{"message":"Not authorized","data":{"code":7}})", {}}, LiveCloseKind::ServerClosed,
       R"(The server refused the namespace: Not authorized ({"code":7}))", "connect_error"},
      {{WsFrameKind::Text, "44", {}}, LiveCloseKind::ServerClosed, "The server refused the namespace: connection refused",
       "connect_error"},
      {{WsFrameKind::Close, "bye", 1000}, LiveCloseKind::ServerClosed, "The server closed the WebSocket (1000 bye)", ""},
      {{WsFrameKind::Close, "", 1001}, LiveCloseKind::ServerClosed, "The server closed the WebSocket (1001 )", ""},
      {{WsFrameKind::Close, "", std::nullopt}, LiveCloseKind::ServerClosed, "The server closed the WebSocket", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FrameBench bench;
    auto end = bench.feed(c.message);
    // Stops the case here, because end is dereferenced in the lines that follow.
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, c.kind);
    EXPECT_EQ(end->message, c.text);
    const auto entries = bench.entries();
    if (c.entry.empty()) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].kind, c.entry);
    }
  }
}

TEST(SocketIoFramesTest, AttachmentsGoBackIntoTheirPacket) {
  // Both protocol versions must give the same entry although they frame binary data differently.
  for (std::uint8_t eio : {4, 3}) {
    SCOPED_TRACE(eio);
    FrameBench bench(eio);
    EXPECT_FALSE(bench.text(R"(451-["file",{"_placeholder":true,"num":0}])").has_value());
    // The event is held back until its one announced attachment has arrived.
    EXPECT_TRUE(bench.entries().empty());
    // Engine.IO 3 puts the message type byte 4 before the data and version 4 sends the data bare.
    // Either way three bytes remain, 01 02 03, which are AQID in base64.
    EXPECT_FALSE(bench.binary(eio == 3 ? std::string("\x04\x01\x02\x03", 4) : std::string("\x01\x02\x03", 3)).has_value());
    const auto entries = bench.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "event");
    EXPECT_EQ(entries[0].name, "file");
    EXPECT_EQ(entries[0].tags, std::vector<std::string>{"1 binary"});
    EXPECT_EQ(entries[0].data, R"({"$binary":"AQID","size":3})");
    // The held packet must be released once it is complete, or the next binary frame would be
    // taken as part of it.
    EXPECT_FALSE(bench.session.pending_binary.has_value());
  }
  // With no packet waiting, a binary frame is still recorded, with its bytes as hex and a note,
  // and the session goes on.
  FrameBench stray;
  EXPECT_FALSE(stray.binary("\xff\x01").has_value());
  const auto entries = stray.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "binary");
  EXPECT_EQ(entries[0].note, "Binary frame outside a binary event");
  EXPECT_EQ(entries[0].hex, "ff 01");
}

// A packet that announces a million attachments and a server that streams frames of
// 1 MiB: the packet is dropped once its attachments pass 64 MiB, and what it held goes.
TEST(SocketIoFramesTest, AttachmentsArePassedTheCapDropThePacket) {
  FrameBench bench;
  EXPECT_FALSE(bench.text(R"(451000000-["big",{"_placeholder":true,"num":0}])").has_value());
  const std::string mib(1024 * 1024, '\x07');
  int frames = 0;
  // The bound of 100 lets the test end with a failure, not a hang, should the packet never be
  // dropped.
  while (bench.session.pending_binary && frames < 100) {
    EXPECT_FALSE(bench.binary(mib).has_value());
    ++frames;
  }
  // 64 frames of 1 MiB fill the 64 MiB exactly and are still accepted; the 65th goes past it and
  // causes the drop, which is why the note speaks of 64 attachments.
  EXPECT_EQ(frames, 65);
  EXPECT_FALSE(bench.session.pending_binary.has_value());
  auto entries = bench.entries();
  // One entry for the whole packet: frames that are being collected leave none of their own.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "error");
  EXPECT_EQ(entries[0].direction, LiveDirection::Info);
  EXPECT_EQ(entries[0].note,
            "A binary packet announcing 1000000 attachments passed the 64 MiB limit for its attachments after 64 of "
            "them; it was dropped");
  // Empty frames count too.
  EXPECT_FALSE(bench.text(R"(451000000-["big"])").has_value());
  // The bound lies above the announced million, so if the loop runs out while the packet is still
  // held, empty frames were not being counted.
  for (int i = 0; i < 1'100'000 && bench.session.pending_binary; ++i) (void)bench.binary("");
  EXPECT_FALSE(bench.session.pending_binary.has_value());
}

TEST(SocketIoFramesTest, AcknowledgementsMatchTheirEmit) {
  FrameBench bench;
  const auto now = std::chrono::steady_clock::now();
  // Pending acknowledgements are keyed by id. The name stored here is the one the entry must show,
  // and the five seconds keep the emit from having expired when its answer is fed in.
  bench.session.pending_acks[1] = PendingAck{"chat", now, now + std::chrono::seconds(5)};
  EXPECT_FALSE(bench.text(R"(431["ok"])").has_value());
  // The first answer used up id 1, so a second one with the same id is treated as unknown and gets
  // no name.
  EXPECT_FALSE(bench.text("431[]").has_value());
  const auto entries = bench.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "chat");
  EXPECT_EQ(entries[0].tags, std::vector<std::string>{"ack 1"});
  EXPECT_TRUE(entries[0].note->starts_with("Acknowledged after ")) << *entries[0].note;
  EXPECT_TRUE(entries[0].note->ends_with(" ms"));
  // The elapsed time varies from run to run, so the test pins the wording and the decimal point
  // but not the number.
  EXPECT_NE(entries[0].note->find('.'), std::string::npos);
  EXPECT_EQ(entries[0].data, R"("ok")");
  EXPECT_EQ(entries[1].name, "");
  EXPECT_EQ(entries[1].note, "Acknowledgement for an unknown or timed-out emit");
  EXPECT_TRUE(bench.session.pending_acks.empty());
}

TEST(SocketIoFramesTest, ConnectErrorReasonsAndArguments) {
  // The message is used when there is one and "connection refused" when the object has none; data
  // follows in parentheses unless it is null. A bare string is shown without its quotes and other
  // JSON as compact text.
  const std::vector<std::pair<std::string, std::string>> reasons = {
      {R"({"message":"Not authorized","data":{"code":7}})", R"(Not authorized ({"code":7}))"},
      {R"({"message":"Not authorized"})", "Not authorized"},
      {R"({"message":"x","data":null})", "x"},
      {R"({"data":1})", "connection refused (1)"},
      {R"("nope")", "nope"},
      {"[1,2]", "[1,2]"},
      {"null", "null"},
  };
  for (const auto& [data, reason] : reasons) EXPECT_EQ(socketio_connect_error_reason(json(data)), reason) << data;
  // No payload at all differs from a payload of null, which is shown as the word null.
  EXPECT_EQ(socketio_connect_error_reason(std::nullopt), "connection refused");

  // No arguments give an empty text, one is shown as it is, and several are wrapped in an array.
  EXPECT_EQ(render_socketio_args({}), "");
  EXPECT_EQ(render_socketio_args({*json(R"({"a":1})")}), R"({"a":1})");
  EXPECT_EQ(render_socketio_args({*json("1"), *json(R"("b")")}), R"([1,"b"])");
}

TEST(EngineIoUrlTest, ServerUrlAndSettingsGiveTheEngineIoUrl) {
  struct Case {
    std::string url;
    std::string path;
    std::string ns;
    std::uint8_t eio;
    std::string engine_url;
    std::string engine_ns;
  };
  // The URL's path names the namespace, with trailing slashes cut, unless it begins with
  // /socket.io; then it is the Engine.IO path and the namespace stays "/". That is a plain prefix
  // match, as /socket.iox shows. The path and namespace settings get a leading slash when they
  // lack one. The URL's own EIO and transport are replaced at the end of the query, and other
  // parameters are decoded and written again, so ?debug becomes debug= and a%20b becomes a+b.
  const std::vector<Case> cases = {
      {"localhost:45123", "", "", 4, "ws://localhost:45123/socket.io/?EIO=4&transport=websocket", "/"},
      {"http://localhost:45123", "", "", 4, "ws://localhost:45123/socket.io/?EIO=4&transport=websocket", "/"},
      {"https://example.com", "", "", 4, "wss://example.com/socket.io/?EIO=4&transport=websocket", "/"},
      {"http://localhost:3000/admin?room=7&EIO=3&transport=polling", "", "", 4,
       "ws://localhost:3000/socket.io/?room=7&EIO=4&transport=websocket", "/admin"},
      {"http://localhost:3000/socket.io/", "", "", 4, "ws://localhost:3000/socket.io/?EIO=4&transport=websocket", "/"},
      {"http://localhost:3000/socket.iox", "", "", 4, "ws://localhost:3000/socket.iox/?EIO=4&transport=websocket", "/"},
      {"http://localhost:3000/chat///", "", "", 4, "ws://localhost:3000/socket.io/?EIO=4&transport=websocket", "/chat"},
      {"http://localhost:3000", "api/rt", "chat", 3, "ws://localhost:3000/api/rt?EIO=3&transport=websocket", "/chat"},
      {"http://localhost:3000/?debug", "", "", 4, "ws://localhost:3000/socket.io/?debug=&EIO=4&transport=websocket", "/"},
      {"http://localhost:3000/?q=a%20b", "", "", 4, "ws://localhost:3000/socket.io/?q=a+b&EIO=4&transport=websocket", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto target = engineio_target(c.url, c.path, c.ns, c.eio);
    ASSERT_TRUE(target.has_value()) << target.error().message;
    EXPECT_EQ(target->url, c.engine_url);
    EXPECT_EQ(target->namespace_, c.engine_ns);
  }
  // The check comes after the leading slash is added, so the message shows /a,b for a,b. In a
  // packet the comma ends the namespace, so a name containing one could not be read back.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"a,b", "Namespace '/a,b' cannot contain ',' or '?'"},
      {"/x?y", "Namespace '/x?y' cannot contain ',' or '?'"},
  };
  for (const auto& [ns, message] : refused) {
    auto target = engineio_target("http://localhost:3000", "", ns, 4);
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(target.error().message, message);
  }
  auto ftp = engineio_target("ftp://localhost", "", "", 4);
  ASSERT_FALSE(ftp.has_value());
  // The message quotes the scheme as it was given and lists the ones that are accepted.
  EXPECT_EQ(ftp.error().message, "Unsupported URL scheme 'ftp://'. Use http(s):// or ws(s)://");
}

}  // namespace
}  // namespace corvanite
