// One hop against a real loopback server: telemetry, connect fallback, the captured
// head, early closes and the body cap.

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "core/http/engine.h"
#include "core/http/execution_result.h"
#include "core/http/hop.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

// Sends complete requests through engine_execute to a loopback server and compares three views of
// each exchange: the response, the bytes the server received and the telemetry events. HopTest's
// send blocks until the request has finished, while events reach the log from runtime threads
// through the sink, which is why the log carries a mutex. The log is not emptied between sends, so
// tests with several requests look at it from the end. Servers answer with fixed byte strings,
// which lets captures be compared exactly.
struct EventLog {
  std::mutex mutex;
  std::vector<StreamTelemetryEvent> events;
  // The returned function keeps a pointer to this log and may be called from any runtime thread,
  // so the log has to stay in place until those threads are joined.
  EventSink sink() {
    return [this](StreamTelemetryEvent e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    };
  }
  // Returns a copy made under the lock, so callers can go through it while events still arrive.
  std::vector<std::string> phases() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.phase);
    return out;
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.message);
    return out;
  }
};

class HopTest : public ::testing::Test {
 protected:
  // Declared first, destroyed last: the runtime's threads are joined before anything
  // they may still touch goes away.
  EventLog log;
  HttpEngineState state;
  Runtime runtime{2, 2};

  // Fills in an id and a method where the test left them out, so a test names only what it is
  // about. Blocks until the execution has ended.
  Result<HopResponse> send(PreparedRequest request) {
    if (request.id.empty()) request.id = "tab-1";
    if (request.method.empty()) request.method = "GET";
    return testing::run_sync(runtime, engine_execute(runtime, state, default_exec_scope(), std::move(request), log.sink()));
  }
};

// The body is exactly the last five bytes; tests strip those to get the head alone.
const std::string kHello = "HTTP/1.1 200 OK\r\ncontent-length: 5\r\ncontent-type: text/plain\r\n\r\nhello";

TEST_F(HopTest, TelemetryRunsFromDnsLookupToContentDownload) {
  LoopbackServer server(ServerMode::Respond, kHello);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/path";
  auto response = send({.url = url});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
  // DNS Lookup appears twice, once when it starts and once with its outcome. It does so even for
  // an IP literal, where nothing has to be looked up.
  EXPECT_EQ(log.phases(), (std::vector<std::string>{"DNS Lookup", "DNS Lookup", "TCP Connect", "Request Sent",
                                                    "Waiting (TTFB)", "Content Download"}));
  const auto messages = log.messages();
  const std::string where = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(messages[0], "Resolving 127.0.0.1");
  // Durations differ from run to run, so only their form is checked: digits, a point and two
  // decimals.
  EXPECT_TRUE(std::regex_match(messages[1], std::regex(R"(127\.0\.0\.1 -> 127\.0\.0\.1 \(ip_literal, \d+\.\d\d ms\))")))
      << messages[1];
  // The dots of the address are escaped first, since in a regex an unescaped dot would match any
  // character.
  EXPECT_TRUE(std::regex_match(messages[2], std::regex("Connected to " + std::regex_replace(where, std::regex(R"(\.)"), R"(\.)") +
                                                       R"( \(\d+\.\d\d ms\))")))
      << messages[2];
  EXPECT_EQ(messages[3], "GET " + url + " (HTTP/1.1)");
  EXPECT_EQ(messages[4], "200 OK");
  EXPECT_EQ(messages[5], "5 bytes received");
  for (std::size_t i = 0; i < log.events.size(); ++i) {
    // Sequence numbers start at 1 and have no gaps, so the first event carries 1 and the sixth
    // carries 6.
    EXPECT_EQ(log.events[i].seq, i + 1);
    EXPECT_TRUE(std::regex_match(log.events[i].timestamp_ms, std::regex(R"(\+\d+\.\d\dms)")));
  }
  EXPECT_EQ(log.events[5].bytes_transferred, 5u);
  EXPECT_EQ(response->dns.source, "ip_literal");
  EXPECT_EQ(response->dns.connected_addr, where);
  // Compares the whole record as text, which also fixes the key order and the null for a direct
  // connection.
  EXPECT_EQ(reader::to_json_text(response->dns),
            R"({"host":"127.0.0.1","port":)" + std::to_string(server.port()) +
                R"(,"source":"ip_literal","nameservers":[],"resolved_ips":["127.0.0.1"],"connected_addr":")" + where +
                R"(","via_proxy":null})");
  EXPECT_EQ(state.in_flight->size(), 0u);
}

TEST_F(HopTest, RefusedFirstAddressFallsBackToTheNext) {
  // localhost resolves to 127.0.0.1 then ::1; only ::1 listens on this port.
  LoopbackServer server(ServerMode::Respond, kHello, "::1");
  const auto port = std::to_string(server.port());
  auto response = send({.url = "http://localhost:" + port + "/"});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->dns.source, "localhost");
  // The refused address stays in the list; only connected_addr tells which one was used.
  EXPECT_EQ(response->dns.resolved_ips, (std::vector<std::string>{"127.0.0.1", "::1"}));
  // An IPv6 address is bracketed here so that its colons can't be confused with the one before the
  // port.
  EXPECT_EQ(response->dns.connected_addr, "[::1]:" + port);
  std::vector<std::string> connects;
  // Phases and messages are separate copies of the same log, so one index refers to the same event
  // in both.
  for (std::size_t i = 0; i < log.phases().size(); ++i) {
    if (log.phases()[i] == "TCP Connect") connects.push_back(log.messages()[i]);
  }
  ASSERT_EQ(connects.size(), 2u);
  // A failed attempt is logged as an event of its own, and the request goes on to the next
  // address.
  EXPECT_EQ(connects[0], "127.0.0.1:" + port + " failed: Connection refused");
  EXPECT_TRUE(connects[1].starts_with("Connected to [::1]:" + port + " (")) << connects[1];
}

TEST_F(HopTest, NoAddressAcceptsGivesTheNotesOfEveryAttempt) {
  std::uint16_t port;
  {
    // Opens a server just to obtain a port number. The inner scope destroys it before the request
    // is sent, so by then nobody is listening there.
    LoopbackServer closed(ServerMode::CloseAtOnce);
    port = closed.port();
  }
  auto response = send({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, CoreErrorKind::NetworkError);
  // The parentheses hold a note for the attempt that was made, here a single one. The address is
  // part of the note because the leading text names only the port.
  EXPECT_EQ(response.error().message, "Could not connect to port " + std::to_string(port) + " (127.0.0.1:" +
                                          std::to_string(port) + ": Connection refused)");
}

TEST_F(HopTest, CapturedHeadHasLowerCaseNamesInOrder) {
  LoopbackServer server(ServerMode::Respond, kHello);
  const auto port = std::to_string(server.port());
  // The URL has a query and a fragment, and one header name comes in two spellings with another
  // between them. The expected head keeps the query, drops the fragment, and joins both x-b values
  // ahead of x-a.
  PreparedRequest request{.method = "POST",
                          .url = "http://127.0.0.1:" + port + "/submit?q=1#frag",
                          .headers = {{"X-B", "1"}, {"x-a", "2"}, {"x-b", "3"}},
                          .body = std::make_shared<const std::string>("hello"),
                          .content_type = "text/plain"};
  auto response = send(std::move(request));
  ASSERT_TRUE(response) << response.error().message;
  // Without a host header from the user, host comes first, then the user's headers, then the
  // defaults, and last the two that describe the body.
  const std::string expected_head =
      "POST /submit?q=1 HTTP/1.1\r\n"
      "host: 127.0.0.1:" + port + "\r\n"
      "x-b: 1\r\n"
      "x-b: 3\r\n"
      "x-a: 2\r\n"
      "user-agent: Corvanite/0.1.0\r\n"
      "accept: */*\r\n"
      "accept-encoding: gzip, deflate, br, zstd\r\n"
      "content-type: text/plain\r\n"
      "content-length: 5\r\n"
      "\r\n";
  EXPECT_EQ(http1_head_text(response->capture.sent), expected_head);
  ASSERT_TRUE(server.wait_for_requests(1));
  // The server's own record is compared with the same text as the capture, so the capture is shown
  // to be what really went over the wire.
  EXPECT_EQ(server.requests()[0], expected_head + "hello");
  EXPECT_EQ(response->capture.sent, expected_head + "hello");
  EXPECT_EQ(response->capture.received, kHello);
  // The capture holds the whole answer, and the head text ends after the blank line, five bytes
  // before the end.
  EXPECT_EQ(http1_head_text(response->capture.received), kHello.substr(0, kHello.size() - 5));
  EXPECT_EQ(response->capture.bytes_sent, response->capture.sent.size());
  EXPECT_FALSE(response->capture.truncated);
  EXPECT_EQ(response->request_headers.front(), (HeaderPair{"host", "127.0.0.1:" + port}));
  EXPECT_EQ(response->headers, (std::vector<HeaderPair>{{"content-length", "5"}, {"content-type", "text/plain"}}));
}

TEST_F(HopTest, UserHeadersReplaceDefaultsWhateverTheirCase) {
  LoopbackServer server(ServerMode::Respond, kHello);
  const auto port = std::to_string(server.port());
  HopNetwork network;
  // With decompression off, no accept-encoding is sent, so the head below has one line fewer than
  // the default.
  network.decompress = false;
  // The URL has neither scheme nor path; it is sent as plain HTTP with the path "/".
  auto response = send({.url = "127.0.0.1:" + port,
                        .headers = {{"User-Agent", "mine"}, {"HOST", "example.test"}},
                        .network = network});
  ASSERT_TRUE(response) << response.error().message;
  // The user's values replace the defaults and keep the user's order, so host is second here
  // instead of first. No header appears twice.
  EXPECT_EQ(http1_head_text(response->capture.sent),
            "GET / HTTP/1.1\r\nuser-agent: mine\r\nhost: example.test\r\naccept: */*\r\n\r\n");
}

TEST_F(HopTest, ServerClosingBeforeAnsweringGivesNoValidResponse) {
  LoopbackServer server(ServerMode::CloseAtOnce);
  const auto port = std::to_string(server.port());
  auto response = send({.url = "http://127.0.0.1:" + port + "/"});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, CoreErrorKind::NetworkError);
  EXPECT_TRUE(response.error().message.starts_with("No valid HTTP response from 127.0.0.1:" + port + ": "))
      << response.error().message;
  const auto phases = log.phases();
  // The request counts as sent, and no waiting or download event follows, because no status line
  // ever arrived.
  EXPECT_EQ(phases.back(), "Request Sent");
}

TEST_F(HopTest, BodyCutShortGivesBodyReadFailure) {
  struct Case {
    std::size_t announced;
    std::size_t sent;
  };
  // A short body, and a large one whose room is prepared ahead of the reads.
  for (const Case c : {Case{100, 5}, Case{12 * 1024 * 1024, 5 * 1024 * 1024 + 7}}) {
    // The header announces more than the string holds, 100 against 5 bytes in the first case, and
    // the body ends early.
    LoopbackServer server(ServerMode::Respond, "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(c.announced) +
                                                   "\r\n\r\n" + std::string(c.sent, 's'));
    auto response = send({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"});
    ASSERT_FALSE(response) << c.announced;
    EXPECT_EQ(response.error().kind, CoreErrorKind::NetworkError) << c.announced;
    // A short body is an error, not a truncated success: the bytes that did arrive are not
    // returned as a response.
    EXPECT_EQ(response.error().message, "Response body read failed: partial message") << c.announced;
  }
}

TEST_F(HopTest, BodyOverTheCapIsTruncatedWithOneWarning) {
  constexpr std::size_t kCap = 1024 * 1024;
  struct Case {
    std::size_t body;
    bool truncated;
  };
  // A body of exactly the cap is complete. One byte more is the smallest that gets cut, and the
  // last case goes well past it.
  for (const Case c : {Case{kCap, false}, Case{kCap + 1, true}, Case{kCap + 200'000, true}}) {
    const std::string answer = "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(c.body) + "\r\n\r\n" +
                               std::string(c.body, 'x');
    LoopbackServer server(ServerMode::Respond, answer);
    HopNetwork network;
    network.max_body_bytes = kCap;
    auto response = send({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/", .network = network});
    ASSERT_TRUE(response) << response.error().message;
    // Truncation keeps precisely the first kCap bytes, 1048576 here, and the request still
    // succeeds.
    EXPECT_EQ(response->body.size(), std::min(c.body, kCap));
    EXPECT_EQ(response->body_truncated, c.truncated);
    if (c.truncated) {
      EXPECT_EQ(response->warnings, (std::vector<std::string>{"Response body exceeded 1 MB and was truncated"}));
    } else {
      EXPECT_TRUE(response->warnings.empty());
    }
  }
}

TEST_F(HopTest, BodyOfKnownLengthArrivesByteForByteWithItsCapture) {
  // Bytes that differ at every offset, so that a piece placed at the wrong offset shows.
  auto patterned = [](std::size_t size) {
    std::string bytes(size, '\0');
    // Multiplying by 131 alone would repeat every 256 bytes. The slow term i / 251 shifts the
    // pattern: byte 0 is 0, while byte 256 is 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
  };
  // The sizes range from a single byte through both sides of 64 KiB to several MiB, so the body
  // arrives in one piece or in very many.
  for (const std::size_t size : {std::size_t{1}, std::size_t{65'535}, std::size_t{65'536 + 17},
                                 std::size_t{3 * 1024 * 1024 + 5}, std::size_t{9 * 1024 * 1024 + 3}}) {
    const std::string body = patterned(size);
    const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(size) + "\r\n\r\n";
    LoopbackServer server(ServerMode::Respond, head + body);
    HopNetwork network;
    network.decompress = false;
    auto response = send({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/", .network = network});
    ASSERT_TRUE(response) << size << ": " << response.error().message;
    // Uses == inside EXPECT_TRUE because EXPECT_EQ would print both multi-megabyte strings on
    // failure.
    EXPECT_TRUE(response->body == body) << size;
    EXPECT_FALSE(response->body_truncated) << size;
    EXPECT_EQ(response->capture.bytes_received, head.size() + size) << size;
    // The byte counter covers everything received, while the stored copy stops at
    // kWireCaptureMaxBytes. For large bodies the two therefore differ.
    const std::size_t kept = std::min(head.size() + size, kWireCaptureMaxBytes);
    EXPECT_TRUE(response->capture.received == (head + body).substr(0, kept)) << size;
  }
}

TEST_F(HopTest, DefaultCapKeeps256MiBAndWarnsOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "256 MiB through ThreadSanitizer takes minutes; the 1 MiB cap test covers the same path";
#endif
  // One byte over the default cap is enough to trigger the cut, and no limit is set on the
  // request, so the default has to apply.
  const std::size_t body = kMaxResponseBodyBytes + 1;
  std::string answer = "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body) + "\r\n\r\n";
  answer.append(body, 'y');
  LoopbackServer server(ServerMode::Respond, std::move(answer));
  auto response = send({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body.size(), kMaxResponseBodyBytes);
  EXPECT_TRUE(response->body_truncated);
  EXPECT_EQ(response->warnings, (std::vector<std::string>{"Response body exceeded 256 MB and was truncated"}));
  EXPECT_EQ(response->capture.received.size(), kWireCaptureMaxBytes);
  EXPECT_TRUE(response->capture.truncated);
  // The event reports the bytes that were kept, one fewer than the server offered.
  EXPECT_EQ(log.messages().back(), std::to_string(kMaxResponseBodyBytes) + " bytes received");
}

TEST_F(HopTest, HeadRequestsAndInterimAnswers) {
  // The announced length of 1234 describes what a GET would return. An answer to HEAD carries no
  // body, so waiting for those bytes would end in a read failure.
  LoopbackServer head_server(ServerMode::Respond, "HTTP/1.1 200 OK\r\ncontent-length: 1234\r\n\r\n");
  auto head = send({.method = "HEAD", .url = "http://127.0.0.1:" + std::to_string(head_server.port()) + "/"});
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(log.messages().back(), "0 bytes received");

  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  // The interim 100 answer is skipped, and the final status has to come from the second head.
  LoopbackServer server(ServerMode::Respond, interim + "HTTP/1.1 599 Whatever\r\ncontent-length: 0\r\n\r\n");
  auto response = send({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"});
  ASSERT_TRUE(response) << response.error().debug();
  EXPECT_EQ(response->status, 599);
  // The next-to-last event holds the status line, the last one the download. The reason text is
  // not taken from the server, and 599 has no standard one, so only the number and the space
  // remain.
  EXPECT_EQ(log.messages()[log.messages().size() - 2], "599 ");
  // The capture keeps every byte in order, so the first head in it is the interim one.
  EXPECT_EQ(http1_head_text(response->capture.received), interim);
}

TEST_F(HopTest, ResponseHeadLimitIs417792Bytes) {
  struct Case {
    std::size_t filler;
    bool accepted;
  };
  // 417792 is 408 KiB. A filler of 400000 plus the other header lines stays below it, while 420000
  // passes it on its own.
  for (const Case c : {Case{400'000, true}, Case{420'000, false}}) {
    const std::string answer = "HTTP/1.1 200 OK\r\nx-filler: " + std::string(c.filler, 'f') + "\r\ncontent-length: 2\r\n\r\nok";
    LoopbackServer server(ServerMode::Respond, answer);
    const auto port = std::to_string(server.port());
    auto response = send({.url = "http://127.0.0.1:" + port + "/"});
    EXPECT_EQ(response.has_value(), c.accepted) << c.filler;
    if (response) {
      EXPECT_EQ(response->body, "ok");
      // Everything except the two-byte body "ok" belongs to the head.
      EXPECT_EQ(http1_head_text(response->capture.received).size(), answer.size() - 2);
    } else {
      EXPECT_TRUE(response.error().message.starts_with("No valid HTTP response from 127.0.0.1:" + port + ": "))
          << response.error().message;
    }
  }
}

TEST_F(HopTest, HeaderTheLibraryCannotHoldIsRefusedBeforeSending) {
  LoopbackServer server(ServerMode::Respond, kHello);
  auto response = send({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/",
                        .headers = {{"x-big", std::string(70'000, 'v')}}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_TRUE(response.error().message.starts_with("Could not build request: ")) << response.error().message;
  // The refusal comes after the connection is made but before any byte of the request is written.
  // The loop also holds when the server has recorded no connection yet.
  for (const auto& received : server.requests()) EXPECT_EQ(received, "");  // connected, nothing sent
}

TEST_F(HopTest, BadUrlsFailBeforeAnythingIsSent) {
  struct Case {
    std::string url;
    std::string message;
  };
  // Each row fails for a different reason: blank after trimming, a space in the host, a scheme
  // other than http or https, and a port above 65535. The message repeats the URL as given, or
  // only its scheme.
  const Case table[] = {
      {"   ", "Request URL cannot be empty"},
      {"http://exa mple.com/", "Invalid URL 'http://exa mple.com/': invalid domain character"},
      {"ftp://example.com/", "Unsupported URL scheme 'ftp://'. Use http:// or https://"},
      {"http://h:99999/", "Invalid URL 'http://h:99999/': invalid port number"},
  };
  for (const auto& c : table) {
    auto response = send({.url = c.url});
    ASSERT_FALSE(response) << c.url;
    EXPECT_EQ(response.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(response.error().message, c.message);
  }
  // Not even a DNS Lookup event was logged, so the URL is checked before the first network step.
  EXPECT_TRUE(log.phases().empty());
}

}  // namespace
}  // namespace corvanite
