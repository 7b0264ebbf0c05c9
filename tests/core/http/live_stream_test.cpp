// Responses shown live while they arrive, against the built-in test server's streamed
// endpoints and small scripted servers: the messages on the stream sink, their order
// and fields, cancelling and the time limit during a stream, and live decoding.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/http/engine.h"
#include "core/http/send_request.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/util/sha256.h"
#include "tests/core/http/compress_fixtures.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

// Runs whole requests through engine_execute over loopback and checks both outputs: the messages
// pushed to the stream sink during the transfer and the result returned at its end. Recorder
// stores what the sink receives and hands out copies; the fixture owns the runtime, engine state
// and built-in server, and its start() and send() launch a request without or with waiting for it.
// Tests that need exact bytes on the wire point the tab at a LoopbackServer instead. A Recorder
// must outlive the request it listens to, because its sink holds a pointer to it.
class Recorder {
 public:
  StreamSink sink() {
    return [this](const StreamMessage& message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    };
  }
  // Returns a copy taken under the lock, so a test can look at it while the request is still
  // adding messages.
  std::vector<StreamMessage> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Flattens the batches into one list in arrival order, so tests do not depend on how events were
  // grouped. The lock is taken inside messages(); taking it here as well would deadlock, as
  // std::mutex is not recursive.
  std::vector<StreamEvent> events() {
    std::vector<StreamEvent> out;
    for (const auto& m : messages()) {
      if (const auto* batch = std::get_if<StreamBatch>(&m)) out.insert(out.end(), batch->events.begin(), batch->events.end());
    }
    return out;
  }

 private:
  // Guards messages_, which the sink appends to while the test thread may be reading.
  std::mutex mutex_;
  std::vector<StreamMessage> messages_;
};

//! opened first, then batches only, then exactly one closed.
void expect_message_order(const std::vector<StreamMessage>& messages) {
  ASSERT_GE(messages.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<StreamOpened>(messages.front()));
  EXPECT_TRUE(std::holds_alternative<StreamClosed>(messages.back()));
  // The bounds skip the first and last message. With just two messages the loop does not run, so a
  // stream without any batch is valid.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) EXPECT_TRUE(std::holds_alternative<StreamBatch>(messages[i])) << i;
}

class LiveStreamTest : public ::testing::Test {
 protected:
  LiveStreamTest() {
    slot_ = new_debug_server_slot(runtime_, 0);
    port_ = ensure_debug_server(*slot_).value().port;
  }
  // The server is stopped first, while the runtime it was created with is still running.
  ~LiveStreamTest() override {
    stop_debug_server(*slot_);
    runtime_->shutdown();
  }

  // Each tab gets the id "live-tab", which is also the key the cancel test uses to find its
  // request.
  RequestTabState tab(std::string path, std::uint32_t timeout_ms = 0) {
    RequestTabState t = new_request_tab("live-tab", "Live");
    t.url = "http://127.0.0.1:" + std::to_string(port_) + path;
    t.network.timeout_ms = timeout_ms;
    return t;
  }

  // Returns at once, so a test can watch or cancel the stream. The recorder is taken by reference
  // and must stay alive until the future has finished.
  std::future<Result<HttpExecutionResult>> start(RequestTabState t, Recorder& recorder) {
    // The scope is held by reference while the execution runs: it must outlive it.
    return testing::start(*runtime_, engine_execute(*runtime_, state_, scope_, std::move(t), "", {},
                                                    kMaxResponseBodyBytes, recorder.sink()));
  }
  // Blocks until the execution is over, so the recorder holds the complete sequence when this
  // returns.
  Result<HttpExecutionResult> send(RequestTabState t, Recorder& recorder) {
    auto future = start(std::move(t), recorder);
    return testing::finish(future);
  }

  // Declared first and therefore destroyed last, after the state, scope and server slot that are
  // used with it.
  std::shared_ptr<Runtime> runtime_ = std::make_shared<Runtime>(2, 2);
  HttpEngineState state_;
  ExecScope scope_;
  std::shared_ptr<DebugServerSlot> slot_;
  std::uint16_t port_ = 0;
};

TEST_F(LiveStreamTest, EventStreamArrivesAsSseEvents) {
  Recorder recorder;
  auto result = send(tab("/__debug/sse?interval_ms=5&count=5"), recorder);
  ASSERT_TRUE(result) << result.error().message;
  const auto messages = recorder.messages();
  expect_message_order(messages);
  const auto& opened = std::get<StreamOpened>(messages.front());
  EXPECT_EQ(opened.mode, StreamMode::Sse);
  EXPECT_EQ(opened.status_code, 200);
  EXPECT_EQ(opened.content_type, "text/event-stream; charset=utf-8");
  EXPECT_EQ(opened.content_length, std::nullopt);
  EXPECT_EQ(opened.http_version, "HTTP/1.1");
  EXPECT_FALSE(opened.note);

  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 5u);
  const std::vector<std::string> names{"price", "message", "price", "message", "status"};
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Sequence numbers count from 1 without gaps, while the index counts from 0.
    EXPECT_EQ(events[i].seq, i + 1);
    EXPECT_EQ(events[i].kind, StreamEventKind::Sse);
    EXPECT_EQ(events[i].event, names[i]);
    EXPECT_EQ(events[i].id, std::to_string(i + 1));
    EXPECT_TRUE(events[i].is_json) << events[i].data;
    EXPECT_NE(events[i].data.find("\"seq\":" + std::to_string(i + 1)), std::string::npos);
  }
  // The connection comment's "retry" belongs to the first event only, and its bytes too.
  EXPECT_EQ(events[0].retry_ms, 3000u);
  EXPECT_EQ(events[1].retry_ms, std::nullopt);
  // An event's byte count covers its raw text on the wire, not just its data; the first one also
  // carries the opening comment, hence the margin of 50.
  EXPECT_GT(events[0].bytes, events[0].data.size() + 50);

  const auto& closed = std::get<StreamClosed>(messages.back());
  EXPECT_EQ(closed.reason, StreamCloseReason::Completed);
  EXPECT_TRUE(closed.message.starts_with("Stream completed: 5 event(s), ")) << closed.message;
  EXPECT_EQ(closed.progress.events, 5u);
  // This body has no content coding, so decoded bytes, wire bytes and the stored body all have the
  // same size.
  EXPECT_EQ(closed.progress.bytes_received, result->body->size());
  EXPECT_EQ(closed.progress.wire_bytes, result->body->size());
  // The result is whole, as without a stream.
  EXPECT_EQ(result->status_code, 200);
  EXPECT_NE(result->body->find("tick 2"), std::string::npos);
  EXPECT_TRUE(result->warnings.empty());
}

TEST_F(LiveStreamTest, NdjsonChunkedAndDownloadModes) {
  struct Case {
    std::string path;
    StreamMode mode;
    StreamEventKind kind;
    // Compared only in the Ndjson case; the 0 in the other two cases is not an expectation.
    std::size_t events;
  };
  const std::vector<Case> cases = {
      {"/__debug/chunked-ndjson?rate_per_sec=2000&count=40", StreamMode::Ndjson, StreamEventKind::Line, 40},
      {"/__debug/chunked?interval_ms=2&count=4", StreamMode::Chunked, StreamEventKind::Chunk, 0},
      {"/__debug/download?size_mb=2&rate_mbps=0", StreamMode::Download, StreamEventKind::Chunk, 0},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto result = send(tab(c.path), recorder);
    ASSERT_TRUE(result) << c.path << ": " << result.error().message;
    const auto messages = recorder.messages();
    expect_message_order(messages);
    EXPECT_EQ(std::get<StreamOpened>(messages.front()).mode, c.mode) << c.path;
    const auto events = recorder.events();
    const auto& closed = std::get<StreamClosed>(messages.back());
    EXPECT_EQ(closed.reason, StreamCloseReason::Completed) << c.path;
    EXPECT_EQ(closed.progress.wire_bytes, result->body->size()) << c.path;
    if (c.mode == StreamMode::Ndjson) {
      ASSERT_EQ(events.size(), c.events);
      for (const auto& e : events) {
        EXPECT_EQ(e.kind, StreamEventKind::Line);
        EXPECT_EQ(e.event, "line");
        EXPECT_TRUE(e.is_json);
        // The extra byte is the newline that ends the line, which is counted but not part of the
        // data.
        EXPECT_EQ(e.bytes, e.data.size() + 1);
      }
    } else if (c.mode == StreamMode::Chunked) {
      ASSERT_FALSE(events.empty());
      std::string joined;
      for (const auto& e : events) {
        EXPECT_EQ(e.kind, StreamEventKind::Chunk);
        EXPECT_FALSE(e.is_binary);
        joined += e.data;
      }
      // How the body was split is left open; the pieces only have to add up to it, with one event
      // per counted chunk.
      EXPECT_EQ(joined, *result->body);
      EXPECT_EQ(closed.progress.chunks, events.size());
    } else {
      // A download reports progress only. Its known length is what makes a total and a percentage
      // possible.
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(closed.progress.total_bytes, result->body->size());
      EXPECT_EQ(closed.progress.percent, 100.0);
      EXPECT_GE(result->body->size(), 1'048'576u);
    }
  }
}

// A large body of known length shown live is hashed while it arrives, as one read whole
// is; a body cut at the limit, or of unknown length, is not.
TEST_F(LiveStreamTest, LargeBodyOfKnownLengthIsHashedAsItStreams) {
  struct Case {
    std::string path;
    std::uint64_t limit;
    bool hashed;
  };
  // The second case is the first with a limit below the body's size, so only the cut can explain
  // the missing digest. The third has no length in advance, as it is sent chunked.
  const std::vector<Case> cases = {
      {"/__debug/download?size_mb=2&rate_mbps=0", kMaxResponseBodyBytes, true},
      {"/__debug/download?size_mb=2&rate_mbps=0", 1'100'000, false},
      {"/__debug/chunked?interval_ms=2&count=4", kMaxResponseBodyBytes, false},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto future = testing::start(*runtime_, engine_execute(*runtime_, state_, scope_, tab(c.path), "", {}, c.limit,
                                                           recorder.sink()));
    auto result = testing::finish(future);
    ASSERT_TRUE(result) << c.path << ": " << result.error().message;
    ASSERT_TRUE(std::holds_alternative<StreamOpened>(recorder.messages().front())) << c.path;
    EXPECT_EQ(result->body_sha256.has_value(), c.hashed) << c.path << " limit " << c.limit;
    if (result->body_sha256) {
      // The digest built up during the transfer must equal one computed afterwards over the stored
      // body.
      EXPECT_EQ(*result->body_sha256, sha256_hex(*result->body)) << c.path;
    }
  }
}

// A download of known length is read straight into the body's room: when it ends early
// (the time limit, a connection that closes short of its length) the body holds exactly
// the bytes that arrived, and has no digest.
TEST_F(LiveStreamTest, ADownloadThatEndsEarlyKeepsWhatArrived) {
  // 2,097,152 bytes are sent under a Content-Length of 3,145,728, so the connection ends 1,048,576
  // bytes short.
  std::string sent(2 * 1024 * 1024, '\0');
  // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two buffer
  // sizes and a block stored at the wrong place shows up in the comparison.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 131) % 251);
  testing::LoopbackServer short_server(
      testing::ServerMode::Respond,
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3145728\r\n\r\n" + sent);
  struct Case {
    const char* name;
    RequestTabState tab;
    StreamCloseReason reason;
    const std::string* body;  //!< the bytes the body must hold, when known
  };
  RequestTabState cut_short = tab("");
  cut_short.url = "http://127.0.0.1:" + std::to_string(short_server.port()) + "/";
  // How much arrives before the 150 ms limit varies from run to run, so that case has no expected
  // body and is held to the size bounds only.
  const std::vector<Case> cases = {
      {"time limit", tab("/__debug/download?size_mb=4&rate_mbps=8", 150), StreamCloseReason::TimedOut, nullptr},
      {"connection closed short", cut_short, StreamCloseReason::Error, &sent},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto result = send(c.tab, recorder);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    const auto messages = recorder.messages();
    expect_message_order(messages);
    EXPECT_EQ(std::get<StreamOpened>(messages.front()).mode, StreamMode::Download) << c.name;
    const auto& closed = std::get<StreamClosed>(messages.back());
    EXPECT_EQ(closed.reason, c.reason) << c.name << ": " << closed.message;
    EXPECT_EQ(closed.progress.wire_bytes, result->body->size()) << c.name;
    EXPECT_GT(result->body->size(), 0u) << c.name;
    // The bound is the length the short server announced. A body left at the full size reserved
    // for it, with an unfilled end, would fail here.
    EXPECT_LT(result->body->size(), 3'145'728u) << c.name;
    if (c.body) {
      EXPECT_TRUE(*result->body == *c.body) << c.name;
    }
    // A digest of part of a body could be mistaken for that of the whole, so an early end leaves
    // it unset.
    EXPECT_FALSE(result->body_sha256.has_value()) << c.name;
  }
}

TEST_F(LiveStreamTest, CancelClosesTheStreamAndTheResultStaysNormal) {
  Recorder recorder;
  // Uses start() and not send(), because the cancel has to come while the request is running.
  auto future = start(tab("/__debug/sse?interval_ms=10&count=0"), recorder);
  // Wait (bounded) until events flow, then cancel by the tab's key.
  corvanite::testing::poll_until([&] { return recorder.events().size() >= 2; }, std::chrono::seconds(6));
  // Stops the test here if the wait ran out, so the cancel below is known to hit a stream that has
  // already delivered events.
  ASSERT_GE(recorder.events().size(), 2u);
  EXPECT_TRUE(cancel_in_flight_request(state_, "live-tab"));
  auto result = testing::finish(future);
  // A cancel after the stream has opened is not an error: the call succeeds with the partial body
  // and says so in a warning.
  ASSERT_TRUE(result) << result.error().message;
  const auto messages = recorder.messages();
  expect_message_order(messages);
  const auto& closed = std::get<StreamClosed>(messages.back());
  EXPECT_EQ(closed.reason, StreamCloseReason::Cancelled);
  EXPECT_TRUE(closed.message.starts_with("Cancelled: connection closed after ")) << closed.message;
  ASSERT_FALSE(result->warnings.empty());
  EXPECT_EQ(result->warnings.back(), closed.message + ". The response below holds everything received until then.");
  EXPECT_FALSE(result->body->empty());
  // The finished request must have removed its entry, or a later cancel by the same key would find
  // a stale one.
  EXPECT_EQ(state_.in_flight->size(), 0u);
}

TEST_F(LiveStreamTest, TimeLimitEndsAFiniteStreamButNotAnEventStream) {
  Recorder chunked;
  auto cut = send(tab("/__debug/chunked?interval_ms=20&count=0", 300), chunked);
  ASSERT_TRUE(cut) << cut.error().message;
  // Kept in a variable because closed refers into it; messages() returns a temporary that would be
  // gone after the statement.
  const auto chunked_messages = chunked.messages();
  const auto& closed = std::get<StreamClosed>(chunked_messages.back());
  EXPECT_EQ(closed.reason, StreamCloseReason::TimedOut);
  EXPECT_TRUE(closed.message.starts_with("Request timeout (300 ms) reached; connection closed after ")) << closed.message;
  EXPECT_EQ(cut->warnings.back(), closed.message + ". The response below holds everything received until then.");

  Recorder sse;
  // Eight events 60 ms apart need more than the 300 ms limit, yet all of them arrive and the
  // stream completes.
  auto whole = send(tab("/__debug/sse?interval_ms=60&count=8", 300), sse);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(std::get<StreamClosed>(sse.messages().back()).reason, StreamCloseReason::Completed);
  EXPECT_EQ(sse.events().size(), 8u);
}

TEST_F(LiveStreamTest, SmallAnswersAndRequestsWithoutSinkAreNotStreamed) {
  Recorder recorder;
  auto result = send(tab("/__debug/fast-ok"), recorder);
  ASSERT_TRUE(result) << result.error().message;
  // No message at all, not even an opened one: such an answer comes back only as the result.
  EXPECT_TRUE(recorder.messages().empty());

  // The temporary scope is enough here because run_sync waits within the same expression, and the
  // temporary lives until that ends.
  auto plain = testing::run_sync(*runtime_, engine_execute(*runtime_, state_, ExecScope{},
                                                           tab("/__debug/sse?interval_ms=1&count=2"), ""));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_NE(plain->body->find("tick 2"), std::string::npos);
}

// Builds a chunked response, each piece preceded by its length in hex, so 26 bytes start with
// "1a". The headers must be empty or end in CRLF. A piece must not be empty, since a length of 0
// marks the end of the body.
std::string chunked_answer(const std::string& headers, const std::vector<std::string>& pieces) {
  std::string out = "HTTP/1.1 200 OK\r\n" + headers + "Transfer-Encoding: chunked\r\n\r\n";
  for (const auto& piece : pieces) out += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  return out + "0\r\n\r\n";
}

TEST_F(LiveStreamTest, GzipIsDecodedLiveAndCorruptDataGivesOneDecoderError) {
  const std::string text = "data: {\"n\":1}\n\ndata: {\"n\":2}\n\n";
  {
    testing::LoopbackServer server(testing::ServerMode::Respond,
                                   chunked_answer("Content-Type: text/event-stream\r\nContent-Encoding: gzip\r\n",
                                                  {testing::compress::gzip(text)}));
    RequestTabState t = tab("");
    t.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    Recorder recorder;
    auto result = send(t, recorder);
    ASSERT_TRUE(result) << result.error().message;
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].data, "{\"n\":2}");
    const auto messages = recorder.messages();
    const auto& closed = std::get<StreamClosed>(messages.back());
    // The 30 bytes of decoded text count as received, and the compressed size counts as wire
    // bytes, so the two differ once a coding is in use.
    EXPECT_EQ(closed.progress.bytes_received, text.size());
    EXPECT_EQ(closed.progress.wire_bytes, testing::compress::gzip(text).size());
  }
  {
    std::string packed = testing::compress::gzip(std::string(4000, 'a') + "\n" + std::string(4000, 'b'));
    // Damages 8 bytes a third of the way in, past the 10-byte gzip header, so decoding starts
    // normally and fails later.
    for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 8; ++i) packed[i] = '\xff';
    testing::LoopbackServer server(testing::ServerMode::Respond,
                                   chunked_answer("Content-Type: text/plain\r\nContent-Encoding: gzip\r\n",
                                                  {packed.substr(0, 10), packed.substr(10), "tail"}));
    RequestTabState t = tab("");
    t.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    Recorder recorder;
    auto result = send(t, recorder);
    ASSERT_TRUE(result) << result.error().message;
    const auto events = recorder.events();
    // The "tail" chunk comes after the damage, so an error raised once per chunk instead of once
    // per stream would be counted here.
    std::size_t decoder_errors = 0;
    for (const auto& e : events) {
      if (e.event != "decoder-error") continue;
      ++decoder_errors;
      EXPECT_EQ(e.kind, StreamEventKind::Chunk);
      // The error notice is not data from the server, so it adds no bytes.
      EXPECT_EQ(e.bytes, 0u);
      EXPECT_TRUE(e.data.starts_with("Live decompression failed (")) << e.data;
      EXPECT_TRUE(e.data.ends_with("); showing raw bytes from here on.")) << e.data;
    }
    EXPECT_EQ(decoder_errors, 1u);
    // Only the live view loses its decoding; the transfer itself reached its last chunk and counts
    // as completed.
    EXPECT_EQ(std::get<StreamClosed>(recorder.messages().back()).reason, StreamCloseReason::Completed);
  }
}

// The first chunk is 0xb = 11 bytes, exactly "data: one" and two newlines. The second announces
// 0x20 = 32 bytes, of which 8 arrive before the connection ends.
TEST_F(LiveStreamTest, ReadFailureClosesTheStreamWithAnErrorAndTheResultStands) {
  // One whole event, then the connection ends inside the next chunk.
  testing::LoopbackServer server(testing::ServerMode::Respond,
                                 "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "b\r\ndata: one\n\n\r\n20\r\ndata: tw");
  RequestTabState t = tab("");
  t.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  Recorder recorder;
  auto result = send(t, recorder);
  // The status and headers were already received, so a read that fails in the body still gives a
  // result, with the failure as its last warning.
  ASSERT_TRUE(result) << result.error().message;
  const auto messages = recorder.messages();
  expect_message_order(messages);
  const auto& closed = std::get<StreamClosed>(messages.back());
  EXPECT_EQ(closed.reason, StreamCloseReason::Error);
  EXPECT_TRUE(closed.message.starts_with("Response body read failed: ")) << closed.message;
  EXPECT_NE(closed.message.find(" (after 1 event(s), "), std::string::npos) << closed.message;
  // The unfinished event is not delivered after a failed read.
  EXPECT_EQ(recorder.events().size(), 1u);
  ASSERT_FALSE(result->warnings.empty());
  EXPECT_EQ(result->warnings.back(), closed.message + ". The response below holds everything received until then.");
}

TEST_F(LiveStreamTest, BodyLimitClosesTheStreamAsTruncated) {
  Recorder recorder;
  auto future = testing::start(*runtime_, engine_execute(*runtime_, state_, scope_,
                                                         tab("/__debug/download?size_mb=2&rate_mbps=0"), "", {},
                                                         1'100'000, recorder.sink()));
  auto result = testing::finish(future);
  ASSERT_TRUE(result) << result.error().message;
  const auto messages = recorder.messages();
  const auto& closed = std::get<StreamClosed>(messages.back());
  EXPECT_EQ(closed.reason, StreamCloseReason::Truncated);
  EXPECT_TRUE(closed.message.starts_with("Body limit reached after ")) << closed.message;
  EXPECT_TRUE(result->body_truncated);
  // The count stops exactly at the limit, even if the last read brought more than was still
  // allowed.
  EXPECT_EQ(closed.progress.wire_bytes, 1'100'000u);
}

}  // namespace
}  // namespace corvanite
