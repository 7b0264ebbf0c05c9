// gRPC calls started from a tab, end to end on loopback: the demo server, the gRPC++ test
// peer and a python3-grpcio peer. The events each call sends are checked in order; when
// CORVANITE_GRPC_EVENT_DUMP names a file, every event of the run is written to it, one
// JSON text per line, for the interface's schema test.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/protocols/grpc/call/call_registry.h"
#include "core/protocols/grpc/call/invoke.h"
#include "core/protocols/live/live_sessions.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/grpc/demo_protos.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

//! The events of one call, as the channel receives their JSON texts.
struct CallLog {
  // Guards `events`, which the sink fills while the test thread reads. It is not recursive, so
  // code that already holds it must not call received() or snapshot().
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<json> events;

  static GrpcEventSink sink_of(const std::shared_ptr<CallLog>& log) {
    // The sink holds its own share of the log, so the log stays alive for as long as the call
    // keeps the sink, even if the test has let go of it.
    return [log](GrpcEvent event) {
      const std::string text = grpc_event_json(event);
      {
        // Each lock has a block of its own, so the two are not held together and no lock order has
        // to be kept between them.
        std::lock_guard lock(log->mutex);
        log->events.push_back(json::parse(text));
      }
      {
        std::lock_guard lock(all_texts_mutex());
        all_texts().push_back(text);
      }
      log->changed.notify_all();
    };
  }

  //! Every event of the run (calls of several logs run side by side: one lock of its own).
  static std::vector<std::string>& all_texts() {
    // Created on first use and kept until the process ends, so the texts outlive the single tests
    // and are still there when the suite is torn down.
    static std::vector<std::string> texts;
    return texts;
  }
  static std::mutex& all_texts_mutex() {
    static std::mutex mutex;
    return mutex;
  }

  //! Waits (at most 30 s) until `done` holds for the events.
  bool wait(const std::function<bool(const std::vector<json>&)>& done) {
    std::unique_lock lock(mutex);
    // The condition is checked before the first sleep, so an event that came earlier is not
    // missed. It runs with the mutex held and must therefore work on the vector it is given. The
    // result is false on timeout.
    return changed.wait_for(lock, 30s, [&] { return done(events); });
  }
  bool wait_closed() {
    // back() needs a non-empty vector, and the log is empty until the first event arrives.
    return wait([](const std::vector<json>& e) { return !e.empty() && e.back()["type"] == "closed"; });
  }
  // Takes the events as an argument and does not lock, so a wait() condition can use it;
  // received() is the form for callers that do not hold the mutex. It counts records, not events,
  // as one event can carry several.
  static std::size_t received_in(const std::vector<json>& events) {
    std::size_t n = 0;
    for (const auto& e : events) {
      if (e["type"] != "messages") continue;
      for (const auto& m : e["messages"]) n += m["direction"] == "received";
    }
    return n;
  }
  std::size_t received() {
    std::lock_guard lock(mutex);
    return received_in(events);
  }
  std::vector<json> snapshot() {
    std::lock_guard lock(mutex);
    // Returns a copy, so the checks work on a fixed list while the call may still be adding
    // events.
    return events;
  }
};

//! The records of every `messages` event, in order.
std::vector<json> records_of(const std::vector<json>& events) {
  std::vector<json> out;
  for (const auto& e : events) {
    // Records from separate events are joined into one list, so tests can check their order
    // without depending on how they were grouped.
    if (e["type"] == "messages") {
      for (const auto& m : e["messages"]) out.push_back(m);
    }
  }
  return out;
}

std::vector<std::string> types_of(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["type"]);
  return out;
}

// Returns the first row with this key. A missing row and a row with an empty value both give an
// empty text.
std::string row_value(const json& rows, std::string_view key) {
  for (const auto& row : rows) {
    if (row["key"] == key) return row["value"];
  }
  return "";
}

//! Polls `done` (at most 10 s).
bool eventually(const std::function<bool()>& done) { return corvanite::testing::poll_until(done, 10s, 1ms); }

class GrpcCallTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    // The folders repeat the proto's import path, because tab() names `dir` as the import root.
    std::filesystem::create_directories(dir / "corvanite/demo/v1");
    std::ofstream(dir / "hello.proto") << kDemoHelloProto;
    std::ofstream(dir / "corvanite/demo/v1/demo.proto") << kDemoServiceProto;
  }

  static void TearDownTestSuite() {
    const char* path = std::getenv("CORVANITE_GRPC_EVENT_DUMP");
    // An unset variable and an empty one both mean that no dump is wanted.
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::trunc);
    for (const auto& text : CallLog::all_texts()) file << text << "\n";
  }

  RequestTabState tab(std::string id, std::string method, std::string message = "",
                      std::string url = "grpc://localhost:45124") {
    RequestTabState t;
    t.id = std::move(id);
    // Uses the tab's own id, since the parameter was emptied by the move above. This name shows up
    // in refusal texts, such as "Call h".
    t.name = "Call " + t.id;
    t.protocol = RequestProtocol::Grpc;
    t.url = std::move(url);
    t.auth.type = AuthType::None;
    t.grpc.source = GrpcDescriptorSource::ProtoFiles;
    t.grpc.import_paths = {dir.path().string()};
    // Four methods belong to the hello service, and any other name selects the demo service. This
    // has to be worked out before `method` is moved into the tab below.
    const bool hello = method == "SayHello" || method == "LotsOfReplies" || method == "LotsOfGreetings" ||
                       method == "BidiHello";
    t.grpc.proto_files = {(dir / (hello ? "hello.proto" : "corvanite/demo/v1/demo.proto")).string()};
    t.grpc.service = hello ? "hello.HelloService" : "corvanite.demo.v1.DemoService";
    t.grpc.method = std::move(method);
    t.grpc.message = std::move(message);
    return t;
  }

  //! A tab on the gRPC++ peer's grpc.testing.TestService.
  RequestTabState peer_tab(std::string id, std::uint16_t port, std::string method, std::string message) {
    // The empty method makes tab() fill in the demo service's values; the lines below replace its
    // files, import root, service and method with the peer's.
    RequestTabState t = tab(std::move(id), "", std::move(message), "grpc://127.0.0.1:" + std::to_string(port));
    t.grpc.proto_files = {"/usr/share/grpc-proto/grpc/testing/test.proto"};
    t.grpc.import_paths = {"/usr/share/grpc-proto"};
    t.grpc.service = "grpc.testing.TestService";
    t.grpc.method = std::move(method);
    return t;
  }

  // Blocks until the invoke has succeeded or failed, which is not the end of the call: events can
  // still arrive afterwards, so tests follow it with wait_closed().
  Result<GrpcCallInfo> invoke(RequestTabState t, const std::shared_ptr<CallLog>& log) {
    GrpcEventSink sink = CallLog::sink_of(log);
    auto work = grpc_invoke_core(engine, std::move(t), std::move(sink));
    return testing::run_sync(*engine.runtime, std::move(work));
  }

  // Starts the invoke and returns at once, so a test can act while it is still connecting. The
  // outcome is collected with testing::finish().
  std::future<Result<GrpcCallInfo>> invoke_later(RequestTabState t, const std::shared_ptr<CallLog>& log) {
    GrpcEventSink sink = CallLog::sink_of(log);
    auto work = grpc_invoke_core(engine, std::move(t), std::move(sink));
    return testing::start(*engine.runtime, std::move(work));
  }

  // Success gives an empty text, so comparing with an expected message also fails when a send
  // unexpectedly goes through.
  std::string error_text(const Result<GrpcSendResult>& sent) { return sent ? "" : sent.error().message; }
};

TEST_F(GrpcCallTest, UnaryCallSendsThenHeadersThenAnswerThenStatus) {
  auto log = std::make_shared<CallLog>();
  auto info = invoke(tab("t1", "SayHello", R"({"greeting": "you"})"), log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->kind, GrpcMethodKind::Unary);
  EXPECT_EQ(info->path, "/hello.HelloService/SayHello");
  EXPECT_EQ(info->deadline_ms, 0u);
  EXPECT_FALSE(info->tls.has_value());
  // The total also covers whatever lies outside these two steps, so it can be larger than their
  // sum but not smaller.
  EXPECT_GE(info->timing.total_us, info->timing.tcp_connect_us + info->timing.h2_handshake_us);
  ASSERT_TRUE(log->wait_closed());
  const auto events = log->snapshot();
  ASSERT_GE(events.size(), 4u);
  // The request is logged before the response headers are, so its record leads the list.
  EXPECT_EQ(events[0]["type"], "messages");
  EXPECT_EQ(events[1]["type"], "headers");
  EXPECT_EQ(events.back()["type"], "closed");
  const auto records = records_of(events);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["seq"], 1);
  EXPECT_EQ(records[0]["direction"], "sent");
  // The first record has none before it to measure from.
  EXPECT_EQ(records[0]["delta_ms"], 0.0);
  EXPECT_EQ(records[1]["seq"], 2);
  EXPECT_EQ(records[1]["direction"], "received");
  EXPECT_NE(records[1]["json"].get<std::string>().find("\"reply\": \"hello you\""), std::string::npos)
      << records[1]["json"];
  EXPECT_TRUE(records[1]["decode_error"].is_null());
  // The hex form is empty here because the message was decoded to JSON.
  EXPECT_EQ(records[1]["hex"], "");
  const json& closed = events.back();
  EXPECT_EQ(closed["status"]["code"], 0);
  EXPECT_EQ(closed["status"]["name"], "OK");
  EXPECT_EQ(closed["status"]["message"], "");
  // False marks a status that came from the server. Deadlines and cancels that are decided on this
  // side report true.
  EXPECT_EQ(closed["status"]["local"], false);
  EXPECT_EQ(closed["stats"]["sent_messages"], 1);
  EXPECT_EQ(closed["stats"]["received_messages"], 1);
  // The call's entry goes with it.
  EXPECT_TRUE(eventually([&] { return grpc_open_calls(engine)->empty(); }));
}

TEST_F(GrpcCallTest, StreamingKindsOnTheDemoServer) {
  {
    auto log = std::make_shared<CallLog>();
    ASSERT_TRUE(invoke(tab("replies", "LotsOfReplies", R"({"greeting": "x"})"), log));
    ASSERT_TRUE(log->wait_closed());
    EXPECT_EQ(log->received(), 10u);
    EXPECT_EQ(log->snapshot().back()["status"]["code"], 0);
  }
  {
    auto log = std::make_shared<CallLog>();
    ASSERT_TRUE(invoke(tab("greetings", "LotsOfGreetings", "not JSON: a streaming invoke never reads it"), log));
    for (const char* name : {"a", "b", "c"}) {
      // Doubled braces stand for single ones in the format text, so the first message is
      // {"greeting": "a"}.
      const std::string message = fmt::format(R"({{"greeting": "{}"}})", name);
      auto sent = grpc_send(engine, "greetings", message, std::nullopt);
      ASSERT_TRUE(sent) << sent.error().message;
    }
    EXPECT_TRUE(grpc_end_stream(engine, "greetings").value_or(false));
    ASSERT_TRUE(log->wait_closed());
    const auto records = records_of(log->snapshot());
    // Three greetings, the half-close and one reply. Ending the stream makes a record of its own,
    // with size 0 and no JSON.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[3]["kind"], "end_of_stream");
    EXPECT_EQ(records[3]["size"], 0);
    EXPECT_EQ(records[3]["json"], "");
    EXPECT_EQ(records[3]["note"], "Client finished sending (half-close)");
    EXPECT_NE(records[4]["json"].get<std::string>().find("hello a, b, c"), std::string::npos) << records[4]["json"];
  }
}

TEST_F(GrpcCallTest, FailedCallHasNoHeadersAndItsHintInTheTrailers) {
  auto log = std::make_shared<CallLog>();
  ASSERT_TRUE(invoke(tab("fail", "Fail", R"({"code": 5})"), log));
  ASSERT_TRUE(log->wait_closed());
  const auto events = log->snapshot();
  // This failure brings no headers event, and its metadata is found in the trailers of the closing
  // event. An OK status without messages is reported the other way round, as
  // TrailersOnlyOkAnswerIsTheHeaders shows.
  EXPECT_EQ(types_of(events), (std::vector<std::string>{"messages", "closed"}));
  EXPECT_EQ(events.back()["status"]["code"], 5);
  EXPECT_EQ(events.back()["status"]["local"], false);
  EXPECT_EQ(row_value(events.back()["trailers"], "x-demo-hint"), "set code 1-16 in FailRequest");
}

TEST_F(GrpcCallTest, LocalDeadlineEndsTheCallAfterItsGrace) {
  auto log = std::make_shared<CallLog>();
  // Twenty ticks a second apart take about 20 seconds, so the server cannot finish before the
  // one-second deadline.
  RequestTabState t = tab("slow", "Countdown", R"({"count": 20, "interval_ms": 1000})");
  t.grpc.deadline_ms = 1000;
  // Taken before the invoke, so the measured time includes connecting and cannot come out shorter
  // than the wait itself.
  const auto started = std::chrono::steady_clock::now();
  auto info = invoke(std::move(t), log);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->deadline_ms, 1000u);
  ASSERT_TRUE(log->wait_closed());
  const auto took = std::chrono::steady_clock::now() - started;
  // Copied rather than bound by reference, because the element belongs to a temporary list that is
  // gone after this statement.
  const json closed = log->snapshot().back();
  EXPECT_EQ(closed["status"]["code"], 4);
  EXPECT_EQ(closed["status"]["name"], "DEADLINE_EXCEEDED");
  EXPECT_EQ(closed["status"]["message"], "Deadline of 1000 ms exceeded (ended by Corvanite)");
  EXPECT_EQ(closed["status"]["local"], true);
  // The status was made on this side, so there are no trailers from the server to show.
  EXPECT_TRUE(closed["trailers"].empty());
  // 1250 ms is the 1000 ms deadline plus 250 ms of grace.
  EXPECT_GE(took, 1250ms);  // never before the deadline and its grace
}

TEST_F(GrpcCallTest, CancelOnAnOpenCallFlushesItsRecordsFirst) {
  auto log = std::make_shared<CallLog>();
  ASSERT_TRUE(invoke(tab("cancel", "Countdown", R"({"count": 20, "interval_ms": 1000})"), log));
  ASSERT_TRUE(log->wait([](const auto& e) { return types_of(e).size() >= 2; }));  // the request and the headers
  EXPECT_TRUE(grpc_cancel(engine, "cancel").value_or(false));
  ASSERT_TRUE(log->wait_closed());
  const auto events = log->snapshot();
  const json& closed = events.back();
  EXPECT_EQ(closed["status"]["code"], 1);
  EXPECT_EQ(closed["status"]["message"], "Cancelled by you");
  EXPECT_EQ(closed["status"]["local"], true);
  // The request that was already sent still counts in the final numbers after a cancel.
  EXPECT_EQ(closed["stats"]["sent_messages"], 1);
  EXPECT_EQ(records_of(events).front()["direction"], "sent");
  // Polled because the entry may still be listed for a moment after the closed event has arrived.
  EXPECT_TRUE(eventually([&] { return grpc_open_calls(engine)->empty(); }));
  // With no call left, cancelling answers false and is not an error. The fallback of true makes an
  // unexpected error fail this check as well.
  EXPECT_FALSE(grpc_cancel(engine, "cancel").value_or(true));
}

TEST_F(GrpcCallTest, CancelWhileConnectingFailsTheInvoke) {
  // A TLS listener that never answers: the connect waits in its handshake.
  boost::asio::io_context io;
  // The system completes the TCP connection from the listen queue although nothing accepts it, so
  // the client gets as far as the TLS handshake and waits there. Port 0 picks a free port.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string url = "grpcs://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  auto log = std::make_shared<CallLog>();
  auto pending = invoke_later(tab("wait", "SayHello", "{}", url), log);
  // A call is registered before its connection is ready. Without this wait, the checks below could
  // run before there is anything to cancel.
  ASSERT_TRUE(eventually([&] { return !grpc_open_calls(engine)->empty(); }));
  EXPECT_EQ(*grpc_open_calls(engine), std::vector<std::string>{"wait"});
  auto sent = grpc_send(engine, "wait", "{}", std::nullopt);
  // To a send, a connecting call looks like no call at all, while ending its stream is refused
  // with a reason of its own.
  EXPECT_EQ(error_text(sent), "No open call. Click Invoke first.");
  EXPECT_EQ(grpc_end_stream(engine, "wait").error().message, "Still connecting");
  EXPECT_TRUE(grpc_cancel(engine, "wait").value_or(false));
  auto result = testing::finish(pending);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(result.error().message, "Call cancelled while connecting");
  EXPECT_TRUE(grpc_open_calls(engine)->empty());
  // A call cancelled at this stage fails its invoke and sends no events, not even a closed one.
  EXPECT_TRUE(log->snapshot().empty());

  // Of two quick invokes of one tab, the first is cancelled by the second, which gets the
  // next call id.
  auto first = invoke_later(tab("twice", "SayHello", "{}", url), log);
  // The first invoke must be registered before the second starts; otherwise the second could
  // register first and be the one cancelled.
  ASSERT_TRUE(eventually([&] { return !grpc_open_calls(engine)->empty(); }));
  auto second_log = std::make_shared<CallLog>();
  // Uses the default demo address, so this call can connect and finish while the first one hangs
  // on the silent listener.
  auto second = invoke(tab("twice", "SayHello", "{}"), second_log);
  auto first_result = testing::finish(first);
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error().message, "Call cancelled while connecting");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second_log->wait_closed());
  const auto ids = second->call_id;
  // The counter holds the last id given out, so equality means that the second call has the newest
  // one.
  EXPECT_EQ(std::stoull(ids), engine.live->grpc_calls->counter.load());
}

TEST_F(GrpcCallTest, SendRefusalsAndTheSizeLimit) {
  auto log = std::make_shared<CallLog>();
  // Ticks a minute apart: the call stays open however long the large sends below take.
  ASSERT_TRUE(invoke(tab("unary-slow", "Countdown", R"({"count": 10, "interval_ms": 60000})"), log));
  // A message that does not fit is reported before the call's kind.
  EXPECT_TRUE(error_text(grpc_send(engine, "unary-slow", R"({"nope": 1})", std::nullopt))
                  .starts_with("The request message does not match corvanite.demo.v1.CountdownRequest:"));
  // An empty object does fit the request type, so here the refusal comes from the kind of call.
  EXPECT_EQ(error_text(grpc_send(engine, "unary-slow", "{}", std::nullopt)),
            "A Server streaming call takes one request message, sent on Invoke. Invoke again to send another.");
  // The sending side of this call takes nothing after the invoke, so there is no stream left to
  // end and the answer is false.
  EXPECT_FALSE(grpc_end_stream(engine, "unary-slow").value_or(true));

  auto greetings_log = std::make_shared<CallLog>();
  ASSERT_TRUE(invoke(tab("big", "LotsOfGreetings"), greetings_log));
  // HelloRequest{greeting}: a tag byte and a 4-byte length before the text.
  const std::string fits = R"({"greeting": ")" + std::string(67'108'864 - 5, 'g') + "\"}";
  auto sent = grpc_send(engine, "big", fits, std::nullopt);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->bytes, 67'108'864u);
  // One more letter gives 67,108,865 encoded bytes, the smallest size that is refused.
  const std::string over = R"({"greeting": ")" + std::string(67'108'864 - 4, 'g') + "\"}";
  EXPECT_EQ(error_text(grpc_send(engine, "big", over, std::nullopt)), "The message is 67108865 bytes; the limit is 64 MB");
  EXPECT_TRUE(grpc_cancel(engine, "unary-slow").value_or(false));
  (void)grpc_cancel(engine, "big");  // the server may have ended the call over its own limit
  EXPECT_TRUE(log->wait_closed());
  EXPECT_TRUE(greetings_log->wait_closed());
}

TEST_F(GrpcCallTest, OpenCallsInByteOrderAndEngineDropEndsThem) {
  // An engine of the test's own, so that its last copy can go while calls run.
  testing::TempDir own_dir;
  auto started = new_core_engine({.data_dir = own_dir.path(), .credential_store = keychain, .runtime = {},
                                  .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0});
  ASSERT_TRUE(started) << started.error().message;
  // The engine is moved in, not copied, and held in an optional, so that reset() can let go of the
  // last copy at a chosen point in the test.
  std::optional<CoreEngine> own(std::move(*started));
  std::vector<std::shared_ptr<CallLog>> logs;
  for (const char* id : {"b", "A", "a"}) {
    logs.push_back(std::make_shared<CallLog>());
    GrpcEventSink sink = CallLog::sink_of(logs.back());
    auto work = grpc_invoke_core(*own, tab(id, "Countdown", R"({"count": 20, "interval_ms": 1000})"), std::move(sink));
    ASSERT_TRUE(testing::run_sync(*own->runtime, std::move(work)));
  }
  // The calls were started as b, A, a. Their bytes are 0x62, 0x41 and 0x61, so the sorted list
  // puts upper case first.
  EXPECT_EQ(*grpc_open_calls(*own), (std::vector<std::string>{"A", "a", "b"}));
  // The engine's end ends every call (as a closed tab) and waits for their tasks.
  own.reset();
  for (const auto& log : logs) {
    // There is no wait_closed() here on purpose: the closed event has to be in the log as soon as
    // reset() has returned.
    const auto events = log->snapshot();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "closed");
    EXPECT_EQ(events.back()["status"]["message"], "Tab closed");
  }
}

TEST_F(GrpcCallTest, DeadlineReachesTheGrpcPeer) {
  const auto port = testing::free_tcp_port();
  testing::PeerProcess server({CORVANITE_GRPC_TEST_SERVER, std::to_string(port)}, "");
  // The process needs time to start listening; an invoke sent earlier could be refused by the
  // port.
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  auto log = std::make_shared<CallLog>();
  RequestTabState t = peer_tab("peer", port, "UnaryCall", R"({"responseSize": 3})");
  t.grpc.deadline_ms = 5000;
  ASSERT_TRUE(invoke(std::move(t), log));
  ASSERT_TRUE(log->wait_closed());
  const auto events = log->snapshot();
  ASSERT_EQ(types_of(events), (std::vector<std::string>{"messages", "headers", "messages", "closed"}));
  // The peer echoes what is left of the deadline it received (grpc-timeout 5000000u).
  const int left = std::stoi(row_value(events[1]["metadata"], "x-deadline-ms"));
  // Allows up to a second to be used up before the peer reads the deadline. The upper bound holds
  // because the remaining time cannot grow.
  EXPECT_GT(left, 4000);
  EXPECT_LE(left, 5000);
  EXPECT_EQ(events.back()["status"]["code"], 0);
}

TEST_F(GrpcCallTest, TrailersOnlyOkAnswerIsTheHeaders) {
  // A stream that ends without a message comes back as one header block holding the status.
  const auto port = testing::free_tcp_port();
  testing::PeerProcess server({CORVANITE_GRPC_TEST_SERVER, std::to_string(port)}, "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  auto log = std::make_shared<CallLog>();
  // The empty request asks for no responses, so the peer ends the stream without sending a
  // message.
  ASSERT_TRUE(invoke(peer_tab("empty", port, "StreamingOutputCall", "{}"), log));
  ASSERT_TRUE(log->wait_closed());
  const auto events = log->snapshot();
  ASSERT_EQ(types_of(events), (std::vector<std::string>{"messages", "headers", "closed"}));
  // The single header block is reported as the headers event, status row included. It is not
  // repeated as trailers, which are therefore empty below.
  EXPECT_EQ(row_value(events[1]["metadata"], "grpc-status"), "0");
  EXPECT_EQ(events[2]["status"]["code"], 0);
  EXPECT_EQ(events[2]["status"]["name"], "OK");
  EXPECT_TRUE(events[2]["trailers"].empty());
  EXPECT_EQ(CallLog::received_in(events), 0u);
}

TEST_F(GrpcCallTest, BidiMessagesInterleaveOnThePythonPeer) {
  const auto port = testing::free_tcp_port();
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/peers/grpcio_hello_server.py";
  testing::PeerProcess server({"/usr/bin/python3", script, std::to_string(port)}, "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  auto log = std::make_shared<CallLog>();
  // The hello service is the same as on the demo server; just the address points to the Python
  // peer.
  ASSERT_TRUE(invoke(tab("py", "BidiHello", "", "grpc://127.0.0.1:" + std::to_string(port)), log));
  for (std::size_t i = 1; i <= 3; ++i) {
    const std::string message = fmt::format(R"({{"greeting": "n{}"}})", i);
    ASSERT_TRUE(grpc_send(engine, "py", message, "sent " + std::to_string(i)));
    // Waiting for the i-th reply before sending again is what makes the order fixed. Without it,
    // two sends could come before a reply and the alternation checked below would fail. The
    // condition runs under the log's mutex, so it uses received_in().
    ASSERT_TRUE(log->wait([&](const auto& events) { return CallLog::received_in(events) == i; }));
  }
  EXPECT_TRUE(grpc_end_stream(engine, "py").value_or(false));
  // Ending the stream a second time is not an error; it reports that there was nothing left to
  // end.
  EXPECT_FALSE(grpc_end_stream(engine, "py").value_or(true));
  // The peer holds the stream open a while after the half-close.
  EXPECT_EQ(error_text(grpc_send(engine, "py", "{}", std::nullopt)),
            "You already ended the stream; Invoke again to start a new call.");
  ASSERT_TRUE(log->wait_closed());
  const auto records = records_of(log->snapshot());
  // Three sends, three replies and the half-close.
  ASSERT_EQ(records.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(records[i]["direction"], i % 2 == 0 ? "sent" : "received") << i;
    // Sequence numbers start at 1 and run through both directions, so the first reply is number 2.
    EXPECT_EQ(records[i]["seq"], i + 1);
  }
  EXPECT_EQ(records[0]["note"], "sent 1");
  EXPECT_NE(records[5]["json"].get<std::string>().find("hello n3"), std::string::npos);
  EXPECT_EQ(records[6]["kind"], "end_of_stream");
  EXPECT_EQ(log->snapshot().back()["status"]["code"], 0);
}

TEST_F(GrpcCallTest, InvokeRefusals) {
  auto log = std::make_shared<CallLog>();
  RequestTabState http = tab("h", "SayHello");
  http.protocol = RequestProtocol::Http;
  auto refused = invoke(http, log);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message, "\"Call h\" is not a gRPC request");
  // The misspelt field is not part of HelloRequest, so the message is refused before a call is
  // registered.
  auto mismatch = invoke(tab("m", "SayHello", R"({"greting": 1})"), log);
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().message.starts_with("The request message does not match hello.HelloRequest:"))
      << mismatch.error().message;
  EXPECT_TRUE(grpc_open_calls(engine)->empty());
  EXPECT_EQ(engine.live->grpc_calls->counter.load(), 0u);  // no id taken before registration
  // The refusals are reported through the returned errors alone; neither invoke sent an event to
  // the log.
  EXPECT_TRUE(log->snapshot().empty());
}

}  // namespace
}  // namespace corvanite
