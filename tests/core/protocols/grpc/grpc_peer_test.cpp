// gRPC calls against a gRPC++ server of grpc.testing.TestService on loopback, plaintext
// and TLS: the four kinds of method, statuses with details, compressed answers, the
// deadline the server received, cancel.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/protocols/grpc/descriptors.h"
#include "core/protocols/grpc/wire/connection.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"
#include "tests/core/protocols/grpc/proto_bytes.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

using testing::field_bytes;
using testing::field_varint;
// grpc.testing messages, written by hand.
std::string echo_status(int code, std::string_view message) {
  // The EchoStatus goes inside field 7 as a length-delimited message of its own: the code is field
  // 1 and the text field 2. A request built this way asks the server to end the call with that
  // status.
  return field_bytes(7, field_varint(1, static_cast<std::uint64_t>(code)) + field_bytes(2, message));
}
// Field 2 is the size of the body the server should answer with. Both fields are plain
// concatenation, since a protobuf message is a run of tagged fields with no outer frame.
std::string simple_request(int response_size, bool compressed = false) {
  std::string out = field_varint(2, static_cast<std::uint64_t>(response_size));
  // The flag is a wrapper message (BoolValue), so the true value sits one level deeper, as field 1
  // inside field 6. Writing a bare varint as field 6 would give the wrong wire type.
  if (compressed) out += field_bytes(6, field_varint(1, 1));
  return out;
}
std::string response_parameters(int size, int interval_us = 0) {
  // Field 2 is a repeated message, so joining several of these strings makes one request that asks
  // for several answers; the streaming tests below depend on that. An interval of 0 is left out,
  // which proto3 reads back as 0.
  return field_bytes(2, field_varint(1, static_cast<std::uint64_t>(size)) +
                            (interval_us ? field_varint(2, static_cast<std::uint64_t>(interval_us)) : ""));
}
// Body inside payload inside request. Each layer adds one tag byte and a length, so 40 body bytes
// become 42 and then 44, and 4 become 8. The size limit test relies on these totals.
std::string input_request(std::size_t payload) { return field_bytes(1, field_bytes(2, std::string(payload, 'p'))); }

// Gives the first match and compares names exactly, case included. A missing header and an empty
// value both come back as an empty view. The view points into `headers`, so it must not outlive
// that vector.
std::string_view header(const std::vector<HeaderPair>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

// What one finished call left behind. The closing status is kept apart from `events`, so in a
// normal answer events[0] is the head and events[1] the first message.
struct Outcome {
  std::vector<GrpcCallEvent> events;
  GrpcRawStatus status;
  std::vector<std::string> warnings;
  std::optional<TlsInspection> tls;
};

//! One call: `messages` are sent one at a time, each after the previous answer when
//! `lockstep`, else all at once; then the sending side closes (or the call is cancelled
//! after the first answer when `cancel_after_first`).
asio::awaitable<Result<Outcome>> call(Runtime& runtime, GrpcEndpoint endpoint, NetworkSettings network, std::string path,
                                      std::vector<std::string> messages, std::uint32_t deadline_ms = 0,
                                      bool lockstep = false, bool cancel_after_first = false) {
  // A failed connect is returned as the error of the Result, while a call that the server refuses
  // still gives an Outcome with a non-zero status. Tests therefore check has_value() before they
  // look at the status.
  auto connected = co_await grpc_h2_connect(runtime, endpoint, network, "");
  if (!connected) co_return std::unexpected(connected.error());
  Outcome out;
  out.warnings = connected->warnings;
  out.tls = connected->tls;
  GrpcCallSpec spec;
  spec.path = std::move(path);
  spec.metadata.append("user-agent", std::string(kGrpcUserAgent));
  spec.deadline_ms = deadline_ms;
  auto grpc = grpc_start_call(connected->sender, std::move(spec));
  std::size_t next_to_send = 0;
  // Sends the next message, if one is left, and closes the sending side in the same step as the
  // last one. In lockstep the answer to the last message runs this once more with nothing left to
  // send, so close_send() is then called a second time.
  auto send_one = [&] {
    if (next_to_send < messages.size()) grpc->send(messages[next_to_send++]);
    if (next_to_send == messages.size()) grpc->close_send();
  };
  // In lockstep just the first message goes out here; the rest are sent from the event loop below
  // as answers arrive. Sending them all here would hide a server or client that cannot interleave
  // the two directions.
  if (lockstep) {
    send_one();
  } else {
    while (next_to_send < messages.size()) send_one();
    // With no messages the loop above never runs, so the close has to happen here. Without it a
    // client-streaming method would keep waiting for the end of the requests.
    if (messages.empty()) grpc->close_send();
  }
  // Reads until the status, which ends the call. The bound keeps a stream that goes on delivering
  // events from holding the test forever.
  for (int i = 0; i < 10'000; ++i) {
    GrpcCallEvent event = co_await grpc->next();
    if (event.kind == GrpcCallEvent::Kind::Status) {
      out.status = std::move(event.status);
      break;
    }
    if (event.kind == GrpcCallEvent::Kind::Message) {
      // The loop goes on after the cancel, because the status that reports it still has to be
      // read. The message that triggered the cancel is recorded below like the others, so a
      // cancelled call shows one message.
      if (cancel_after_first) grpc->cancel();
      if (lockstep) send_one();
    }
    out.events.push_back(std::move(event));
  }
  co_return out;
}

std::size_t messages_in(const Outcome& outcome) {
  std::size_t n = 0;
  for (const auto& e : outcome.events) n += e.kind == GrpcCallEvent::Kind::Message;
  return n;
}

class GrpcPeerTest : public ::testing::Test {
 protected:
  // Starts a fresh server process for the test. The port is chosen first, since the server takes
  // it as an argument, and the wait comes last so that no test connects before the server is
  // listening. A fatal failure here makes gtest skip the test body.
  void SetUp() override {
    port = testing::free_tcp_port();
    server = std::make_unique<testing::PeerProcess>(
        std::vector<std::string>{CORVANITE_GRPC_TEST_SERVER, std::to_string(port)}, "");
    ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  }

  // Runs one call to the end from ordinary test code. The method name is appended to the service
  // path, so callers give just the last part, and the final `false` of the endpoint selects
  // plaintext.
  Result<Outcome> run(std::string method, std::vector<std::string> messages, std::uint32_t deadline_ms = 0,
                      bool lockstep = false, bool cancel_after_first = false) {
    GrpcEndpoint endpoint{"127.0.0.1", port, "", false};
    return testing::run_sync(runtime, call(runtime, endpoint, NetworkSettings{}, "/grpc.testing.TestService/" + method,
                                           std::move(messages), deadline_ms, lockstep, cancel_after_first));
  }

  // Members are destroyed in reverse order of declaration, so the server process object goes away
  // before the runtime does.
  Runtime runtime{2, 1};
  std::uint16_t port = 0;
  std::unique_ptr<testing::PeerProcess> server;
};

TEST_F(GrpcPeerTest, UnaryRoundTrip) {
  auto outcome = run("UnaryCall", {simple_request(10)});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // Head and one message: the status is not counted, as call() stores it separately.
  ASSERT_EQ(outcome->events.size(), 2u);
  EXPECT_EQ(outcome->events[0].kind, GrpcCallEvent::Kind::Head);
  EXPECT_EQ(header(outcome->events[0].headers, "content-type"), "application/grpc");
  // The comparison covers the encoded answer, not just its body: ten zero bytes as field 2 make 12
  // bytes, and wrapped as field 1 they make 14.
  EXPECT_EQ(outcome->events[1].message, field_bytes(1, field_bytes(2, std::string(10, '\0'))));
  const auto info = grpc_status_from_trailers(outcome->status, nullptr);
  EXPECT_EQ(info.code, 0);
  EXPECT_EQ(info.name, "OK");
  // `local` tells a status received from the server from one produced on this side; the cancel
  // test below expects the opposite value.
  EXPECT_FALSE(info.local);
  EXPECT_TRUE(header(outcome->events[0].headers, "x-deadline-ms").empty());  // no deadline was sent
}

TEST_F(GrpcPeerTest, ServerStatusIsShownAsSent) {
  auto outcome = run("UnaryCall", {echo_status(5, "no such user")});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(messages_in(*outcome), 0u);
  const auto info = grpc_status_from_trailers(outcome->status, nullptr);
  EXPECT_EQ(info.code, 5);
  EXPECT_EQ(info.name, "NOT_FOUND");
  EXPECT_EQ(info.message, "no such user");
  EXPECT_FALSE(info.local);
  EXPECT_TRUE(info.details.empty());
}

TEST_F(GrpcPeerTest, DeadlineArrivesAtTheServer) {
  auto outcome = run("UnaryCall", {simple_request(1)}, 5000);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  ASSERT_FALSE(outcome->events.empty());
  const std::string left(header(outcome->events[0].headers, "x-deadline-ms"));
  ASSERT_FALSE(left.empty());
  // The server reports the time it saw left, which can't be more than the 5000 ms sent. The lower
  // bound allows two seconds for connecting and delivery on a slow machine, yet still catches a
  // value in the wrong unit.
  EXPECT_GT(std::stoi(left), 3000);
  EXPECT_LE(std::stoi(left), 5000);
}

TEST_F(GrpcPeerTest, CompressedAnswerDecodes) {
  auto outcome = run("UnaryCall", {simple_request(50'000, true)});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  ASSERT_EQ(messages_in(*outcome), 1u);
  // The header shows that the answer really was compressed. Without this check the body comparison
  // below would also pass on an uncompressed answer.
  EXPECT_EQ(header(outcome->events[0].headers, "grpc-encoding"), "gzip");
  EXPECT_EQ(outcome->events[1].message, field_bytes(1, field_bytes(2, std::string(50'000, '\0'))));
  EXPECT_EQ(outcome->status.code, 0);
}

TEST_F(GrpcPeerTest, DetailsDecodeThroughThePoolOrBySize) {
  auto outcome = run("UnaryCall", {echo_status(3, "with details")});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // Without a pool the BadRequest detail can't be turned into JSON, so its type and size are what
  // is left to show. The Duration detail decodes even so, which makes the two details cover both
  // paths.
  const auto bare = grpc_status_from_trailers(outcome->status, nullptr);
  EXPECT_EQ(bare.code, 3);
  ASSERT_EQ(bare.details.size(), 2u);
  EXPECT_EQ(bare.details[0].type_url, "type.googleapis.com/google.rpc.BadRequest");
  EXPECT_FALSE(bare.details[0].json.has_value());
  EXPECT_GT(bare.details[0].size, 0u);
  EXPECT_EQ(bare.details[1].type_url, "type.googleapis.com/google.protobuf.Duration");
  // The expected value holds its own quotes because the detail is JSON text, and a Duration is a
  // string in JSON.
  EXPECT_EQ(bare.details[1].json, "\"1.500s\"");

  auto pool = testing::error_details_pool();
  ASSERT_TRUE(pool.has_value()) << pool.error().message;
  // The same received status is decoded a second time, now with descriptors for the error detail
  // types, so the difference in the result comes from the pool alone.
  const auto rich = grpc_status_from_trailers(outcome->status, (*pool)->pool);
  EXPECT_EQ(rich.details[0].json, testing::kBadRequestJson);
}

TEST_F(GrpcPeerTest, StreamingKinds) {
  // One request carries three response parameters and so asks for three answers. The empty body
  // must still count as a message, and 70,000 bytes is more than HTTP/2's default flow-control
  // window of 65,535.
  auto server_streaming =
      run("StreamingOutputCall", {response_parameters(3) + response_parameters(0) + response_parameters(70'000)});
  ASSERT_TRUE(server_streaming.has_value()) << server_streaming.error().message;
  EXPECT_EQ(messages_in(*server_streaming), 3u);
  EXPECT_EQ(server_streaming->status.code, 0);

  auto client_streaming = run("StreamingInputCall", {input_request(10), input_request(20), input_request(30'000)});
  ASSERT_TRUE(client_streaming.has_value()) << client_streaming.error().message;
  ASSERT_EQ(messages_in(*client_streaming), 1u);
  // The server answers with the sum of the body sizes it received: 10 + 20 + 30,000 = 30,030. A
  // lost or truncated message would change the number.
  EXPECT_EQ(client_streaming->events[1].message, field_varint(1, 30'030));

  // Each request is sent after the answer to the one before it.
  auto bidi = run("FullDuplexCall", {response_parameters(1), response_parameters(2), response_parameters(3)}, 0, true);
  ASSERT_TRUE(bidi.has_value()) << bidi.error().message;
  EXPECT_EQ(messages_in(*bidi), 3u);
  EXPECT_EQ(bidi->status.code, 0);

  // A client stream may end without a message, and the call must still finish with OK. This takes
  // the separate close in call().
  auto no_messages = run("StreamingInputCall", {});
  ASSERT_TRUE(no_messages.has_value()) << no_messages.error().message;
  EXPECT_EQ(no_messages->status.code, 0);
}

TEST_F(GrpcPeerTest, CancelResetsTheStream) {
  // The second answer is asked for after 30,000,000 microseconds, that is 30 seconds, so the
  // stream is still open when the cancel follows the first answer.
  auto outcome = run("StreamingOutputCall", {response_parameters(1) + response_parameters(1, 30'000'000)}, 0, false,
                     true);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(messages_in(*outcome), 1u);
  const auto info = grpc_status_from_trailers(outcome->status, nullptr);
  EXPECT_EQ(info.code, 1);
  EXPECT_EQ(info.message, "Request cancelled (the call was cancelled)");
  // The status was made on this side and not read from trailers, which is why `local` is set. Code
  // 1 is CANCELLED in gRPC.
  EXPECT_TRUE(info.local);
}

//! A server stream of `count` messages read to its end: each message's length, then the
//! status. The stream is far longer than the call's hand-over holds, so the connection's
//! reader pauses while the consumer is behind and resumes as it catches up.
asio::awaitable<Result<std::pair<std::vector<std::size_t>, GrpcRawStatus>>> read_long_stream(Runtime& runtime,
                                                                                            std::uint16_t port,
                                                                                            std::string request) {
  GrpcEndpoint endpoint{"127.0.0.1", port, "", false};
  NetworkSettings network;
  auto connected = co_await grpc_h2_connect(runtime, endpoint, network, std::string());
  if (!connected) co_return std::unexpected(connected.error());
  GrpcCallSpec spec;
  spec.path = "/grpc.testing.TestService/StreamingOutputCall";
  auto grpc = grpc_start_call(connected->sender, std::move(spec));
  grpc->send(std::move(request));
  // The single request holds the whole list of wanted answers, so the sending side can close
  // before the first answer is read.
  grpc->close_send();
  std::vector<std::size_t> lengths;
  // The bound lies far above the 30,000 messages and the head that the test expects, so it is
  // reached just when no status comes; the error after the loop then reports that.
  for (int i = 0; i < 1'000'000; ++i) {
    GrpcCallEvent event = co_await grpc->next();
    if (event.kind == GrpcCallEvent::Kind::Status) co_return std::pair{std::move(lengths), std::move(event.status)};
    // Lengths are enough to check both count and order, and the bodies need not be kept.
    if (event.kind == GrpcCallEvent::Kind::Message) lengths.push_back(event.message.size());
  }
  co_return make_error(CoreErrorKind::Internal, "no status");
}

TEST_F(GrpcPeerTest, ConcurrentHandOverDeliversALongStreamWholeAndInOrder) {
  // Far more messages than the hand-over holds (kGrpcHeldEvents), each 1 to 7 body bytes
  // in turn, so that their order shows in their lengths.
  constexpr int kMessages = 30'000;
  // Keeps the test meaningful if the hand-over grows: at 300 or 3,000 held events the difference
  // matters, as from 3,000 up the stream would no longer be more than ten times as long, and the
  // build stops.
  static_assert(kMessages > 10 * static_cast<int>(kGrpcHeldEvents));
  std::string request;
  // Body sizes run 1, 2, … 7 and then start again at 1, all as entries of one repeated field in
  // one request.
  for (int i = 0; i < kMessages; ++i) request += response_parameters(i % 7 + 1);
  auto outcome = testing::run_sync(runtime, read_long_stream(runtime, port, std::move(request)));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  const auto& [lengths, status] = *outcome;
  EXPECT_EQ(status.code, 0) << status.message;
  // Must come before the lines below, which read lengths[0] and index up to kMessages.
  ASSERT_EQ(lengths.size(), static_cast<std::size_t>(kMessages));
  // The framing adds the same bytes to every body: the lengths follow the bodies' order.
  const std::size_t overhead = lengths[0] - 1;
  // A 1-byte body is 3 bytes as field 2 and 5 as field 1, so `overhead` is 4 and the lengths run
  // from 5 to 11. A lost message or two swapped neighbours break that pattern at the first wrong
  // index.
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_EQ(lengths[static_cast<std::size_t>(i)], overhead + static_cast<std::size_t>(i % 7 + 1)) << "message " << i;
  }
}

asio::awaitable<Result<GrpcRawStatus>> send_over_the_limit(Runtime& runtime, std::uint16_t port) {
  // (Built before the co_await: temporaries inside its arguments are not safe with g++ 12.)
  GrpcEndpoint endpoint{"127.0.0.1", port, "", false};
  NetworkSettings network;
  auto connected = co_await grpc_h2_connect(runtime, endpoint, network, std::string());
  if (!connected) co_return std::unexpected(connected.error());
  GrpcCallSpec spec;
  spec.path = "/grpc.testing.TestService/StreamingInputCall";
  spec.max_message_bytes = 16;  // the limit is a parameter; the call's default is 64 MiB
  auto grpc = grpc_start_call(connected->sender, std::move(spec));
  // The encoded sizes are 8, 44 and 8 bytes against a limit of 16. The first fits and the second
  // is refused, which ends the call; the third would fit but is refused as well because the call
  // is already over.
  const bool first = grpc->send(input_request(4));
  const bool second = grpc->send(input_request(40));
  const bool third = grpc->send(input_request(4));
  if (!first || second || third) co_return make_error(CoreErrorKind::Internal, "send results were not as expected");
  // The sending side is never closed here: the refused message alone has to bring the status.
  // Events before it are skipped.
  for (int i = 0; i < 100; ++i) {
    GrpcCallEvent event = co_await grpc->next();
    if (event.kind == GrpcCallEvent::Kind::Status) co_return event.status;
  }
  co_return make_error(CoreErrorKind::Internal, "no status");
}

TEST_F(GrpcPeerTest, SentMessageOverTheLimitEndsTheCall) {
  auto status = testing::run_sync(runtime, send_over_the_limit(runtime, port));
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // Code 11 is OUT_OF_RANGE. The 44 in the text is the encoded length, 40 body bytes plus two
  // layers of 2 bytes, and not the body size.
  EXPECT_EQ(status->code, 11);
  EXPECT_EQ(status->message, "Error, encoded message length too large: found 44 bytes, the limit is: 16 bytes");
}

TEST_F(GrpcPeerTest, UnknownMethodIsUnimplemented) {
  // The list holds one empty string, which is one valid empty message, and not an empty list.
  auto outcome = run("NoSuchMethod", {""});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_TRUE(outcome->events.empty());  // a trailers-only answer
  EXPECT_EQ(outcome->status.code, 12);
}

TEST(GrpcPeerTlsTest, TrustedThroughACaBundle) {
  if (testing::find_program("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  // Declared before the server, so the directory with the certificate and key is removed after the
  // server object is gone.
  testing::TempDir dir;
  // A throw-away CA and a server certificate it signs.
  ASSERT_TRUE(testing::run_shell(
      "cd '" + dir.path().string() +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 2 "
      "-subj /CN=corvanite-test-ca >/dev/null 2>&1"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out server.csr "
      "-subj /CN=localhost >/dev/null 2>&1"
      " && printf 'subjectAltName=DNS:localhost\\n' > ext.cnf"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cert.pem -days 2 "
      "-extfile ext.cnf >/dev/null 2>&1"));
  const auto port = testing::free_tcp_port();
  // The two extra arguments, certificate and key, make the server speak TLS; the fixture above
  // starts it without them.
  testing::PeerProcess server({CORVANITE_GRPC_TEST_SERVER, std::to_string(port), (dir.path() / "cert.pem").string(),
                               (dir.path() / "key.pem").string()},
                              "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  Runtime runtime{2, 1};
  NetworkSettings network;
  // The test CA is known just through this bundle, so `verified` below depends on the setting
  // being honoured.
  network.ca_bundle_path = (dir.path() / "ca.pem").string();
  auto outcome = testing::run_sync(runtime, call(runtime, GrpcEndpoint{"localhost", port, "", true}, network,
                                                 "/grpc.testing.TestService/UnaryCall", {simple_request(5)}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_TRUE(outcome->warnings.empty());
  ASSERT_TRUE(outcome->tls.has_value());
  EXPECT_TRUE(outcome->tls->verified);
  EXPECT_EQ(outcome->tls->alpn, "h2");
  EXPECT_EQ(messages_in(*outcome), 1u);
  EXPECT_EQ(outcome->status.code, 0);
}

}  // namespace
}  // namespace corvanite
