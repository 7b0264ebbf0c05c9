// HTTP/2 hops against real peers on loopback: nghttpd over TLS (ALPN "h2") and in
// cleartext (prior knowledge), an HTTP/1.1 server that cannot answer HTTP/2, and a
// scripted server for header limits, body caps, resets, many frames, cancel and timeout.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/http/engine.h"
#include "core/http/execution_result.h"
#include "core/http/http2/frame_log.h"
#include "core/http/recent_executions.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/transport_peers.h"
#include "tests/core/http/http2/h2_peers.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::h2_answer;
using testing::h2_frame;
using testing::hpack_literal;
using testing::PeerProcess;
using testing::ScriptedH2Server;

// Matched word for word against the detail text of the client's first frame, so a changed value or
// a changed order of the settings breaks the tests that use it. 2097152 is 2 MiB per stream.
constexpr const char* kClientSettings =
    "ENABLE_PUSH=0, INITIAL_WINDOW_SIZE=2097152, MAX_FRAME_SIZE=16384, MAX_HEADER_LIST_SIZE=16384";

// rfind with position 0 can match at the very start and nowhere else, so it does not search the
// rest of a long text.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The client's opening frames: its SETTINGS first, then the connection window raised to 5 MiB.
void expect_client_opening(const H2FrameLog& log) {
  // Points into log.events, which stays unchanged for the whole call. Received frames are left out
  // because they may fall between the client's own at any place.
  std::vector<const H2FrameEvent*> sent;
  for (const auto& e : log.events) {
    if (e.direction == "sent") sent.push_back(&e);
  }
  // A failed ASSERT leaves this helper but not the test that called it; it is here to protect the
  // three lookups below.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0]->frame_type, "SETTINGS");
  EXPECT_EQ(sent[0]->stream_id, 0u);
  EXPECT_EQ(sent[0]->detail, kClientSettings);
  EXPECT_EQ(sent[1]->frame_type, "WINDOW_UPDATE");
  EXPECT_EQ(sent[1]->stream_id, 0u);
  // The connection window starts at 65535 by the standard, and 65535 + 5177345 = 5242880, which is
  // 5 MiB.
  EXPECT_EQ(sent[1]->detail, "increment=5177345");
  EXPECT_EQ(sent[2]->frame_type, "HEADERS");
  EXPECT_EQ(sent[2]->stream_id, 1u);
  // END_STREAM on the HEADERS frame means no body follows, so this helper suits requests without
  // one.
  EXPECT_EQ(sent[2]->flags, (std::vector<std::string>{"END_STREAM", "END_HEADERS"}));
}

// Gives its tests a fresh directory with one served file and a new certificate, and a way to start
// nghttpd on it in either mode. All its tests are skipped when a needed program is not installed.
class NghttpdPeers : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so the tests need no check of their own.
  // openssl is required for the cleartext tests too, since the certificate is made for each of
  // them.
  void SetUp() override {
    if (testing::find_program("nghttpd").empty() || testing::find_program("openssl").empty()) {
      GTEST_SKIP() << "nghttpd or openssl is not installed (scripts/install-deps installs them)";
    }
    std::filesystem::create_directories(dir / "www");
    // The text is 14 bytes with its line end, the count the cleartext test looks for in the DATA
    // frame. The temporary stream closes at the end of the statement, so the file is complete
    // before a server reads it.
    std::ofstream(dir / "www" / "hello.txt") << "hello over h2\n";
    // The certificate is self-signed and names localhost, so it can act as its own CA bundle, and
    // the TLS test has to use the host name instead of 127.0.0.1.
    ASSERT_TRUE(testing::run_shell(
        "cd '" + dir.path().string() +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out cert.pem "
        "-days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1"));
  }

  // Returns once the port accepts connections, so a caller can send its request straight away.
  // Without tls it passes --no-tls and leaves out the key and certificate.
  std::uint16_t start_nghttpd(bool tls) {
    const auto port = testing::free_tcp_port();
    std::vector<std::string> argv{testing::find_program("nghttpd"), "-a", "127.0.0.1", "-d", (dir / "www").string()};
    if (!tls) argv.push_back("--no-tls");
    // Order matters here: nghttpd takes the port, the key and the certificate as positional
    // arguments, after the options.
    argv.push_back(std::to_string(port));
    if (tls) {
      argv.push_back((dir / "key.pem").string());
      argv.push_back((dir / "cert.pem").string());
    }
    server_ = std::make_unique<PeerProcess>(argv, (dir / "nghttpd.log").string());
    // Waiting avoids a race between the new process and the first request. A timeout marks the
    // test as failed but still returns the port.
    EXPECT_TRUE(PeerProcess::wait_for_tcp(port)) << "nghttpd did not start";
    return port;
  }

  // Members are destroyed from the bottom up, so the server handle goes before the directory whose
  // files it serves.
  Runtime runtime{2, 1};
  testing::TempDir dir;
  std::unique_ptr<PeerProcess> server_;
};

TEST_F(NghttpdPeers, TlsWithAlpnH2) {
  const auto port = start_nghttpd(true);
  auto events = std::make_shared<testing::CollectedEvents>();
  // Has both a query and a fragment: the query must reach :path, while the fragment must not go to
  // the server.
  const std::string url = "https://localhost:" + std::to_string(port) + "/hello.txt?x=1#frag";
  auto request = testing::hop_request(url, events);
  // Makes the self-signed certificate verifiable. The test sets no HTTP version, so HTTP/2 has to
  // come out of the ALPN negotiation.
  request.network.ca_bundle_path = (dir / "cert.pem").string();
  // The host field is there to be dropped: HTTP/2 names the host in :authority, which must come
  // from the URL and not from ignored.example.
  request.headers = {{"x-a", "1"}, {"host", "ignored.example"}};
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->version, "HTTP/2");
  EXPECT_TRUE(result->http2);
  EXPECT_EQ(result->body, "hello over h2\n");
  ASSERT_TRUE(result->tls);
  EXPECT_EQ(result->tls->alpn, std::optional<std::string>("h2"));
  EXPECT_TRUE(starts_with(result->h2_request_head, ":method: GET\n:scheme: https\n:authority: localhost:" +
                                                       std::to_string(port) + "\n:path: /hello.txt?x=1\nx-a: 1\n"))
      << result->h2_request_head;
  // The search starts with a line end so that it finds a field named host and not text inside
  // another value.
  EXPECT_EQ(result->h2_request_head.find("\nhost:"), std::string::npos);
  // The telemetry text shows the URL as entered, fragment included, unlike the :path that is sent.
  EXPECT_NE(events->joined().find("Request Sent: GET " + url + " (HTTP/2)"), std::string::npos) << events->joined();
  EXPECT_NE(events->joined().find("Waiting (TTFB): 200 OK"), std::string::npos);

  const auto wire = summarize_wire(*result, header_map_to_pairs(result->headers));
  EXPECT_FALSE(wire.h2_frames_truncated);
  expect_client_opening(build_h2_frame_events(result->capture));
  // The summary must hold the same number of frames as a log built afresh from the same capture.
  EXPECT_EQ(wire.h2_frames.size(), build_h2_frame_events(result->capture).events.size());
  EXPECT_TRUE(starts_with(wire.response_head, ":status: 200\n"));
  EXPECT_EQ(wire.request_head, result->h2_request_head);
}

TEST_F(NghttpdPeers, CleartextByPriorKnowledge) {
  const auto port = start_nghttpd(false);
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(port) + "/hello.txt");
  // Without TLS there is no ALPN, so this setting alone makes the client open with the HTTP/2
  // preface.
  request.network.http_version = HttpVersionPreference::Http2;
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->version, "HTTP/2");
  EXPECT_FALSE(result->tls);
  EXPECT_EQ(result->body, "hello over h2\n");
  EXPECT_TRUE(starts_with(result->capture.sent, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
  const auto log = build_h2_frame_events(result->capture);
  expect_client_opening(log);
  // The server's answer is there too: its HEADERS and the body's DATA on stream 1.
  bool headers = false, data = false;
  for (const auto& e : log.events) {
    headers |= e.direction == "received" && e.frame_type == "HEADERS" && e.stream_id == 1;
    // The detail text tells the size of the whole file, so this also shows that the body came in a
    // single DATA frame.
    data |= e.direction == "received" && e.frame_type == "DATA" && e.detail == "14 bytes of body data";
  }
  EXPECT_TRUE(headers);
  EXPECT_TRUE(data);
  // Timings: the phases sum to no more than the hop took.
  const auto& t = result->timing;
  // The limit is 60 seconds in microseconds, a loose upper bound that catches wrapped or mixed-up
  // values rather than slow runs.
  EXPECT_LE(t.request_write_us + t.ttfb_us + t.content_download_us, 60'000'000u);
}

TEST_F(NghttpdPeers, MissingFileIsAnAnswerNotAnError) {
  const auto port = start_nghttpd(false);
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(port) + "/nope");
  request.network.http_version = HttpVersionPreference::Http2;
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_TRUE(result) << result.error().message;
  // An HTTP error status is a normal result; the error side is kept for exchanges that gave no
  // response.
  EXPECT_EQ(result->status, 404);
}

TEST(H2Hop, ForcedAgainstAnHttp1ServerHasNoValidResponse) {
  Runtime runtime{2, 1};
  // The peer answers in HTTP/1.1 whatever it is sent, so the client gets bytes that are not HTTP/2
  // frames.
  testing::LoopbackServer server(testing::ServerMode::Respond,
                                 "HTTP/1.1 200 OK\r\ncontent-length: 2\r\nconnection: close\r\n\r\nok");
  auto events = std::make_shared<testing::CollectedEvents>();
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(server.port()) + "/", events);
  request.network.http_version = HttpVersionPreference::Http2;
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
  // Only the start is compared, as the rest of the message carries the lower-level reason.
  EXPECT_TRUE(starts_with(result.error().message,
                          "No valid HTTP response from 127.0.0.1:" + std::to_string(server.port()) + ": "))
      << result.error().message;
  // The version is reported when the request goes out, so it appears even though no response could
  // be read.
  EXPECT_NE(events->joined().find("(HTTP/2)"), std::string::npos);
  // The server saw the HTTP/2 preface: no silent HTTP/1.1.
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_TRUE(starts_with(server.requests()[0], "PRI * HTTP/2.0"));
}

TEST(H2Hop, ServerThatClosesAtOnce) {
  Runtime runtime{2, 1};
  testing::LoopbackServer server(testing::ServerMode::CloseAtOnce);
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  request.network.http_version = HttpVersionPreference::Http2;
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_FALSE(result);
  const std::string& m = result.error().message;
  // Two messages are accepted because the close can be noticed either during the HTTP/2 handshake
  // or later, while waiting for the response.
  EXPECT_TRUE(starts_with(m, "No valid HTTP response from 127.0.0.1:") || starts_with(m, "HTTP/2 handshake failed: "))
      << m;
}

// One row of the table in ScriptedAnswers: the bytes the server sends, the body cap of the request
// and the expected outcome. The name labels a failure. When error_prefix is set, body_size and
// truncated are not looked at.
struct ScriptCase {
  const char* name;
  std::string answer;
  std::uint64_t max_body = kMaxResponseBodyBytes;
  std::optional<std::string> error_prefix;  //!< none: success expected
  std::size_t body_size = 0;
  bool truncated = false;
};

// ":status: 200" counts 42 bytes, a field named x-big 37 plus its value.
std::string big_field(std::size_t value_bytes) { return hpack_literal("x-big", std::string(value_bytes, 'v')); }
// Builds a :status field by hand: byte 0x08 is an HPACK literal without indexing whose name is
// entry 8 of the static table, :status. For "103" the length 3 and the three digits follow.
std::string status_literal(std::string_view code) {
  return std::string(1, '\x08') + testing::hpack_length(code.size()) + std::string(code);
}

TEST(H2Hop, ScriptedAnswers) {
  using testing::kFlagEndHeaders;
  using testing::kFlagEndStream;
  const std::string no_response = "No valid HTTP response from 127.0.0.1:";
  const std::string body_failed = "Response body read failed: ";
  std::string many_fields;
  // Numbers from 1000 keep all names at 7 bytes. HPACK counts name + value + 32 for a field, here
  // 7 + 50 + 32 = 89, and 200 of them make 17800, over the limit of 16384 although no single field
  // is large.
  for (int i = 0; i < 200; ++i) many_fields += hpack_literal("x-f" + std::to_string(1000 + i), std::string(50, 'm'));
  // At the limit: 42 + 37 + 16305 = 16384 passes, and one byte more fails. For the body cap, 600 +
  // 400 = 1000 is complete, while 600 + 401 is cut to 1000 and flagged. A 103 head is passed over
  // and the final 200 reported. A reset gives a body error after the head, but counts as no
  // response before it.
  const std::vector<ScriptCase> cases = {
      {"head list at the limit", h2_answer(big_field(16305), {3}), kMaxResponseBodyBytes, std::nullopt, 3},
      {"head list one byte over", h2_answer(big_field(16306), {3}), kMaxResponseBodyBytes, no_response},
      {"many small fields over the limit", h2_answer(many_fields, {3}), kMaxResponseBodyBytes, no_response},
      {"interim head then the final one",
       h2_frame(1, kFlagEndHeaders, 1, status_literal("103") + hpack_literal("link", "</a>")) + h2_answer("", {2}),
       kMaxResponseBodyBytes, std::nullopt, 2},
      {"no body", h2_answer("", {}), kMaxResponseBodyBytes, std::nullopt, 0},
      {"body exactly at the cap", h2_answer("", {1000}), 1000, std::nullopt, 1000},
      {"body at the cap in two frames", h2_answer("", {600, 400}), 1000, std::nullopt, 1000},
      {"one byte over the cap", h2_answer("", {600, 401}), 1000, std::nullopt, 1000, true},
      {"one frame over the cap", h2_answer("", {1001, 5}), 1000, std::nullopt, 1000, true},
      {"reset mid-body",
       h2_frame(1, kFlagEndHeaders, 1, testing::kHpackStatus200) + h2_frame(0, 0, 1, "abc") +
           h2_frame(testing::kFrameRstStream, 0, 1, std::string("\0\0\0\x02", 4)),
       kMaxResponseBodyBytes, body_failed + "stream closed with error INTERNAL_ERROR"},
      {"reset before the head", h2_frame(testing::kFrameRstStream, 0, 1, std::string("\0\0\0\x07", 4)),
       kMaxResponseBodyBytes, no_response},
      {"goaway before the head",
       h2_frame(7, 0, 0, std::string("\0\0\0\0\0\0\0\x01", 8)), kMaxResponseBodyBytes, no_response},
  };
  // Shared by all rows, while each row gets its own server and connection, so no HTTP/2 state
  // carries over.
  Runtime runtime{2, 1};
  for (const auto& c : cases) {
    // Adds the row's name to any failure inside this pass of the loop, including those of the
    // ASSERT lines, which end the whole test.
    SCOPED_TRACE(c.name);
    ScriptedH2Server server(c.answer);
    auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(server.port()) + "/s");
    request.network.http_version = HttpVersionPreference::Http2;
    request.network.max_body_bytes = c.max_body;
    auto result = testing::run_hop(runtime, std::move(request));
    // Failure rows stop here, because there is no response to look at.
    if (c.error_prefix) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
      EXPECT_TRUE(starts_with(result.error().message, *c.error_prefix)) << result.error().message;
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 200);
    // A truncated body keeps the bytes up to the cap, so the size expected is 1000 and not 0 or
    // 1001.
    EXPECT_EQ(result->body.size(), c.body_size);
    EXPECT_EQ(result->body_truncated, c.truncated);
    // The message gives the cap in whole megabytes, so a cap of 1000 bytes shows as 0. Rows that
    // are not truncated must have no warnings at all.
    const std::vector<std::string> warnings =
        c.truncated ? std::vector<std::string>{"Response body exceeded 0 MB and was truncated"} : std::vector<std::string>{};
    EXPECT_EQ(result->warnings, warnings);
  }
}

TEST(H2Hop, HeaderListErrorNamesTheLimit) {
  // The first frame alone counts 42 + 37 + 10000 = 10079 and stays under the limit. With x-more, 6
  // + 32 + 10000 = 10038 more, the list reaches 20117, so the limit must cover both frames
  // together.
  Runtime runtime{2, 1};
  // 20,000 bytes of fields over a HEADERS frame and a CONTINUATION frame.
  ScriptedH2Server server(h2_frame(testing::kFrameHeaders, 0, 1, testing::kHpackStatus200 + big_field(10000)) +
                          h2_frame(9, testing::kFlagEndHeaders | testing::kFlagEndStream, 1,
                                   hpack_literal("x-more", std::string(10000, 'w'))));
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  request.network.http_version = HttpVersionPreference::Http2;
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "No valid HTTP response from 127.0.0.1:" + std::to_string(server.port()) +
                                        ": response header list is larger than 16384 bytes");
}

TEST(H2Hop, RequestBodyGoesOutInData) {
  Runtime runtime{2, 1};
  ScriptedH2Server server(h2_answer("", {2}));
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(server.port()) + "/up");
  request.method = "POST";
  // The body is 13 bytes, the number expected in the DATA frame's text below.
  request.body = std::make_shared<const std::string>("payload-bytes");
  request.content_type = "text/plain";
  request.network.http_version = HttpVersionPreference::Http2;
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_TRUE(result) << result.error().message;
  const auto log = build_h2_frame_events(result->capture);
  bool body_frame = false;
  for (const auto& e : log.events) {
    if (e.direction == "sent" && e.frame_type == "HEADERS") {
      // With a body to follow, the HEADERS frame must not end the stream; that flag moves to the
      // DATA frame.
      EXPECT_EQ(e.flags, std::vector<std::string>{"END_HEADERS"});
    }
    if (e.direction == "sent" && e.frame_type == "DATA") {
      body_frame = true;
      EXPECT_EQ(e.detail, "13 bytes of body data");
      EXPECT_EQ(e.flags, std::vector<std::string>{"END_STREAM"});
    }
  }
  // Without this the checks inside the loop would pass unnoticed if no DATA frame had been sent.
  EXPECT_TRUE(body_frame);
  // Header fields are HPACK-coded on the wire, but DATA payloads are not, so the body can be found
  // in the raw capture as it is.
  EXPECT_NE(result->capture.sent.find("payload-bytes"), std::string::npos);
  EXPECT_NE(result->h2_request_head.find("content-type: text/plain\n"), std::string::npos);
}

TEST(H2Hop, SixThousandFramesGiveFiveThousandEvents) {
  Runtime runtime{2, 1};
  // 5998 DATA frames of one byte and the response head make 5999, and the client's own opening
  // frames take the total past 6000.
  ScriptedH2Server server(h2_answer("", std::vector<std::size_t>(5998, 1)));
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(server.port()) + "/many");
  request.network.http_version = HttpVersionPreference::Http2;
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_TRUE(result) << result.error().message;
  // The cap applies to the log and not to the exchange: the body must be whole even though later
  // frames are not listed.
  EXPECT_EQ(result->body, std::string(5998, 'x'));
  const auto wire = summarize_wire(*result, header_map_to_pairs(result->headers));
  EXPECT_TRUE(wire.h2_frames_truncated);
  ASSERT_EQ(wire.h2_frames.size(), 5000u);
  for (std::size_t i = 0; i < wire.h2_frames.size(); ++i) {
    EXPECT_EQ(wire.h2_frames[i].seq, i + 1);
    if (i > 0) {
      // Equal times are allowed, since many small frames can arrive in one read.
      EXPECT_LE(wire.h2_frames[i - 1].at_us, wire.h2_frames[i].at_us);
    }
  }
}

TEST(H2Hop, CleartextThroughAConnectTunnel) {
  const std::string program = testing::find_program("tinyproxy");
  // Skips before anything is started, so a machine without the proxy reports a skip and not a
  // failure.
  if (program.empty()) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs tinyproxy-bin)";
  testing::TempDir dir;
  const std::uint16_t proxy = testing::free_tcp_port();
  // The stream is a temporary and closes at the semicolon, so the configuration is on disk before
  // the proxy starts and reads it.
  std::ofstream(dir / "tinyproxy.conf") << "Port " << proxy
                                        << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n"
                                        << "User nobody\nGroup nogroup\n";
  PeerProcess tinyproxy({program, "-d", "-c", (dir / "tinyproxy.conf").string()}, (dir / "tinyproxy.log").string());
  ASSERT_TRUE(PeerProcess::wait_for_tcp(proxy));

  Runtime runtime{2, 1};
  ScriptedH2Server server(h2_answer("", {4}));
  auto events = std::make_shared<testing::CollectedEvents>();
  auto request = testing::hop_request("http://127.0.0.1:" + std::to_string(server.port()) + "/t", events);
  request.network.http_version = HttpVersionPreference::Http2;
  // The target is plain http, which a proxy could also forward request by request. HTTP/2 needs an
  // unbroken byte stream to the server, so a CONNECT tunnel is expected here.
  request.network.proxy_mode = "http";
  request.network.proxy_url = "http://127.0.0.1:" + std::to_string(proxy);
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->version, "HTTP/2");
  // The script asks for one 4-byte DATA frame, and h2_answer fills bodies with 'x'.
  EXPECT_EQ(result->body, "xxxx");
  EXPECT_NE(events->joined().find("Proxy: Tunnel to 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
      << events->joined();
  // The tunnel's CONNECT exchange is not part of the capture.
  EXPECT_TRUE(starts_with(result->capture.sent, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
}

// Runs requests through engine_execute, where a request has an id and can be cancelled, instead of
// running a bare hop.
class H2Engine : public ::testing::Test {
 protected:
  HttpEngineState state;
  // Must stay below state: members are destroyed in reverse order, and running work refers to
  // state.
  Runtime runtime{2, 2};  // destroyed first: its threads are joined before the state goes

  // Starts the request without waiting, so a test can act while it is in flight. The lambda
  // captures nothing on purpose: it is a coroutine, and captures would live in a temporary that is
  // gone once it suspends. The request and sink are passed by value into the coroutine's own
  // frame; runtime and state are references to fixture members.
  std::future<Result<HopResponse>> start(PreparedRequest request, EventSink on_event = {}) {
    return testing::start(runtime, [](Runtime& rt, HttpEngineState& st, PreparedRequest req,
                                      EventSink sink) -> boost::asio::awaitable<Result<HopResponse>> {
      co_return co_await engine_execute(rt, st, ExecScope{}, std::move(req), std::move(sink));
    }(runtime, state, std::move(request), std::move(on_event)));
  }
};

TEST_F(H2Engine, CancelMidResponse) {
  // The head and one piece of body, then nothing more.
  ScriptedH2Server server(h2_frame(1, testing::kFlagEndHeaders, 1, testing::kHpackStatus200) + h2_frame(0, 0, 1, "ab"),
                          true);
  // Shared ownership keeps the promise alive for as long as the callback is held, even if the test
  // returns early.
  auto head_seen = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  HopNetwork network;
  network.http_version = HttpVersionPreference::Http2;
  auto future = start({.id = "tab-h2", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/",
                       .network = network},
                      [head_seen, once](StreamTelemetryEvent e) {
                        // A promise may be set just once and throws the second time, so call_once
                        // covers the case that this phase is reported again.
                        if (e.phase == "Waiting (TTFB)") std::call_once(*once, [&] { head_seen->set_value(); });
                      });
  // Cancelling waits until the head has been seen, so the cancel lands while the body is being
  // read and not during the connect. The 20 seconds keep a broken run from hanging.
  ASSERT_EQ(head_seen->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The id must equal the one given to start; true means a running request was found under it.
  EXPECT_TRUE(cancel_in_flight_request(state, "tab-h2"));
  auto result = testing::finish(future);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
}

TEST_F(H2Engine, WholeRequestLimit) {
  // The server sends a head without END_STREAM and no body, so the response never completes by
  // itself.
  ScriptedH2Server server(h2_frame(1, testing::kFlagEndHeaders, 1, testing::kHpackStatus200), true);
  HopNetwork network;
  network.http_version = HttpVersionPreference::Http2;
  // The head arrives normally, so this shows that the limit also covers the wait for the body.
  network.timeout_ms = 300;
  auto future =
      start({.id = "tab-t2", .method = "GET", .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/",
             .network = network});
  auto result = testing::finish(future);
  ASSERT_FALSE(result);
  // The message repeats the configured value, so it has to change together with timeout_ms above.
  EXPECT_EQ(result.error().message, "Request timed out after 300 ms");
}

}  // namespace
}  // namespace corvanite
