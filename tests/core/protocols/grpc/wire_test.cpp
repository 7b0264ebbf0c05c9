// gRPC calls over the client's own HTTP/2 connection against peers on loopback: a
// scripted HTTP/2 server for each framing status and a broken stream, Python's
// HTTP/1.1 server, nghttpd, openssl s_server choosing http/1.1, and a listener that
// never answers.

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/protocols/grpc/wire/connection.h"
#include "core/protocols/grpc/wire/framing.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/http2/h2_peers.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using testing::h2_frame;
using testing::hpack_literal;
using testing::kFlagEndHeaders;
using testing::kFlagEndStream;
using testing::kFrameData;
using testing::kFrameHeaders;
using testing::kHpackStatus200;

// What a call leaves once it has ended. A failed connect produces none of this, only the error of
// the Result around it.
struct CallOutcome {
  std::vector<GrpcCallEvent> events;  //!< every event before the status
  GrpcRawStatus status;
  // Kept with the outcome so that the connection outlives the call: tests still read its warnings
  // and TLS details afterwards, or ask its sender whether it is ready.
  GrpcConnection connection;
};

GrpcEndpoint endpoint_at(std::uint16_t port, bool tls = false, std::string host = "127.0.0.1") {
  GrpcEndpoint endpoint;
  endpoint.host = std::move(host);
  endpoint.port = port;
  endpoint.tls = tls;
  return endpoint;
}

// Connects, makes one call and reads it to its status. Only a failed connect becomes the Result's
// error; whatever goes wrong later arrives as a Status event inside a successful outcome, so tests
// check has_value() first and the status after it. Endpoint, settings and spec are taken by value
// because the coroutine suspends and must not refer to its caller's temporaries; the runtime is a
// reference and has to outlive the run.
asio::awaitable<Result<CallOutcome>> run_unary(Runtime& runtime, GrpcEndpoint endpoint, NetworkSettings network,
                                               GrpcCallSpec spec, std::string message) {
  auto connected = co_await grpc_h2_connect(runtime, endpoint, network, "");
  if (!connected) co_return std::unexpected(connected.error());
  CallOutcome out;
  out.connection = std::move(*connected);
  auto call = grpc_start_call(out.connection.sender, std::move(spec));
  // One message and then the end of sending, which is the whole client side of a unary call. Both
  // come before the first next(), so the loop only has to read.
  call->send(std::move(message));
  call->close_send();
  // The bound ends a call that goes on producing events without a status; the outcome then holds a
  // default GrpcRawStatus. It does not limit the wait inside a single next().
  for (int i = 0; i < 10'000; ++i) {
    GrpcCallEvent event = co_await call->next();
    // The status is the last thing read and is not added to the events, so an empty list means the
    // call ended before even a head was reported.
    if (event.kind == GrpcCallEvent::Kind::Status) {
      out.status = std::move(event.status);
      break;
    }
    out.events.push_back(std::move(event));
  }
  co_return out;
}

// The user agent is ordinary metadata that the caller supplies, so it is added here; the nghttpd
// test finds it again in the server's log.
GrpcCallSpec spec_for(std::string path = "/grpc.testing.TestService/UnaryCall") {
  GrpcCallSpec spec;
  spec.path = std::move(path);
  spec.metadata.append("user-agent", std::string(kGrpcUserAgent));
  return spec;
}

// Builds one gRPC message: a flag byte, a four-byte length and the bytes themselves. A given
// length replaces the true one to make a prefix that lies: frame("abc", 0, 10) announces 10 bytes
// and carries 3.
std::string frame(std::string_view message, unsigned flag = 0, std::optional<std::uint32_t> length = std::nullopt) {
  const std::uint32_t n = length.value_or(static_cast<std::uint32_t>(message.size()));
  std::string out(1, static_cast<char>(flag));
  // The length goes out with its highest byte first: 67108865 is 0x04000001 and becomes 04 00 00
  // 01.
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((n >> shift) & 0xff);
  return out + std::string(message);
}

// Response headers without END_STREAM, so messages and trailers can follow. Extra fields must
// already be HPACK-encoded, as they are appended to the same header block. The scripted frames all
// name stream 1, the one a client's first request on a new connection uses, because the answer is
// written before any request is seen.
std::string grpc_head(const std::string& extra = "") {
  return h2_frame(kFrameHeaders, kFlagEndHeaders, 1,
                  kHpackStatus200 + hpack_literal("content-type", "application/grpc") + extra);
}
// With end set, the stream finishes on the data itself and no trailers can follow.
std::string data_frame(std::string_view bytes, bool end = false) {
  return h2_frame(kFrameData, end ? kFlagEndStream : 0, 1, bytes);
}
// A second header block that ends the stream. It carries no :status, which belongs to the first
// block only.
std::string trailers(const std::string& fields) {
  return h2_frame(kFrameHeaders, kFlagEndHeaders | kFlagEndStream, 1, fields);
}
std::string ok_trailers() { return trailers(hpack_literal("grpc-status", "0")); }

class GrpcWireTest : public ::testing::Test {
 protected:
  // Plays a fixed answer to one call, with a new server and a new connection each time, so cases
  // cannot affect one another. The connection in the returned outcome is already closed: the
  // server is a local that goes away on return, and it waits for the client to leave first.
  CallOutcome call_scripted(const std::string& answer, bool close_after = false) {
    testing::ScriptedH2Server server(answer, false, close_after);
    auto outcome = testing::run_sync(runtime, run_unary(runtime, endpoint_at(server.port()), NetworkSettings{},
                                                        spec_for(), "hello"));
    EXPECT_TRUE(outcome.has_value()) << outcome.error().message;
    outcome->connection.close();  // the server waits for the client to go
    return std::move(*outcome);
  }

  // Lives in the fixture because the coroutines hold it by reference while they run.
  Runtime runtime{2, 1};
};

// Declaring gzip for the stream does not make every message compressed: the flag of each message
// decides. The first has flag 0 and passes through as it is, the second has flag 1 and is
// unpacked.
TEST_F(GrpcWireTest, UnaryAnswerWithPlainAndGzipMessages) {
  const std::string answer = grpc_head(hpack_literal("grpc-encoding", "gzip")) + data_frame(frame("plain")) +
                             data_frame(frame(grpc_gzip("zipped"), 1)) +
                             trailers(hpack_literal("grpc-status", "0") + hpack_literal("x-end", "yes"));
  auto outcome = call_scripted(answer);
  ASSERT_EQ(outcome.events.size(), 3u);
  EXPECT_EQ(outcome.events[0].kind, GrpcCallEvent::Kind::Head);
  EXPECT_EQ(outcome.events[0].http_status, 200);
  EXPECT_EQ(outcome.events[1].message, "plain");
  EXPECT_EQ(outcome.events[2].message, "zipped");
  EXPECT_EQ(outcome.status.code, 0);
  // The grpc-status trailer becomes the code and is left out of the rows, so x-end is the only
  // one.
  const auto rows = grpc_metadata_rows(outcome.status.metadata);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, "x-end");
  EXPECT_FALSE(grpc_status_from_trailers(outcome.status, nullptr).local);
}

// Each case sends a good head and then breaks one rule. Six of them still end with grpc-status 0,
// which shows that the client's own verdict on the framing wins over the server's OK.
TEST_F(GrpcWireTest, FramingStatuses) {
  struct Case {
    std::string name;
    std::string answer;
    std::int32_t code;
    std::string message;  //!< a prefix when it ends with "…"
  };
  // One byte more than the limit once unpacked, but far smaller on the wire because zeros compress
  // well. The length prefix therefore passes, and only the decompression can notice the excess.
  std::string huge_zip = grpc_gzip(std::string(kGrpcMaxMessageBytes + 1, '\0'));
  // The two size limits give different codes: a prefix announcing 67108865 bytes is refused with
  // 11 before any body arrives, while a message that grows past 67108864 bytes during
  // decompression gives 8. In the first case no body is sent at all, so without the early check it
  // would end as an unexpected EOF with code 13.
  const std::vector<Case> cases{
      {"eof in a message", grpc_head() + data_frame(frame("abc", 0, 10)) + ok_trailers(), 13,
       "Unexpected EOF decoding stream."},
      {"flag 1 without encoding", grpc_head() + data_frame(frame("x", 1)) + ok_trailers(), 13,
       "protocol error: received message with compressed-flag but no grpc-encoding was specified"},
      {"flag 2", grpc_head() + data_frame(frame("x", 2)) + ok_trailers(), 13,
       "protocol error: received message with invalid compression flag: 2 (valid flags are 0 and 1) while receiving "
       "response with status: 200 OK"},
      {"length over the limit", grpc_head() + data_frame(frame("", 0, 67'108'865)) + ok_trailers(), 11,
       "Error, decoded message length too large: found 67108865 bytes, the limit is: 67108864 bytes"},
      {"bad gzip", grpc_head(hpack_literal("grpc-encoding", "gzip")) + data_frame(frame("nope", 1)) + ok_trailers(), 13,
       "Error decompressing: …"},
      {"gzip past the limit",
       grpc_head(hpack_literal("grpc-encoding", "gzip")) + [&] {
         // The message is framed once and then cut up, so only the first piece holds the flag and
         // length, and the client has to join the pieces before it can unpack them.
         std::string out;
         const std::string framed = frame(huge_zip, 1);
         // 16,384 bytes is HTTP/2's default largest frame payload. A bigger DATA frame would be an
         // HTTP/2 error and would never reach the gRPC framing under test.
         for (std::size_t at = 0; at < framed.size(); at += 16'384) out += data_frame(framed.substr(at, 16'384));
         return out;
       }() + ok_trailers(),
       8, "Error decompressing: size limit, of 67108864 bytes, exceeded while decompressing message"},
      {"200 without grpc-status", grpc_head() + data_frame(frame("m")) + trailers(hpack_literal("x-a", "b")), 2,
       "protocol error: missing grpc-status trailer, stream was terminated without a final status (possible "
       "truncation by a proxy or load balancer)"},
      {"200 ended by data", grpc_head() + data_frame(frame("m"), true), 2, "protocol error: missing grpc-status trailer…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = call_scripted(c.answer);
    EXPECT_EQ(outcome.status.code, c.code);
    // The ellipsis is a single character but three bytes in UTF-8, hence the 3 taken off to get
    // the prefix.
    if (c.message.ends_with("…")) {
      EXPECT_TRUE(outcome.status.message.starts_with(c.message.substr(0, c.message.size() - 3)))
          << outcome.status.message;
    } else {
      EXPECT_EQ(outcome.status.message, c.message);
    }
    // A status the client derives from a bad answer still does not count as local; in these tests
    // that mark goes with code 14, when the connection itself fails.
    EXPECT_FALSE(grpc_status_from_trailers(outcome.status, nullptr).local);
    // Stops here when there are no events, since the next line reads the first one.
    ASSERT_FALSE(outcome.events.empty());
    EXPECT_EQ(outcome.events[0].kind, GrpcCallEvent::Kind::Head);
  }
}

// The encoding is judged from the response headers, before a Head event is given out. Neither the
// message nor the OK trailers that follow change the outcome.
TEST_F(GrpcWireTest, UnsupportedEncodingEndsBeforeTheHead) {
  auto outcome = call_scripted(grpc_head(hpack_literal("grpc-encoding", "br")) + data_frame(frame("x", 1)) + ok_trailers());
  EXPECT_TRUE(outcome.events.empty());
  EXPECT_EQ(outcome.status.code, 12);
  EXPECT_EQ(outcome.status.message, "Content is compressed with `br` which isn't supported");
  // The status carries the encodings the client does accept, the same list it sends with its
  // requests.
  const auto rows = grpc_metadata_rows(outcome.status.metadata);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, "grpc-accept-encoding");
  EXPECT_EQ(rows[0].value, "gzip,identity");
}

// Here a single header block both opens and ends the stream, so the status arrives in the head. A
// non-zero status gives no Head event, while status 0 in the same shape gives one before the
// status.
TEST_F(GrpcWireTest, TrailersOnlyAnswers) {
  auto failed = call_scripted(h2_frame(kFrameHeaders, kFlagEndHeaders | kFlagEndStream, 1,
                                       kHpackStatus200 + hpack_literal("grpc-status", "5") +
                                           hpack_literal("grpc-message", "no such user") +
                                           hpack_literal("x-corvanite-transport-error", "1")));
  EXPECT_TRUE(failed.events.empty());
  const auto info = grpc_status_from_trailers(failed.status, nullptr);
  EXPECT_EQ(info.code, 5);
  EXPECT_EQ(info.message, "no such user");
  EXPECT_FALSE(info.local);  // the server's own marker trailer is only a trailer
  // The code and the message were taken out of the rows; a field the protocol does not know stays,
  // even one with the client's own prefix.
  const auto rows = grpc_metadata_rows(failed.status.metadata);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, "x-corvanite-transport-error");

  auto ok = call_scripted(h2_frame(kFrameHeaders, kFlagEndHeaders | kFlagEndStream, 1,
                                   kHpackStatus200 + hpack_literal("grpc-status", "0")));
  ASSERT_EQ(ok.events.size(), 1u);
  EXPECT_EQ(ok.events[0].kind, GrpcCallEvent::Kind::Head);
  EXPECT_EQ(ok.status.code, 0);
  EXPECT_TRUE(grpc_metadata_rows(ok.status.metadata).empty());
}

// The server closes after one whole message and sends no trailers. What had arrived is still
// delivered, a head and a message, and only then does the call end with a status the client makes
// itself.
TEST_F(GrpcWireTest, StreamBrokenAfterTheHeadIsALostConnection) {
  auto outcome = call_scripted(grpc_head() + data_frame(frame("first")), true);
  ASSERT_EQ(outcome.events.size(), 2u);
  const auto info = grpc_status_from_trailers(outcome.status, nullptr);
  EXPECT_EQ(info.code, 14);
  EXPECT_EQ(info.name, "UNAVAILABLE");
  EXPECT_TRUE(info.message.starts_with("Connection lost: ")) << info.message;
  EXPECT_TRUE(info.local);
  EXPECT_TRUE(grpc_metadata_rows(outcome.status.metadata).empty());
  // A value means the sender cannot take a call: this connection is gone, whereas the open one in
  // InsecureModeWarns gives none.
  EXPECT_TRUE(grpc_sender_ready(outcome.connection.sender).has_value());
}

TEST_F(GrpcWireTest, Http11ServerIsNoGrpcServer) {
  const std::string python = testing::find_program("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto port = testing::free_tcp_port();
  testing::PeerProcess server({python, "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)}, "");
  // The port was picked before the process existed, so without this wait the connect could be
  // refused while Python is still starting.
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  auto outcome = testing::run_sync(runtime, run_unary(runtime, endpoint_at(port), NetworkSettings{}, spec_for(), "x"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;  // only the preface was written
  EXPECT_TRUE(outcome->events.empty());
  // The connect counts as successful because nothing has been read yet. The HTTP/1.1 reply is
  // noticed only during the call and so turns up in its status.
  const auto info = grpc_status_from_trailers(outcome->status, nullptr);
  EXPECT_EQ(info.code, 14);
  EXPECT_TRUE(info.message.starts_with("HTTP/2 connection failed (")) << info.message;
  EXPECT_TRUE(info.message.ends_with(
      "). Is this a gRPC server? Plaintext servers need grpc://, TLS servers grpcs://"))
      << info.message;
  EXPECT_TRUE(info.local);
  EXPECT_TRUE(grpc_metadata_rows(outcome->status.metadata).empty());
}

// nghttpd serves an empty directory, so the call's path gives a 404 without any grpc-status. The
// client then derives the status from the HTTP code, here 12. With -v the server also logs the
// request headers, which the test reads back.
TEST_F(GrpcWireTest, PlainHttp2ServerMapsItsHttpStatus) {
  const std::string nghttpd = testing::find_program("nghttpd");
  if (nghttpd.empty()) GTEST_SKIP() << "nghttpd is not installed";
  // Declared before the server and so destroyed after it: the served directory and the log stay in
  // place as long as the process object does.
  testing::TempDir dir;
  const auto port = testing::free_tcp_port();
  const std::string log = (dir.path() / "nghttpd.log").string();
  testing::PeerProcess server(
      {nghttpd, "-v", "-a", "127.0.0.1", "-d", dir.path().string(), "--no-tls", std::to_string(port)}, log);
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  GrpcCallSpec spec = spec_for();
  // Sent in microseconds: 5000 ms becomes the 5000000u looked for below.
  spec.deadline_ms = 5000;
  spec.metadata.append("te", "gzip");  // reserved: dropped for the protocol's own
  auto outcome = testing::run_sync(runtime, run_unary(runtime, endpoint_at(port), NetworkSettings{}, spec, "x"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // The request head as the server decoded it.
  std::ifstream in(log);
  const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"grpc-timeout: 5000000u", "te: trailers", "content-type: application/grpc",
                           "grpc-accept-encoding: gzip,identity", "user-agent: Corvanite/0.1.0 grpc", ":method: POST",
                           ":path: /grpc.testing.TestService/UnaryCall", ":scheme: http"}) {
    EXPECT_NE(seen.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(seen.find("te: gzip"), std::string::npos);
  EXPECT_TRUE(outcome->events.empty());
  EXPECT_EQ(outcome->status.code, 12);
  EXPECT_EQ(outcome->status.message, "grpc-status header missing, mapped from HTTP status code 404");
  EXPECT_FALSE(grpc_status_from_trailers(outcome->status, nullptr).local);
}

// Peers that speak TLS, with a fresh self-signed certificate for each test. It names only
// localhost, so the tests connect to that name although the servers listen on 127.0.0.1.
class GrpcTlsPeers : public GrpcWireTest {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp also keeps the test body from running, so the tests
    // can rely on both programs and the certificate.
    if (testing::find_program("openssl").empty() || testing::find_program("python3").empty()) {
      GTEST_SKIP() << "openssl or python3 is not installed";
    }
    ASSERT_TRUE(testing::run_shell(
        "cd '" + dir.path().string() +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out cert.pem "
        "-days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1"));
    // A self-signed certificate is its own issuer, so naming it as the CA bundle is enough for
    // verification to succeed.
    network.ca_bundle_path = (dir.path() / "cert.pem").string();
  }

  testing::TempDir dir;
  NetworkSettings network;
};

TEST_F(GrpcTlsPeers, TrustedThroughTheBundleAnHttp11ServerGetsThePrefaceAndAWarning) {
  // Python's TLS server offers only http/1.1 and goes on without ALPN when the client
  // offers h2 alone.
  const auto port = testing::free_tcp_port();
  // With -c, sys.argv[0] is "-c" itself, so the certificate, the key and the port are arguments 1
  // to 3.
  const std::string script =
      "import http.server, ssl, sys\n"
      "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
      "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
      "ctx.set_alpn_protocols(['http/1.1'])\n"
      "srv = http.server.HTTPServer(('127.0.0.1', int(sys.argv[3])), http.server.SimpleHTTPRequestHandler)\n"
      "srv.socket = ctx.wrap_socket(srv.socket, server_side=True)\n"
      "srv.serve_forever()\n";
  testing::PeerProcess server({testing::find_program("python3"), "-c", script, (dir.path() / "cert.pem").string(),
                               (dir.path() / "key.pem").string(), std::to_string(port)},
                              "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  auto outcome = testing::run_sync(
      runtime, run_unary(runtime, endpoint_at(port, true, "localhost"), network, spec_for(), "x"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  const auto& warnings = outcome->connection.warnings;
  // Exactly one: the certificate verifies through the bundle and adds no warning, which leaves the
  // one about ALPN.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "The server did not negotiate HTTP/2 over TLS (ALPN: none); gRPC needs HTTP/2, trying anyway.");
  ASSERT_TRUE(outcome->connection.tls.has_value());
  EXPECT_TRUE(outcome->connection.tls->verified);
  const auto info = grpc_status_from_trailers(outcome->status, nullptr);
  EXPECT_EQ(info.code, 14);
  EXPECT_NE(info.message.find("Is this a gRPC server?"), std::string::npos) << info.message;
  EXPECT_TRUE(info.local);
}

TEST_F(GrpcTlsPeers, OpensslServerInsistingOnHttp11RefusesTheHandshake) {
  // OpenSSL 3's s_server ends the handshake with an alert when none of the client's
  // protocols is its own: the transport's TLS failure is the connect's error.
  const auto port = testing::free_tcp_port();
  testing::PeerProcess server({testing::find_program("openssl"), "s_server", "-accept",
                               "127.0.0.1:" + std::to_string(port), "-cert", (dir.path() / "cert.pem").string(),
                               "-key", (dir.path() / "key.pem").string(), "-www", "-alpn", "http/1.1", "-quiet"},
                              "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  auto outcome = testing::run_sync(
      runtime, run_unary(runtime, endpoint_at(port, true, "localhost"), network, spec_for(), "x"));
  // Unlike with Python's server there is no outcome to look into: the handshake fails, so the
  // connect fails and no call is started.
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, CoreErrorKind::TlsError);
  EXPECT_NE(outcome.error().message.find("NoApplicationProtocol"), std::string::npos) << outcome.error().message;
}

TEST_F(GrpcTlsPeers, InsecureModeWarns) {
  const auto port = testing::free_tcp_port();
  testing::PeerProcess server({testing::find_program("openssl"), "s_server", "-accept",
                               "127.0.0.1:" + std::to_string(port), "-cert", (dir.path() / "cert.pem").string(),
                               "-key", (dir.path() / "key.pem").string(), "-www", "-alpn", "h2", "-quiet"},
                              "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  // New settings instead of the fixture's, whose bundle would make this certificate verify.
  NetworkSettings insecure;
  insecure.allow_insecure_tls = true;
  // (s_server answers no HTTP/2, so only the connect is looked at.)
  auto connection = testing::run_sync(runtime, grpc_h2_connect(runtime, endpoint_at(port, true, "localhost"),
                                                               insecure, ""));
  ASSERT_TRUE(connection.has_value()) << connection.error().message;
  ASSERT_EQ(connection->warnings.size(), 1u);  // h2 was chosen: no ALPN warning
  EXPECT_TRUE(connection->warnings[0].starts_with("TLS certificate not verified (insecure mode): "))
      << connection->warnings[0];
  // The TLS details are filled in even when the certificate was not verified; the verified field
  // tells the two apart.
  ASSERT_TRUE(connection->tls.has_value());
  EXPECT_EQ(connection->tls->alpn, "h2");
  EXPECT_FALSE(connection->tls->verified);
  EXPECT_FALSE(grpc_sender_ready(connection->sender).has_value());
}

TEST_F(GrpcWireTest, SilentListenerTimesOut) {
  // A listener whose backlog is full: the connect is never answered.
  asio::io_context io;
  // Port 0 lets the system choose a free port, which is read back below.
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), false);
  acceptor.listen(0);
  const auto port = acceptor.local_endpoint().port();
  // Holds the sockets open until the test ends; destroying one would close it and could free its
  // place in the queue.
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
  // A backlog of 0 can still admit a connection or so, so several connects are made to fill the
  // queue before the one under test.
  for (int i = 0; i < 4; ++i) {
    // The connect is issued when it starts; `io` never runs, so nothing waits for it.
    auto socket = std::make_unique<asio::ip::tcp::socket>(io);
    socket->async_connect(acceptor.local_endpoint(), [](boost::system::error_code) {});
    fillers.push_back(std::move(socket));
  }
  auto result = testing::run_sync(
      runtime, grpc_connect_with_timeout(runtime, endpoint_at(port), NetworkSettings{}, "", 2000));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(result.error().message, "Timed out after 2000 ms connecting to grpc://127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace corvanite
