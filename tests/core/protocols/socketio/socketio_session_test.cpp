// Socket.IO connections of request tabs against real peers: the npm socket.io 4.8 server
// (v3/v4 and, through allowEIO3, v2 clients), scripted Engine.IO servers
// (python3-websockets) and the built-in demo server. The handshake's details and entries,
// emits with acknowledgements, binary attachments, every way a session ends, and the
// registry during a handshake.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/protocols/live/live_sessions.h"
#include "core/protocols/socketio/socketio_connect.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/protocols/live/live_event_log.h"
#include "tests/core/protocols/websocket/ws_test_support.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::LiveEventLog;
using testing::PeerProcess;

//! A peer process on a free loopback port that records what it receives in a file.
class RecordingPeer {
 public:
  //! `kind` "node": the socket.io server; otherwise the scripted python peer in that mode.
  RecordingPeer(const std::string& kind, std::vector<std::string> extra = {}) : port_(testing::free_tcp_port()) {
    // The peer scripts are located through a compile-time path into the source tree, so the test
    // binary can run from any working directory.
    const std::string source = CORVANITE_SOURCE_DIR;
    std::vector<std::string> argv;
    fs::path cwd;
    if (kind == "node") {
      argv = {"/usr/bin/node", source + "/tests/oracles/socketio_server_peer.mjs", std::to_string(port_), record_path()};
      cwd = source + "/tests/oracles";
    } else {
      argv = {"/usr/bin/python3", source + "/tests/core/protocols/socketio/sio_peer.py", "--port", std::to_string(port_),
              "--mode", kind, "--record", record_path()};
    }
    // The extra arguments go behind the fixed ones. For the node peer they are positional and
    // follow the record path, as with "300", "300"; for the python peer they are options, such as
    // "--open-text" and its value.
    for (auto& arg : extra) argv.push_back(std::move(arg));
    // The process is built here and not in the initializer list because its arguments depend on
    // `kind`. The peer's log goes into the same temporary directory as the record.
    process_.emplace(std::move(argv), (dir_.path() / "peer.log").string(), cwd);
    // The outcome is kept instead of asserted, since gtest's fatal assertions cannot be used in a
    // constructor. A test asserts ready() before it connects.
    ready_ = PeerProcess::wait_for_tcp(port_);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }
  bool ready() const { return ready_; }
  std::string record_path() const { return (dir_.path() / "record.txt").string(); }
  // Reads the whole file again on each call, so a poll sees what the peer has added since. A file
  // that does not exist yet gives an empty string.
  std::string record() const {
    std::ifstream in(record_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  //! Waits (at most 20 s) until the record holds `line` as a whole line.
  bool wait_record(const std::string& line) const {
    // The newline put in front of the record lets its first line match too. The one behind `line`
    // keeps out longer lines with the same beginning and a last line that the peer has not
    // finished writing.
    return corvanite::testing::poll_until([&] { return ("\n" + record()).find("\n" + line + "\n") != std::string::npos; },
                        std::chrono::seconds(20), std::chrono::milliseconds(50));
  }

 private:
  // Declared before process_, and so destroyed after it: the directory with the record and the log
  // is still there while the process object is torn down.
  testing::TempDir dir_;
  std::uint16_t port_;
  std::optional<PeerProcess> process_;
  bool ready_ = false;
};

// The helpers block the test thread while the coroutines run on the engine's runtime, so a test
// reads as a plain sequence of steps. What the session reports in the meantime is collected in a
// LiveEventLog.
class SocketIoSessionTest : public testing::EngineFixture {
 protected:
  // The id given here is also the session's id: emits, disconnects and registry lookups in these
  // tests use the same string.
  static RequestTabState tab(std::string id, std::string url) {
    RequestTabState t;
    t.id = std::move(id);
    t.url = std::move(url);
    t.protocol = RequestProtocol::Socketio;
    return t;
  }
  // The session goes on writing to `log` through the sink after this returns. The log must
  // therefore outlive the session, which is why tests end a session and wait for its close before
  // the log leaves scope.
  Result<LiveConnectInfo> connect(RequestTabState t, LiveEventLog& log) {
    return testing::run_on(*engine.runtime, socketio_connect_core(engine, std::move(t), log.sink()));
  }
  // Without `ack_ms` no acknowledgement is asked for and the packet has no ack id: `2["chat",1]`
  // on the wire, against `21["chat",1]` for a session's first emit with one. `spread` turns the
  // elements of a JSON array into separate arguments.
  Result<LiveSendResult> emit(const std::string& id, std::string event, std::string payload,
                              std::optional<std::uint32_t> ack_ms = std::nullopt,
                              WsPayloadFormat format = WsPayloadFormat::Json, bool spread = false) {
    return testing::run_on(*engine.runtime, socketio_emit(id, std::move(event), std::move(payload), format, spread,
                                                          ack_ms, std::nullopt, engine));
  }
  // `rest` follows the port directly, so it has to bring its own slash, as in
  // "/?pingInterval=200". A server that does not start fails the test here, and the URL then holds
  // port 0 because a value must still be returned.
  std::string demo_url(std::string_view rest = "") {
    auto port = start_test_server_on_first_use(engine);
    EXPECT_TRUE(port.has_value());
    return fmt::format("http://127.0.0.1:{}{}", port.value_or(0), rest);
  }
  // Empty when the registry has no entry for `id`; otherwise "connecting" during the handshake and
  // "connected" after it.
  std::optional<std::string_view> state(const std::string& id) { return live_session_state(engine.live->socketio, id); }
};

// An empty `name` matches an entry of any name, so callers can look for a kind and direction
// alone.
bool is(const LiveEntry& e, std::string_view kind, LiveDirection direction, std::string_view name = {}) {
  return e.kind == kind && e.direction == direction && (name.empty() || e.name == name);
}

// Takes one session through its whole life: handshake, acknowledged emit, unanswered emit, binary
// event and a disconnect by the server. The steps build on each other, since the ack ids count up
// from 1 over the session.
TEST_F(SocketIoSessionTest, VersionFourWithAuthEmitsAndAcknowledgements) {
  RecordingPeer server("node");
  ASSERT_TRUE(server.ready());
  RequestTabState t = tab("tab-1", server.url());
  t.socketio.auth_payload = R"({"user":"ann","n":1})";
  LiveEventLog log;
  auto info = connect(t, log);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->session_id, "tab-1");
  EXPECT_EQ(info->url, fmt::format("ws://127.0.0.1:{}/socket.io/?EIO=4&transport=websocket",
                                   server.url().substr(std::string("http://127.0.0.1:").size())));
  std::vector<std::string> keys;
  for (const auto& row : info->details) keys.push_back(row.key);
  // The order matters as well as the names: the checks here and in the other tests address these
  // rows by index, for example 5 for the ping interval.
  EXPECT_EQ(keys, (std::vector<std::string>{"Protocol", "Namespace", "Socket ID", "Engine.IO sid", "Transport",
                                            "Ping interval", "Ping timeout"}));
  EXPECT_EQ(info->details[0].value, "Socket.IO v3 / v4 (Engine.IO 4)");
  EXPECT_EQ(info->details[1].value, "/");
  EXPECT_FALSE(info->details[2].value.empty());
  // With Engine.IO 4 the namespace has a socket id of its own, apart from the transport's sid. For
  // version 2 the two are equal, as a later test checks.
  EXPECT_NE(info->details[2].value, info->details[3].value);
  EXPECT_EQ(info->details[4].value, "websocket");
  EXPECT_EQ(info->details[5].value, "25000 ms");
  EXPECT_EQ(state("tab-1"), "connected");
  EXPECT_TRUE(server.wait_record(R"(auth / {"user":"ann","n":1})")) << server.record();

  // The handshake's entries, in order.
  ASSERT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "connect", LiveDirection::Received); }));
  // The snapshot is taken after the wait for the CONNECT answer, because connect() may return
  // before the session's entries have reached the log. The size is asserted before the first three
  // are indexed.
  auto entries = log.entries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_TRUE(is(entries[0], "open", LiveDirection::Received, "Engine.IO"));
  EXPECT_TRUE(is(entries[1], "connect", LiveDirection::Sent, "/"));
  EXPECT_EQ(entries[1].data, R"({"user":"ann","n":1})");
  EXPECT_EQ(entries[1].note, "auth payload");
  EXPECT_TRUE(is(entries[2], "connect", LiveDirection::Received, "/"));

  // The 500 ms are the time allowed for the acknowledgement; asking for one also gives this packet
  // ack id 1.
  auto sent = emit("tab-1", "chat", R"({"a":1})", 500);
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  // Counts the payload as typed, not the packet built from it: {"a":1} is 7 bytes.
  EXPECT_EQ(sent->bytes, 7u);
  // In "21[" the 2 is the Socket.IO packet type EVENT and the 1 is the ack id; the array holds the
  // event name and then its arguments.
  EXPECT_TRUE(server.wait_record(R"(packet 21["chat",{"a":1}])")) << server.record();
  auto event = log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Sent, "chat"); });
  ASSERT_TRUE(event);
  EXPECT_EQ(event->tags, std::vector<std::string>{"ack 1"});
  EXPECT_EQ(event->data, R"({"a":1})");
  // An acknowledgement carries only the id on the wire. That the entry is named "chat" shows that
  // the session matched id 1 to the event it had sent.
  auto ack = log.wait_entry([](const LiveEntry& e) { return is(e, "ack", LiveDirection::Received, "chat"); });
  ASSERT_TRUE(ack);
  // The elapsed time differs from run to run, so just the text around it is compared.
  EXPECT_TRUE(ack->note && ack->note->starts_with("Acknowledged after ") && ack->note->ends_with(" ms")) << *ack->note;
  EXPECT_EQ(ack->data, R"("ok")");

  // The server leaves this event unacknowledged, so the wait runs out after 500 ms. It takes ack
  // id 2, the next in the session's count, and the timeout ends the wait but not the session.
  ASSERT_TRUE(emit("tab-1", "silent", "", 500).has_value());
  auto timeout = log.wait_entry([](const LiveEntry& e) { return is(e, "ack_timeout", LiveDirection::Info, "silent"); });
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->note, "No acknowledgement within 500 ms (does the server call the ack callback for this event?)");
  EXPECT_EQ(timeout->tags, std::vector<std::string>{"ack 2"});

  // The server answers with a "file" event that has one binary attachment. The entry shows the
  // attachment in the place where it belongs among the arguments, as base64 text with its size of
  // 3 bytes.
  ASSERT_TRUE(emit("tab-1", "sendfile", "").has_value());
  auto file = log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Received, "file"); });
  ASSERT_TRUE(file);
  EXPECT_EQ(file->tags, std::vector<std::string>{"1 binary"});
  EXPECT_EQ(file->data, R"({"$binary":"AQID","size":3})");

  // Makes the server disconnect the client from the namespace. That ends the whole session, and
  // the close names the server as the side that did it.
  ASSERT_TRUE(emit("tab-1", "kickme", "").has_value());
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ServerClosed);
  EXPECT_EQ(closed->message, "The server disconnected this client from namespace '/'");
  // The events as the channel carries them, for the schema check (tests/schema).
  if (const char* dump = std::getenv("CORVANITE_SOCKETIO_EVENT_DUMP")) {
    // Written only when the variable names a file, one event per line. The session has closed by
    // now, so the dump includes its closing event.
    std::ofstream out(dump, std::ios::binary);
    for (const auto& event : log.events()) out << live_event_json(event) << "\n";
  }
  // The registry entry may go slightly later than the close is reported, so the test gives it up
  // to 2 s. The poll's result is not used; the check after it decides.
  corvanite::testing::poll_until([&] { return !state("tab-1"); }, std::chrono::seconds(2));
  EXPECT_FALSE(state("tab-1").has_value());
}

// All emits share one connected session, so a refused emit must leave it usable: after the
// refusals it still emits, answers pings and disconnects in the normal way.
TEST_F(SocketIoSessionTest, EmitArgumentsAndRefusals) {
  RecordingPeer server("node", {"300", "300"});  // the server pings every 300 ms
  ASSERT_TRUE(server.ready());
  LiveEventLog log;
  ASSERT_TRUE(connect(tab("tab-1", server.url()), log).has_value());
  struct Case {
    std::string payload;
    WsPayloadFormat format;
    bool spread;
    std::string wire;  //!< the record's line
  };
  // Spreading applies to a top-level array only: [1,2,3] becomes three arguments, [] none, and
  // {"a":1} stays one. Without it the array is a single argument. A blank JSON payload means no
  // argument at all, while empty text is sent as one empty string.
  const std::vector<Case> cases = {
      {"[1,2,3]", WsPayloadFormat::Json, true, R"(packet 2["chat",1,2,3])"},
      {"[1,2,3]", WsPayloadFormat::Json, false, R"(packet 2["chat",[1,2,3]])"},
      {"[]", WsPayloadFormat::Json, true, R"(packet 2["chat"])"},
      {R"({"a":1})", WsPayloadFormat::Json, true, R"(packet 2["chat",{"a":1}])"},
      {"   ", WsPayloadFormat::Json, false, R"(packet 2["chat"])"},
      {"", WsPayloadFormat::Text, false, R"(packet 2["chat",""])"},
      {"hi there", WsPayloadFormat::Text, false, R"(packet 2["chat","hi there"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    // The spaces around the event name must be gone on the wire; each expected packet has plain
    // "chat".
    auto sent = emit("tab-1", "  chat  ", c.payload, std::nullopt, c.format, c.spread);
    ASSERT_TRUE(sent.has_value()) << sent.error().message;
    // The size is that of the typed payload in each case: 7 for [1,2,3] whether spread or not, and
    // 3 for the three blanks that send no argument.
    EXPECT_EQ(sent->bytes, c.payload.size());
    EXPECT_TRUE(server.wait_record(c.wire)) << server.record();
  }
  // The "connect" row also has an unsupported format and still gets the message about the name, so
  // the name is checked before the format.
  const std::vector<std::tuple<std::string, WsPayloadFormat, std::string>> refused = {
      {"   ", WsPayloadFormat::Json, "Enter an event name to emit, e.g. message"},
      {"connect", WsPayloadFormat::Hex, "'connect' is reserved by Socket.IO and cannot be emitted; use another event name"},
      {"chat", WsPayloadFormat::Hex,
       "Socket.IO events carry JSON or text; binary (hex / base64) arguments are not supported yet"},
      {"chat", WsPayloadFormat::Base64,
       "Socket.IO events carry JSON or text; binary (hex / base64) arguments are not supported yet"},
  };
  for (const auto& [event, format, message] : refused) {
    auto sent = emit("tab-1", event, "", std::nullopt, format);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(sent.error().message, message);
  }
  // The column depends on where the parser gives up, so the text is compared up to that number.
  auto bad_json = emit("tab-1", "chat", "{bad");
  ASSERT_FALSE(bad_json.has_value());
  EXPECT_TRUE(bad_json.error().message.starts_with("Payload is not valid JSON (line 1, column ")) << bad_json.error().message;
  auto nobody = emit("tab-9", "chat", "{}");
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error().message, "Not connected. Click Connect first.");
  // The reserved names are compared with their case: "connect" is refused above, "Connect" is an
  // ordinary event.
  EXPECT_TRUE(emit("tab-1", "Connect", "").has_value());

  // Engine.IO 4: the server's pings are answered.
  auto pong = log.wait_entry([](const LiveEntry& e) { return is(e, "pong", LiveDirection::Sent); });
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->note, "Answered automatically");
  EXPECT_TRUE(pong->control);
  EXPECT_TRUE(server.wait_record("engine pong")) << server.record();

  // A disconnect sends the namespace DISCONNECT and closes with 1000.
  EXPECT_EQ(socketio_disconnect("tab-1", engine), true);
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
  EXPECT_EQ(closed->message, "Disconnected by you");
  EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "disconnect", LiveDirection::Sent, "/"); }));
  // This reason is what the server reports when it gets a DISCONNECT packet. Had the client just
  // dropped the connection, the server would give a transport reason instead.
  EXPECT_TRUE(server.wait_record("disconnect / client namespace disconnect")) << server.record();
  EXPECT_EQ(socketio_disconnect("tab-2", engine), false);
}

// The session uses the default namespace, where the v2 handshake is at its shortest, and ends
// through the tab's closing instead of a disconnect call.
TEST_F(SocketIoSessionTest, VersionTwoSendsNoConnectAndClosingTheTabDisconnects) {
  RecordingPeer server("node");
  ASSERT_TRUE(server.ready());
  RequestTabState t = tab("tab-1", server.url());
  t.socketio.version = SocketIoVersion::V2;
  t.socketio.auth_payload = R"({"user":"ann"})";
  LiveEventLog log;
  auto info = connect(t, log);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->details[0].value, "Socket.IO v2 (Engine.IO 3)");
  EXPECT_EQ(info->details[2].value, info->details[3].value);  // the socket id is the Engine.IO sid
  // A v2 server connects "/" by itself: no CONNECT, so no auth payload to warn about.
  EXPECT_TRUE(info->warnings.empty());
  EXPECT_TRUE(info->url.ends_with("/socket.io/?EIO=3&transport=websocket")) << info->url;
  ASSERT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "connect", LiveDirection::Received); }));
  // Checked after the wait for the server's CONNECT, when the handshake is complete; a CONNECT
  // sent by the client would already be in the log.
  for (const auto& entry : log.entries()) EXPECT_FALSE(is(entry, "connect", LiveDirection::Sent));

  // The spread turns [1] into the single argument 1, and the first ack id is 1 for this version
  // too, which gives `21["chat",1]`.
  ASSERT_TRUE(emit("tab-1", "chat", "[1]", 1000, WsPayloadFormat::Json, true).has_value());
  EXPECT_TRUE(server.wait_record("packet 21[\"chat\",1]")) << server.record();
  EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "ack", LiveDirection::Received, "chat"); }));

  // Closing the tab finds the session by the tab's id. Compared with a disconnect by the user only
  // the message differs: the kind is still ClientClosed and the server still receives the
  // namespace DISCONNECT.
  ASSERT_TRUE(live_close_tab(engine, "tab-1").has_value());
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
  EXPECT_EQ(closed->message, "Disconnected (tab closed)");
  EXPECT_TRUE(server.wait_record("disconnect / client namespace disconnect")) << server.record();
}

TEST_F(SocketIoSessionTest, RefusedNamespaceAndWrongPath) {
  RecordingPeer server("node");
  ASSERT_TRUE(server.ready());
  RequestTabState t = tab("tab-1", server.url());
  // Written without a slash on purpose; the messages and the details row show it as "/chat".
  t.socketio.namespace_ = "chat";
  LiveEventLog log;
  auto refused = connect(t, log);
  ASSERT_FALSE(refused.has_value());
  // A refusal by the namespace is an AuthError, unlike a failure to reach the server or a wrong
  // path. The message joins the server's text with the extra data it sent.
  EXPECT_EQ(refused.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(refused.error().message,
            R"(The server refused the connection to namespace '/chat': Not authorized ({"code":7}))");
  // A refused handshake is reported through the result alone. It leaves no registry entry and no
  // events, so the same tab can connect again straight away, as it does next.
  EXPECT_FALSE(state("tab-1").has_value());
  EXPECT_TRUE(log.events().empty());

  t.socketio.auth_payload = R"({"token":"ok"})";
  // This session stays open to the end of the test, so it gets its own log and `log` is left to
  // the attempts that fail.
  LiveEventLog chat_log;
  auto accepted = connect(t, chat_log);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
  EXPECT_EQ(accepted->details[1].value, "/chat");
  EXPECT_TRUE(server.wait_record(R"(auth /chat {"token":"ok"})")) << server.record();

  // A variable without a value is sent as written, with its warning.
  RequestTabState unresolved = tab("tab-4", server.url());
  // The placeholder stands inside quotes, so the payload is valid JSON even though the variable is
  // not replaced.
  unresolved.socketio.auth_payload = R"({"token":"{{token}}"})";
  LiveEventLog unresolved_log;
  auto sent_literally = connect(unresolved, unresolved_log);
  ASSERT_TRUE(sent_literally.has_value()) << sent_literally.error().message;
  EXPECT_NE(std::find(sent_literally->warnings.begin(), sent_literally->warnings.end(),
                      "Variable {{token}} has no value in the active environment; it was sent as literal text."),
            sent_literally->warnings.end());
  EXPECT_TRUE(server.wait_record(R"(auth / {"token":"{{token}}"})")) << server.record();

  // The bare word ok makes the payload invalid JSON. This is reported as a configuration error,
  // not as a refusal by the server.
  t.socketio.auth_payload = R"({"token": ok})";
  auto bad = connect(t, log);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_TRUE(bad.error().message.starts_with("The auth payload is not valid JSON (line 1, column ")) << bad.error().message;

  RequestTabState wrong = tab("tab-2", demo_url());
  // Replaces the default /socket.io/ path. The demo server answers this one with 404, and the
  // error keeps that status and adds the hint about path and version.
  wrong.socketio.path = "/nope/";
  auto missing = connect(wrong, log);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, CoreErrorKind::NetworkError);
  EXPECT_NE(missing.error().message.find("HTTP 404"), std::string::npos) << missing.error().message;
  EXPECT_TRUE(missing.error().message.ends_with(
      "\nHint: check the path (default /socket.io/) and the server version (Settings \u2192 Socket.IO v2 / v3+)."))
      << missing.error().message;

  // A URL of blanks counts as empty, so the user is asked for one instead of getting a connection
  // error.
  auto blank = connect(tab("tab-3", "   "), log);
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message, "Enter a Socket.IO server URL, e.g. http://localhost:45123 (built-in demo server)");

  // The open sessions end before their logs go.
  ASSERT_TRUE(live_close_tab(engine, "tab-1").has_value());
  ASSERT_TRUE(live_close_tab(engine, "tab-4").has_value());
  EXPECT_TRUE(chat_log.wait_closed());
  EXPECT_TRUE(unresolved_log.wait_closed());
}

TEST_F(SocketIoSessionTest, HandshakeTimeoutAndCancel) {
  RecordingPeer peer("no-answer");
  ASSERT_TRUE(peer.ready());
  RequestTabState t = tab("tab-1", peer.url());
  // Short enough for a test, and the exact number appears in the message. The peer accepts the TCP
  // connection, so it is the unfinished handshake that runs into the limit.
  t.network.timeout_ms = 1000;
  LiveEventLog log;
  auto timed_out = connect(t, log);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().kind, CoreErrorKind::NetworkError);
  // The message names the URL as the user entered it, with http, not the ws URL derived from it.
  EXPECT_EQ(timed_out.error().message, "Timed out after 1000 ms connecting to " + peer.url());
  EXPECT_FALSE(state("tab-1").has_value());

  // Removes the 1000 ms limit, so that the attempt can stay pending until the test cancels it.
  t.network.timeout_ms = 0;
  // Started with a future instead of connect(), which would block this thread until the handshake
  // ends; the thread is needed for the disconnect.
  auto pending = boost::asio::co_spawn(engine.runtime->io(), socketio_connect_core(engine, t, log.sink()),
                                       boost::asio::use_future);
  // The attempt is registered on the runtime's threads. A disconnect before the entry exists would
  // find nothing to cancel.
  corvanite::testing::poll_until([&] { return state("tab-1") == "connecting"; }, std::chrono::seconds(2));
  ASSERT_EQ(state("tab-1"), "connecting");
  EXPECT_EQ(socketio_disconnect("tab-1", engine), true);
  // Waiting with a limit before get() turns a cancel without effect into a failed test instead of
  // one that hangs.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto cancelled = pending.get();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().message, "Connection attempt cancelled");
  EXPECT_FALSE(state("tab-1").has_value());
  EXPECT_TRUE(log.events().empty());
  // A cancelled attempt leaves the tab as if it had not connected, so an emit gets the same
  // message as for an unknown tab.
  auto after = emit("tab-1", "chat", "");
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().message, "Not connected. Click Connect first.");
}

TEST_F(SocketIoSessionTest, TheOpenPacket) {
  struct Case {
    std::string open;
    std::string error;             //!< empty: connects
    std::string ping_interval{};   //!< the details row when it connects
    std::string ping_timeout{};
    std::vector<std::string> warnings{};
  };
  // The leading 0 is the Engine.IO packet type "open"; JSON must follow it. A missing, textual or
  // negative interval silently gets the default. A number outside the range also gets it, but with
  // a warning: 49 and 600001 are replaced, 50 and 600000 are kept. The largest unsigned 64-bit
  // value must appear whole in its warning, not wrapped to a negative number.
  const std::vector<Case> cases = {
      {"hello", "Not a Socket.IO server: expected an Engine.IO open packet, got hello"},
      {"0{bad", "Invalid Engine.IO open packet: 0{bad"},
      {"0[]", "", "25000 ms", "20000 ms"},
      {R"(0{"sid":"s","pingInterval":"30000","pingTimeout":-5})", "", "25000 ms", "20000 ms"},
      // Values outside 50 ms to 10 minutes are replaced by the defaults, with a warning.
      {R"(0{"sid":"s","pingInterval":0,"pingTimeout":4000})", "", "25000 ms", "4000 ms",
       {"The server's pingInterval of 0 ms is outside 50 to 600000 ms; 25000 ms is used."}},
      {R"(0{"sid":"s","pingInterval":50,"pingTimeout":600000})", "", "50 ms", "600000 ms"},
      {R"(0{"sid":"s","pingInterval":600001,"pingTimeout":49})", "", "25000 ms", "20000 ms",
       {"The server's pingInterval of 600001 ms is outside 50 to 600000 ms; 25000 ms is used.",
        "The server's pingTimeout of 49 ms is outside 50 to 600000 ms; 20000 ms is used."}},
      {R"(0{"sid":"s","pingInterval":18446744073709551615})", "", "25000 ms", "20000 ms",
       {"The server's pingInterval of 18446744073709551615 ms is outside 50 to 600000 ms; 25000 ms is used."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    // The open text is an argument of the process, so each case starts a peer of its own.
    RecordingPeer peer("open", {"--open-text", c.open});
    ASSERT_TRUE(peer.ready());
    LiveEventLog log;
    auto info = connect(tab("tab-1", peer.url()), log);
    if (!c.error.empty()) {
      ASSERT_FALSE(info.has_value());
      EXPECT_EQ(info.error().kind, CoreErrorKind::NetworkError);
      EXPECT_EQ(info.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->details[5].value, c.ping_interval);
    EXPECT_EQ(info->details[6].value, c.ping_timeout);
    // The whole list is compared, so a warning in a case that expects none fails as well.
    EXPECT_EQ(info->warnings, c.warnings);
    // The next case uses the same tab id and this log ends with the loop's body, so the session
    // has to close first.
    EXPECT_EQ(socketio_disconnect("tab-1", engine), true);
    EXPECT_TRUE(log.wait_closed());
  }
}

// The peer completes the handshake and then sends no pings. In Engine.IO 4 pinging is the server's
// part, so the client can notice a dead server only by their absence.
TEST_F(SocketIoSessionTest, ASilentServerLosesTheHeartbeat) {
  RecordingPeer peer("silent");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto info = connect(tab("tab-1", peer.url()), log);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->details[2].value, "socket-1");
  EXPECT_EQ(info->details[5].value, "1000 ms");
  // Nothing on the test's side ends the session. The close comes from the session's own deadline,
  // the ping interval plus the timeout, here 2 s.
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  // Reset, not ServerClosed: the server did not close anything, the client gave the connection up.
  EXPECT_EQ(closed->kind, LiveCloseKind::Reset);
  EXPECT_EQ(closed->message,
            "No heartbeat from the server for 2 s (ping interval + timeout); the connection is considered lost");
}

TEST_F(SocketIoSessionTest, EarlyFramesReachTheSession) {
  RecordingPeer early("early");
  ASSERT_TRUE(early.ready());
  LiveEventLog log;
  ASSERT_TRUE(connect(tab("tab-1", early.url()), log).has_value());
  auto news = log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Received, "news"); });
  ASSERT_TRUE(news);
  EXPECT_EQ(news->data, "1");
  // A binary frame that no event has announced is not dropped; it gets an entry of kind "binary".
  EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "binary", LiveDirection::Received); }));
  const auto entries = log.entries();
  // Frames taken in during the handshake must appear after the CONNECT answer in the log. If the
  // connect entry were missing, its position would be the entry count and the comparison would
  // fail.
  auto connected = std::find_if(entries.begin(), entries.end(),
                                [](const LiveEntry& e) { return is(e, "connect", LiveDirection::Received); });
  auto early_news = std::find_if(entries.begin(), entries.end(),
                                 [](const LiveEntry& e) { return is(e, "event", LiveDirection::Received, "news"); });
  EXPECT_LT(connected - entries.begin(), early_news - entries.begin());
  EXPECT_EQ(socketio_disconnect("tab-1", engine), true);
  EXPECT_TRUE(log.wait_closed());
}

// Frames that arrive ahead of the CONNECT answer are kept for the session, so their total needs a
// limit. Past 64 MiB the attempt fails with an error instead of taking ever more memory.
TEST_F(SocketIoSessionTest, AFloodBeforeTheConnectAnswerStopsTheHandshake) {
  RecordingPeer flood("early-flood");
  ASSERT_TRUE(flood.ready());
  LiveEventLog flood_log;
  auto refused = connect(tab("tab-2", flood.url()), flood_log);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(refused.error().message,
            "The server sent more than 64 MiB of other messages before answering the CONNECT to namespace '/'; the "
            "handshake was stopped");
}

// The limit on one event's attachments ends that event, not the session. The log gets an error
// entry of direction Info, being the client's own remark and not a frame from the server.
TEST_F(SocketIoSessionTest, AttachmentFloodIsCutAtTheCap) {
  RecordingPeer peer("flood");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  ASSERT_TRUE(connect(tab("tab-1", peer.url()), log).has_value());
  auto cut = log.wait_entry([](const LiveEntry& e) { return is(e, "error", LiveDirection::Info); });
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->note && cut->note->find("passed the 64 MiB limit") != std::string::npos);
  // The frames after the cut are stray ones; the session goes on to the next event.
  EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Received, "after"); }));
  // Checked after the "after" event has come through, which shows that the session went on working
  // and was not just about to close.
  EXPECT_EQ(state("tab-1"), "connected");
  EXPECT_EQ(socketio_disconnect("tab-1", engine), true);
  EXPECT_TRUE(log.wait_closed());
}

// Runs the same steps for both versions under one tab id, so each round has to be fully over
// before the next begins.
TEST_F(SocketIoSessionTest, DemoServerOfBothVersions) {
  for (SocketIoVersion version : {SocketIoVersion::V4, SocketIoVersion::V2}) {
    SCOPED_TRACE(version == SocketIoVersion::V4 ? "v4" : "v2");
    // A ping interval of 200 ms instead of the usual 25 s lets the v2 part see several pings in a
    // short time: three take about 600 ms.
    RequestTabState t = tab("tab-demo", demo_url("/?pingInterval=200"));
    t.socketio.version = version;
    // Outside "/" a v2 client also has to send a CONNECT. That is why the sent entry is expected
    // for both versions here, and why the unsent auth payload brings a warning for v2.
    t.socketio.namespace_ = "demo";
    t.socketio.auth_payload = R"({"user":"ann"})";
    LiveEventLog log;
    auto info = connect(t, log);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    const std::vector<std::string> v2_warning{
        "Socket.IO v2 servers have no auth payload; it was not sent (use query params or headers)."};
    EXPECT_EQ(info->warnings, version == SocketIoVersion::V2 ? v2_warning : std::vector<std::string>{});
    auto sent_connect =
        log.wait_entry([](const LiveEntry& e) { return is(e, "connect", LiveDirection::Sent, "/demo"); });
    ASSERT_TRUE(sent_connect);
    EXPECT_EQ(sent_connect->data, version == SocketIoVersion::V2 ? "" : R"({"user":"ann"})");
    EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Received, "welcome"); }));
    ASSERT_TRUE(emit("tab-demo", "echo", R"({"x":1})", 2000).has_value());
    auto sent_echo = log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Sent, "echo"); });
    ASSERT_TRUE(sent_echo);
    // Outside the default namespace the tags begin with its name; in "/" there is just the ack
    // tag. The id is 1 in both rounds, since each session counts anew.
    EXPECT_EQ(sent_echo->tags, (std::vector<std::string>{"/demo", "ack 1"}));
    auto ack = log.wait_entry([](const LiveEntry& e) { return is(e, "ack", LiveDirection::Received, "echo"); });
    ASSERT_TRUE(ack);
    ASSERT_TRUE(emit("tab-demo", "binary", "").has_value());
    auto binary = log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Received, "binary"); });
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->tags, (std::vector<std::string>{"/demo", "1 binary"}));
    EXPECT_NE(binary->data.find("\"$binary\""), std::string::npos) << binary->data;
    ASSERT_TRUE(emit("tab-demo", "subscribe", R"({"intervalMs":50})").has_value());
    EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "event", LiveDirection::Received, "tick"); }));
    // The versions differ in who pings: the client in Engine.IO 3, the server in Engine.IO 4. The
    // v4 branch therefore checks that the client has sent none.
    if (version == SocketIoVersion::V2) {
      // The client pings every interval, and the demo answers each.
      auto pings = [&] {
        // Counts in a fresh copy of the entries on each call, so the poll sees pings that arrive
        // while it runs.
        int n = 0;
        for (const auto& e : log.entries()) n += is(e, "ping", LiveDirection::Sent) ? 1 : 0;
        return n;
      };
      corvanite::testing::poll_until([&] { return pings() >= 3; }, std::chrono::seconds(8));
      EXPECT_GE(pings(), 3);
      EXPECT_TRUE(log.wait_entry([](const LiveEntry& e) { return is(e, "pong", LiveDirection::Received); }));
    } else {
      for (const auto& e : log.entries()) EXPECT_FALSE(is(e, "ping", LiveDirection::Sent));
    }
    EXPECT_EQ(socketio_disconnect("tab-demo", engine), true);
    auto closed = log.wait_closed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->message, "Disconnected by you");
    // The next round connects with the same id, so the old entry should have left the registry by
    // then.
    corvanite::testing::poll_until([&] { return !state("tab-demo"); }, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace corvanite
