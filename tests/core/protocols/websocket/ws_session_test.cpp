// Connections of request tabs against the built-in test server's ws-echo: the frames a
// session records and how it ends, the commands' checks and replies, and the registry's
// races (replacement, cancel, timeout, connection numbers).

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/websocket/ws_connect.h"
#include "core/protocols/websocket/ws_session.h"
#include "core/storage/settings.h"
#include "tests/core/protocols/websocket/ws_test_support.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using testing::MessageLog;

// Runs WebSocket sessions from a test thread that blocks while the engine's runtime does the work.
// A connect registers a session under its tab id and gives it the sink of a MessageLog; later
// calls name the session by that id alone, and its frames and closing message arrive in the log.
// Searches of the log start at its first message, so a frame recorded earlier is still found. The
// sink holds the log's address, so tests whose connect succeeds wait for the closed message before
// the log goes out of scope.
class WsSessionTest : public testing::EngineFixture {
 protected:
  static RequestTabState tab(std::string id, std::string url = "corvanite://debug/ws-echo") {
    RequestTabState t;
    t.id = std::move(id);
    t.url = std::move(url);
    t.protocol = RequestProtocol::Websocket;
    return t;
  }
  // Blocks until the attempt succeeds or fails, for at most the 30 s of run_on. The log must
  // outlive the session, because its sink keeps a pointer to it.
  Result<WsConnectInfo> connect(RequestTabState t, MessageLog& log) {
    return testing::run_on(*engine.runtime, ws_connect_core(std::move(t), engine, log.sink()));
  }
  // Goes through the waiting send with no note. The result holds the byte count and the unresolved
  // variables, not the echo, which has to be awaited in the log.
  Result<WsSendResult> send(const std::string& id, WsPayloadFormat format, std::string payload) {
    return testing::run_on(*engine.runtime, ws_send(id, format, std::move(payload), std::nullopt, engine));
  }
};

// Covers one whole session: a text and a binary message, their echoes, then a close started by the
// client and confirmed by the server.
TEST_F(WsSessionTest, EchoThenDisconnectEndsAsClientClosed) {
  MessageLog log;
  auto info = connect(tab("tab-1"), log);
  ASSERT_TRUE(info) << info.error().message;
  // The debug address of the tab is reported as the real loopback address. The port is not fixed,
  // so only the two ends of the URL are compared.
  EXPECT_TRUE(info->url.starts_with("ws://127.0.0.1:")) << info->url;
  EXPECT_TRUE(info->url.ends_with("/__debug/ws-echo")) << info->url;

  auto sent = send("tab-1", WsPayloadFormat::Text, "Hello {{name}}");
  ASSERT_TRUE(sent) << sent.error().message;
  // No variable called name is defined here, so the reference is sent as typed and reported: 6
  // bytes for "Hello " plus 8 for the reference make 14.
  EXPECT_EQ(reader::to_json_text(*sent), R"({"bytes":14,"unresolved_variables":["name"]})");
  auto hex = send("tab-1", WsPayloadFormat::Hex, "0xDE 0xAD");
  ASSERT_TRUE(hex);
  // The count is of decoded bytes, not of the nine characters typed.
  EXPECT_EQ(hex->bytes, 2u);
  ASSERT_TRUE(log.wait_frame([](const WsFrame& f) {
    return f.direction == WsDirection::Received && f.kind == WsFrameKind::Binary && f.hex == "de ad" && f.size == 2;
  }));
  auto echoed = log.wait_frame([](const WsFrame& f) {
    return f.direction == WsDirection::Received && f.kind == WsFrameKind::Text;
  });
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->data, "Hello {{name}}");

  EXPECT_EQ(ws_open_sessions(engine).value(), std::vector<std::string>{"tab-1"});
  // value_or(false) turns both an error and "no such session" into a failure, so this passes only
  // when a session was really told to close.
  ASSERT_TRUE(ws_disconnect("tab-1", 1000, "bye", engine).value_or(false));
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, WsCloseKind::ClientClosed);
  EXPECT_EQ(closed->code, 1000);
  EXPECT_EQ(closed->message, "Disconnected by you (1000 Normal Closure: bye)");
  // The closed message is already the last entry, yet the server's close frame is found because
  // the wait scans the whole history.
  auto reply = log.wait_frame([](const WsFrame& f) { return f.kind == WsFrameKind::Close && f.direction == WsDirection::Received; });
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->note, "Server confirmed the close");
  EXPECT_EQ(closed->stats.sent_frames, 3u);  // two messages and the close
}

// Text with no {{ is sent as typed, braces and all; a defined variable is still resolved.
TEST_F(WsSessionTest, OnlyReferencesAreResolved) {
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals", {{"name", "Ada"}}));
  MessageLog log;
  ASSERT_TRUE(connect(tab("tab-1"), log));
  struct Case {
    WsPayloadFormat format;
    std::string payload;
    std::string sent;
    std::string reply;
  };
  // The byte counts are of the text after substitution: in the last case "Hi Ada " is 7 bytes and
  // the unresolved reference 9, giving 16. Single braces and a stray closing pair are not
  // references, so nothing is reported for them.
  const std::vector<Case> cases = {
      {WsPayloadFormat::Text, "{name} }} {", "{name} }} {", R"({"bytes":11,"unresolved_variables":[]})"},
      {WsPayloadFormat::Json, R"({"a":"{name}"})", R"({"a":"{name}"})", R"({"bytes":14,"unresolved_variables":[]})"},
      {WsPayloadFormat::Text, "Hi {{name}} {{other}}", "Hi Ada {{other}}",
       R"({"bytes":16,"unresolved_variables":["other"]})"},
  };
  for (const auto& c : cases) {
    auto sent = send("tab-1", c.format, c.payload);
    ASSERT_TRUE(sent) << c.payload << ": " << sent.error().message;
    EXPECT_EQ(reader::to_json_text(*sent), c.reply) << c.payload;
    auto echoed =
        log.wait_frame([&](const WsFrame& f) { return f.direction == WsDirection::Received && f.data == c.sent; });
    EXPECT_TRUE(echoed) << c.payload;
  }
  ASSERT_TRUE(ws_disconnect("tab-1", 1000, "", engine).value_or(false));
  ASSERT_TRUE(log.wait_closed());
}

// The send the dispatcher makes on its caller's thread: a payload that names no variable
// and is small goes at once; any other is left untouched, with its note, for the send
// that waits.
TEST_F(WsSessionTest, ASendGoesAtOnceOnlyWithoutReferencesAndLeavesTheOthersAsTheyWere) {
  MessageLog log;
  ASSERT_TRUE(connect(tab("tab-1"), log));
  struct Case {
    std::string payload;
    bool at_once;
  };
  // The last two payloads sit on either side of the size limit: exactly the maximum still goes at
  // once, one byte more does not.
  const std::vector<Case> cases = {
      {"plain }} {", true},
      {"Hi {{name}}", false},
      {std::string(kLiveSendAtOnceMaxBytes, 'a'), true},
      {std::string(kLiveSendAtOnceMaxBytes + 1, 'b'), false},
  };
  for (const auto& c : cases) {
    // The payload and note are passed as variables the call may change, so each case works on its
    // own copies and compares them with the originals afterwards.
    std::string payload = c.payload;
    std::optional<std::string> note = "typed note";
    auto done = ws_send_at_once("tab-1", WsPayloadFormat::Text, payload, note, engine);
    // The result has two layers. An empty outer optional means the message was left for the
    // waiting send; a filled one holds the outcome of the attempt, success or error.
    ASSERT_EQ(done.has_value(), c.at_once) << c.payload.size();
    if (!c.at_once) {
      EXPECT_EQ(payload, c.payload);
      EXPECT_EQ(note, "typed note");
      continue;
    }
    ASSERT_TRUE(*done) << done->error().message;
    EXPECT_EQ((*done)->bytes, c.payload.size());
    // The payload sizes differ between the cases, so size and note together pick out the frame of
    // this case and not one from an earlier round.
    auto recorded = log.wait_frame([&](const WsFrame& f) {
      return f.direction == WsDirection::Sent && f.size == c.payload.size() && f.note == "typed note";
    });
    EXPECT_TRUE(recorded) << c.payload.size();
  }
  std::string payload = "x";
  std::optional<std::string> note;
  auto not_connected = ws_send_at_once("tab-x", WsPayloadFormat::Text, payload, note, engine);
  // A missing session is a final answer, not a reason to fall back to the waiting send: the outer
  // optional is filled and holds an error.
  ASSERT_TRUE(not_connected && !*not_connected);
  EXPECT_EQ(not_connected->error().message, "Not connected. Click Connect first.");
  ASSERT_TRUE(ws_disconnect("tab-1", 1000, "", engine).value_or(false));
  ASSERT_TRUE(log.wait_closed());
}

// The echo server obeys text commands, which lets the client provoke each kind of ending by
// sending a message.
TEST_F(WsSessionTest, HowTheServerEndsTheConnection) {
  struct Case {
    std::string command;
    WsCloseKind kind;
    std::optional<std::uint16_t> code;
    std::string message;
  };
  // A close frame without a code leaves the recorded code empty, although the message names 1005.
  // A connection dropped with no close frame counts as a reset and does record 1006.
  const std::vector<Case> cases = {
      {"!close 4001 bye", WsCloseKind::ServerClosed, 4001, "Server closed the connection (4001 Application: bye)"},
      {"!close 0", WsCloseKind::ServerClosed, std::nullopt, "Server closed the connection (1005 No Status Received)"},
      {"!drop", WsCloseKind::Reset, 1006, "Connection closed by the server without a close frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Each round needs a fresh log: with a shared one, wait_closed could return at once with the
    // closing message of the round before.
    MessageLog log;
    ASSERT_TRUE(connect(tab("tab-1"), log));
    ASSERT_TRUE(send("tab-1", WsPayloadFormat::Text, c.command));
    auto closed = log.wait_closed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, c.kind);
    EXPECT_EQ(closed->code, c.code);
    EXPECT_EQ(closed->message, c.message);
    // Only a server close leaves a close frame in the log. The frame shows 1005 where the closed
    // message has no code, hence the value_or.
    if (c.kind == WsCloseKind::ServerClosed) {
      auto frame = log.wait_frame([](const WsFrame& f) { return f.kind == WsFrameKind::Close; });
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->note, "Close frame answered automatically");
      EXPECT_EQ(frame->close_code, c.code.value_or(1005));
    }
  }
}

TEST_F(WsSessionTest, AMessageOverTheLimitResetsTheConnection) {
  MessageLog log;
  auto t = tab("tab-1");
  // The 2 MB text below is over this tab's limit but far under the 64 MB limit on sends, so the
  // send succeeds and the failure shows up in how the connection ends.
  t.websocket.max_message_mb = 1;
  ASSERT_TRUE(connect(std::move(t), log));
  ASSERT_TRUE(send("tab-1", WsPayloadFormat::Text, std::string(2 * 1024 * 1024, 'x')));
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, WsCloseKind::Reset);
  EXPECT_EQ(closed->code, 1006);
  EXPECT_TRUE(closed->message.starts_with("Message too large: ")) << closed->message;
}

TEST_F(WsSessionTest, AutoPingMeasuresTheRoundTrip) {
  MessageLog log;
  auto t = tab("tab-1");
  // One second is the interval, so the first ping falls well inside the 20 s that wait_frame
  // allows.
  t.websocket.auto_ping_secs = 1;
  ASSERT_TRUE(connect(std::move(t), log));
  auto ping = log.wait_frame([](const WsFrame& f) { return f.kind == WsFrameKind::Ping; });
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->note, "Auto ping");
  EXPECT_EQ(ping->hex, "70 69 6e 67");
  auto pong = log.wait_frame([](const WsFrame& f) { return f.kind == WsFrameKind::Pong; });
  ASSERT_TRUE(pong);
  // The round trip is recorded on the pong, since it is known only once the answer is in.
  EXPECT_TRUE(pong->rtt_us.has_value());
  // Code and reason are both optional; leaving them out still closes the session.
  ASSERT_TRUE(ws_disconnect("tab-1", std::nullopt, std::nullopt, engine).value_or(false));
  ASSERT_TRUE(log.wait_closed());
}

TEST_F(WsSessionTest, ABurstArrivesInOrderInBoundedBatches) {
  MessageLog log;
  ASSERT_TRUE(connect(tab("tab-1"), log));
  ASSERT_TRUE(send("tab-1", WsPayloadFormat::Text, "!burst 5000"));
  // Waits for the last message of the burst before disconnecting, so that the close cannot cut the
  // burst short.
  ASSERT_TRUE(log.wait_frame([](const WsFrame& f) { return f.data.starts_with(R"({"burst":5000,)"); }));
  ASSERT_TRUE(ws_disconnect("tab-1", 1000, "", engine).value_or(false));
  ASSERT_TRUE(log.wait_closed());
  // seq runs over the frames of both directions, starting at 1, while burst counts only received
  // text. The command sent and the close frames therefore advance the first and not the second.
  std::uint32_t seq = 0;
  int burst = 0;
  for (const auto& message : log.messages()) {
    const auto* batch = std::get_if<WsFramesMessage>(&message);
    if (!batch) continue;
    // With at most 2000 frames in a batch, the 5000 burst messages need at least three.
    EXPECT_LE(batch->frames.size(), 2000u);
    for (const auto& frame : batch->frames) {
      EXPECT_EQ(frame.seq, ++seq);
      if (frame.direction != WsDirection::Received || frame.kind != WsFrameKind::Text) continue;
      EXPECT_TRUE(frame.is_json);
      EXPECT_EQ(nlohmann::json::parse(frame.data)["burst"], ++burst);
    }
  }
  EXPECT_EQ(burst, 5000);
}

// Messages queued faster than they are written pile up in the session's queue, and the
// session holds the socket's partial segments while more wait: every message still goes
// out whole and in order, and so do the echoes, small and large alike.
TEST_F(WsSessionTest, AQueuedBurstIsEchoedWholeAndInOrder) {
  MessageLog log;
  ASSERT_TRUE(connect(tab("tab-1"), log));
  const auto& registry = ws_session_registry(engine);
  // The number in front makes each text unique and shows its place; the length cycles through
  // seven steps. Message 6 is "6:" plus 4200 letters, message 7 is "7:" alone.
  auto message_text = [](int i) { return std::to_string(i) + ":" + std::string(static_cast<std::size_t>(i % 7) * 700, 'a'); };
  const int count = 1500;
  for (int i = 0; i < count; ++i) {
    // Puts the command straight into the session's queue instead of going through ws_send, so the
    // loop does not wait on a coroutine for each message.
    ASSERT_TRUE(send_live_command(registry, std::string("tab-1"),
                                  WsCommand(WsSendCommand{WsWireMessage{WsFrameKind::Text, message_text(i), std::nullopt},
                                                          std::nullopt})));
  }
  const std::string last = message_text(count - 1);
  ASSERT_TRUE(log.wait_frame([&](const WsFrame& f) { return f.direction == WsDirection::Received && f.data == last; }));
  // A lone message after the burst is written and echoed too.
  ASSERT_TRUE(send("tab-1", WsPayloadFormat::Text, "after the burst"));
  ASSERT_TRUE(log.wait_frame([](const WsFrame& f) { return f.direction == WsDirection::Received && f.data == "after the burst"; }));
  ASSERT_TRUE(ws_disconnect("tab-1", 1000, "", engine).value_or(false));
  ASSERT_TRUE(log.wait_closed());
  int sent = 0;
  int received = 0;
  for (const auto& message : log.messages()) {
    const auto* batch = std::get_if<WsFramesMessage>(&message);
    if (!batch) continue;
    for (const auto& frame : batch->frames) {
      if (frame.kind != WsFrameKind::Text || frame.data == "after the burst") continue;
      // Sent and received frames are interleaved in the log, so each direction keeps its own
      // count, which is also the number of the message expected next.
      int& next = frame.direction == WsDirection::Sent ? sent : received;
      // Compares inside EXPECT_TRUE so that a mismatch prints only the first 12 characters, enough
      // to show the message number, and not thousands of letters.
      EXPECT_TRUE(frame.data == message_text(next)) << "frame " << frame.seq << " holds " << frame.data.substr(0, 12);
      EXPECT_EQ(frame.size, message_text(next).size());
      ++next;
    }
  }
  EXPECT_EQ(sent, count);
  EXPECT_EQ(received, count);
}

// No session exists for tab-x, so any error other than "Not connected" proves that the check ran
// before the lookup.
TEST_F(WsSessionTest, CommandChecksComeBeforeTheSessionLookup) {
  // This is 64 * 1024 * 1024 + 1, one byte over the limit.
  auto too_big = send("tab-x", WsPayloadFormat::Text, std::string(67'108'865, 'a'));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message, "Message is 67108865 bytes; the limit is 64 MB");
  auto bad_json = send("tab-x", WsPayloadFormat::Json, "{\"a\":");
  ASSERT_FALSE(bad_json);
  EXPECT_TRUE(bad_json.error().message.starts_with("Message is not valid JSON (line 1, column ")) << bad_json.error().message;
  // Valid JSON with spaces around it passes the check, so this call gets as far as the lookup and
  // fails there.
  auto not_connected = send("tab-x", WsPayloadFormat::Json, " {\"a\":1} ");
  ASSERT_FALSE(not_connected);
  EXPECT_EQ(not_connected.error().message, "Not connected. Click Connect first.");

  auto ping = ws_ping("tab-x", std::string(126, 'p'), engine);
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().message, "A ping payload can be at most 125 bytes (this one is 126)");

  for (std::uint16_t code : {1002, 1005}) {
    auto refused = ws_disconnect("tab-x", code, std::nullopt, engine);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Close code " + std::to_string(code) +
                                           " cannot be sent by a client. Use 1000 (Normal Closure), 1001 or 3000-4999");
  }
  // An accepted code for an unknown tab is a success holding false, not an error: there was
  // nothing to disconnect.
  for (std::uint16_t code : {1003, 4999}) {
    auto accepted = ws_disconnect("tab-x", code, std::nullopt, engine);
    ASSERT_TRUE(accepted) << code;
    EXPECT_FALSE(*accepted);
  }
  auto long_reason = ws_disconnect("tab-x", 1000, std::string(124, 'r'), engine);
  ASSERT_FALSE(long_reason);
  EXPECT_EQ(long_reason.error().message, "A close reason can be at most 123 bytes");
}

// Byte order puts upper case before lower case and compares digits as characters, so "Tab" comes
// first and "tab-10" precedes "tab-2".
TEST_F(WsSessionTest, SessionsAreListedInByteOrderAndNumberedAcrossTabs) {
  MessageLog a, b, c;
  auto first = connect(tab("tab-2"), a);
  auto second = connect(tab("Tab"), b);
  ASSERT_TRUE(first && second);
  // Connection numbers come from one counter shared by the tabs, and are text, so they are parsed
  // before being compared.
  EXPECT_EQ(std::stoull(second->connection_id), std::stoull(first->connection_id) + 1);
  ASSERT_TRUE(connect(tab("tab-10"), c));
  EXPECT_EQ(ws_open_sessions(engine).value(), (std::vector<std::string>{"Tab", "tab-10", "tab-2"}));
  for (auto* id : {"tab-2", "Tab", "tab-10"}) ASSERT_TRUE(ws_disconnect(id, 1000, "", engine).value_or(false));
  for (auto* log : {&a, &b, &c}) ASSERT_TRUE(log->wait_closed());
}

// The listener never answers the handshake, so both attempts stay pending until something ends
// them: replacement for the first, its timeout for the second.
TEST_F(WsSessionTest, ANewerConnectCancelsOneStillConnectingAndTimesOut) {
  testing::SilentListener silent;
  const std::string url = "ws://127.0.0.1:" + std::to_string(silent.port()) + "/";
  MessageLog first_log, second_log;
  // Spawned directly because the connect helper would block this thread, and the second attempt
  // has to start while the first is still pending.
  auto first = boost::asio::co_spawn(engine.runtime->io(), ws_connect_core(tab("tab-1", url), engine, first_log.sink()),
                                     boost::asio::use_future);
  // The first attempt is registered before the second replaces it.
  corvanite::testing::poll_until([&] { return !ws_open_sessions(engine).value().empty(); }, std::chrono::seconds(2));
  auto second_tab = tab("tab-1", url);
  // Only the second attempt gets the short timeout, which keeps the two endings apart.
  second_tab.network.timeout_ms = 300;
  auto second = connect(std::move(second_tab), second_log);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().message, "Connection attempt cancelled");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Timed out after 300 ms connecting to " + url);
  // Neither the cancelled nor the timed-out attempt may leave an entry in the registry.
  EXPECT_TRUE(ws_open_sessions(engine).value().empty());
}

// Needs no engine: frames are pushed into a batch by hand and the sink just collects what is
// flushed. The second argument of push_ws_frame is true for a received frame, as the counts below
// show.
TEST(WsFrameTest, FramesKeepTheirPayloadByKind) {
  std::vector<WsMessage> out;
  WsBatch batch([&out](WsMessage m) { out.push_back(std::move(m)); });
  push_ws_frame(batch, false, {WsFrameKind::Text, "hello", std::nullopt}, std::nullopt, std::nullopt);
  // The explicit length is needed because the payload starts with a zero byte, at which a plain C
  // string would end.
  push_ws_frame(batch, true, {WsFrameKind::Binary, std::string("\x00\x0f\xff", 3), std::nullopt}, std::nullopt,
                std::nullopt);
  push_ws_frame(batch, true, {WsFrameKind::Close, "", std::nullopt}, "n", std::nullopt);
  push_ws_frame(batch, true, {WsFrameKind::Text, "  {\"a\":[1]}", std::nullopt}, std::nullopt, std::nullopt);
  flush_if_dirty(batch);
  // The four frames come out as a single message.
  ASSERT_EQ(out.size(), 1u);
  const auto& frames = std::get<WsFramesMessage>(out[0]).frames;
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].seq, 1u);
  EXPECT_EQ(frames[0].delta_ms, 0.0);
  EXPECT_EQ(frames[1].hex, "00 0f ff");
  EXPECT_EQ(frames[1].data, "");
  // An empty close payload carries no code, and the frame then shows 1005.
  EXPECT_EQ(frames[2].close_code, 1005);
  EXPECT_TRUE(frames[3].is_json);
  const auto& stats = std::get<WsFramesMessage>(out[0]).stats;
  EXPECT_EQ(stats.sent_frames, 1u);
  EXPECT_EQ(stats.received_frames, 3u);
  // Payload bytes are counted, not their hex form: 3 binary, 0 for the empty close, and 11 for the
  // JSON text including its two leading spaces.
  EXPECT_EQ(stats.received_bytes, 3u + 0u + 11u);
  // ordered_json keeps the keys as written, so begin() really is the first key; the plain json
  // type would sort them.
  const auto json = nlohmann::ordered_json::parse(ws_message_json(out[0]));
  EXPECT_EQ(json.begin().key(), "type");
  // Absent optional values are written as null, so the keys are present in each frame.
  EXPECT_EQ(json["frames"][0]["note"], nullptr);
  EXPECT_EQ(json["frames"][0]["rtt_us"], nullptr);
  EXPECT_EQ(json["frames"][1]["close_code"], nullptr);
  // The exact dump pins key order, null for a missing code and the defaults of an untouched
  // message, whose kind is reset.
  const auto closed = nlohmann::ordered_json::parse(ws_message_json(WsClosedMessage{}));
  EXPECT_EQ(closed.dump(), R"({"type":"closed","kind":"reset","code":null,"reason":"","message":"","stats":{"sent_frames":0,"received_frames":0,"sent_bytes":0,"received_bytes":0,"connected_ms":0.0}})");
}

}  // namespace
}  // namespace corvanite
