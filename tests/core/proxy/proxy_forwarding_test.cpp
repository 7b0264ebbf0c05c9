// Plain HTTP through the capture proxy to real origins on loopback: nginx with its echo
// module (which prints each request head as it arrived), curl -x and raw sockets as
// clients. What reaches the origin, what the client gets back, and what the capture log
// records of each exchange as its bodies stream.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/lifecycle.h"
#include "core/util/text.h"
#include "tests/core/proxy/proxy_forwarding_fixture.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::CurlAnswer;
using testing::curl_through_proxy;
using testing::RawClient;
using testing::read_file_bytes;

class ProxyForwarding : public testing::ProxyForwardingFixture {
 protected:
  //! `size` bytes of a repeating pattern, written to nginx's files folder as `name`.
  std::string write_origin_file(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    std::ofstream(nginx.files_dir() / name, std::ios::binary) << bytes;
    return bytes;
  }
  //! The header lines of the head that nginx echoed (the text before the blank line).
  static std::vector<std::string> echoed_head_lines(const std::string& echoed) {
    std::vector<std::string> lines;
    const std::string head = echoed.substr(0, echoed.find("\r\n\r\n"));
    for (std::size_t at = 0; at <= head.size();) {
      const auto end = head.find("\r\n", at);
      lines.push_back(head.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return lines;
  }
};

TEST_F(ProxyForwarding, GetPostAndALargeDownloadReachTheClientWholeAndAreRecorded) {
  const CurlAnswer got = curl_through_proxy(port, nginx.url("/echo?x=1"));
  ASSERT_EQ(got.status(), 200) << got.status_line;
  EXPECT_TRUE(got.body.starts_with("GET /echo?x=1 HTTP/1.1\r\n")) << got.body;

  const CurlAnswer posted = curl_through_proxy(port, nginx.url("/echo"), "--data-binary 'a=1&b=two'");
  ASSERT_EQ(posted.status(), 200) << posted.status_line;
  EXPECT_TRUE(posted.body.ends_with("\r\n\r\na=1&b=two")) << posted.body;

  const std::string big = write_origin_file("big.bin", 12'582'912);
  const auto downloaded = dir.path() / "downloaded.bin";
  const std::string code = testing::shell_output(
      "curl -s --noproxy '' -x http://127.0.0.1:" + std::to_string(port) + " -o " +
      testing::shell_quote(downloaded.string()) + " -w '%{http_code}' " + testing::shell_quote(nginx.url("/files/big.bin")));
  EXPECT_EQ(code, "200");
  EXPECT_TRUE(read_file_bytes(downloaded) == big) << "the download differs from the origin's file";

  const auto all = settled(3);
  ASSERT_EQ(all.size(), 3u);
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.port);
  {
    const ProxyExchangeSummary& s = all[0];
    EXPECT_EQ(s.seq + 2, all[2].seq);
    EXPECT_TRUE(s.id.starts_with("px-") && s.id.size() == 35) << s.id;
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.scheme, "http");
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, nginx.port);
    EXPECT_EQ(s.path, "/echo?x=1");
    EXPECT_EQ(s.url, "http://" + authority + "/echo?x=1");
    EXPECT_EQ(s.state, ProxyExchangeState::Complete);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.request_size, 0u);
    EXPECT_EQ(s.response_size, got.body.size());
    EXPECT_EQ(s.response_content_type, "text/plain");
    EXPECT_EQ(s.client_ip, "127.0.0.1");
    EXPECT_FALSE(s.decrypted);
    EXPECT_FALSE(s.error.has_value());
    ASSERT_TRUE(s.duration_ms.has_value());
    const ProxyExchangeRecord r = record_of(s.id);
    EXPECT_EQ(r.http_version, "HTTP/1.1");
    EXPECT_EQ(r.response_status_text, "OK");
    EXPECT_EQ(r.response_body, got.body);
    EXPECT_EQ(recorded_header(r, "user-agent").substr(0, 5), "curl/");
    EXPECT_TRUE(r.timing.connect_ms.has_value());
    EXPECT_FALSE(r.timing.tls_ms.has_value());
    ASSERT_TRUE(r.timing.ttfb_ms && r.timing.total_ms);
    EXPECT_LE(*r.timing.ttfb_ms, *r.timing.total_ms);
    EXPECT_EQ(*r.timing.total_ms, *s.duration_ms);
  }
  {
    const ProxyExchangeSummary& s = all[1];
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.request_size, 9u);
    EXPECT_EQ(s.request_content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(record_of(s.id).request_body, "a=1&b=two");
    EXPECT_EQ(s.state, ProxyExchangeState::Complete);
  }
  {
    const ProxyExchangeSummary& s = all[2];
    EXPECT_EQ(s.state, ProxyExchangeState::Complete);
    EXPECT_EQ(s.response_size, 12'582'912u);
    const ProxyExchangeRecord r = record_of(s.id);
    ASSERT_EQ(r.response_body.size(), 8'388'608u);
    EXPECT_TRUE(r.response_body == big.substr(0, 8'388'608));
  }
}

TEST_F(ProxyForwarding, HopByHopHeadersNeverReachTheOriginButStayRecorded) {
  const CurlAnswer answer = curl_through_proxy(
      port, nginx.url("/echo"),
      "-H 'Connection: keep-alive, X-Trace' -H 'X-Trace: abc' -H 'Proxy-Authorization: Basic dXNlcjpwdw==' "
      "-H 'Proxy-Connection: keep-alive' -H 'TE: trailers' -H 'Keep-Alive: timeout=5' -H 'X-Kept-Header: Stays'");
  ASSERT_EQ(answer.status(), 200) << answer.status_line;
  const auto lines = echoed_head_lines(answer.body);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "GET /echo HTTP/1.1");
  bool kept = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::string name = lines[i].substr(0, lines[i].find(':'));
    EXPECT_EQ(name, ascii_lower(name)) << "names reach the origin in lower case";
    for (const std::string_view gone : {"connection", "x-trace", "proxy-authorization", "proxy-connection", "te",
                                        "keep-alive", "transfer-encoding", "upgrade"}) {
      EXPECT_NE(name, gone);
    }
    if (lines[i] == "x-kept-header: Stays") kept = true;
  }
  EXPECT_TRUE(kept) << answer.body;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "host: 127.0.0.1:" + std::to_string(nginx.port)), lines.end());

  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  const ProxyExchangeRecord r = record_of(all[0].id);
  EXPECT_EQ(recorded_header(r, "connection"), "keep-alive, X-Trace");
  EXPECT_EQ(recorded_header(r, "x-trace"), "abc");
  EXPECT_EQ(recorded_header(r, "proxy-authorization"), "Basic dXNlcjpwdw==");
  EXPECT_EQ(recorded_header(r, "proxy-connection"), "keep-alive");
  EXPECT_EQ(recorded_header(r, "te"), "trailers");
}

TEST_F(ProxyForwarding, AChunkedUploadIsFramedAnewAndARequestWithoutHostGetsTheAuthority) {
  std::string upload(100'000, 'u');
  for (std::size_t i = 0; i < upload.size(); i += 97) upload[i] = static_cast<char>('0' + i % 10);
  std::ofstream(dir.path() / "upload.bin", std::ios::binary) << upload;
  const CurlAnswer chunked = curl_through_proxy(
      port, nginx.url("/echo"),
      "-X PUT -H 'Transfer-Encoding: chunked' --data-binary @" + testing::shell_quote((dir.path() / "upload.bin").string()));
  ASSERT_EQ(chunked.status(), 200) << chunked.status_line;
  const auto lines = echoed_head_lines(chunked.body);
  EXPECT_EQ(lines[0], "PUT /echo HTTP/1.1");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "transfer-encoding: chunked"), lines.end()) << chunked.body;
  EXPECT_TRUE(chunked.body.ends_with("\r\n\r\n" + upload)) << "the upload arrived changed";

  // HTTP/1.0 may leave Host out: the origin gets HTTP/1.1 with the target's authority.
  RawClient client("127.0.0.1", port);
  ASSERT_TRUE(client.send("GET " + nginx.url("/echo") + " HTTP/1.0\r\nUser-Agent: raw\r\n\r\n"));
  ASSERT_TRUE(client.read_to_end());
  const CurlAnswer raw = testing::parse_http_answer(client.received);
  EXPECT_EQ(raw.status_line, "HTTP/1.0 200 OK");
  const auto raw_lines = echoed_head_lines(raw.body);
  EXPECT_EQ(raw_lines[0], "GET /echo HTTP/1.1");
  EXPECT_NE(std::find(raw_lines.begin(), raw_lines.end(), "host: 127.0.0.1:" + std::to_string(nginx.port)),
            raw_lines.end())
      << raw.body;

  const auto all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].request_size, upload.size());
  EXPECT_TRUE(record_of(all[0].id).request_body == upload);
  EXPECT_EQ(record_of(all[1].id).http_version, "HTTP/1.0");
}

TEST_F(ProxyForwarding, AnExcludedHostIsForwardedUnrecorded) {
  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.exclude_hosts = {"127.0.0.1"};
  ASSERT_TRUE(save(settings));
  const CurlAnswer answer = curl_through_proxy(port, nginx.url("/echo"));
  EXPECT_EQ(answer.status(), 200) << answer.status_line;
  EXPECT_TRUE(answer.body.starts_with("GET /echo HTTP/1.1")) << answer.body;
  // Other spellings of the same address, sent as written (curl would rewrite them).
  for (const std::string host : {"127.1", "2130706433", "0x7f000001", "[::ffff:127.0.0.1]"}) {
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send("GET http://" + host + ":" + std::to_string(nginx.port) +
                            "/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(client.read_to_end());
    EXPECT_EQ(testing::parse_http_answer(client.received).status(), 200) << host << ": " << client.received;
  }
  EXPECT_TRUE(exchanges().empty());
}

TEST_F(ProxyForwarding, UpgradesRefusedUpgradesBodilessAnswersAndAClientLeavingMidDownload) {
  // A 426 loses the Upgrade header on its way to the client.
  const CurlAnswer refused = curl_through_proxy(port, nginx.url("/refuse-upgrade"),
                                                "-H 'Upgrade: websocket' -H 'Connection: Upgrade'");
  EXPECT_EQ(refused.status(), 426) << refused.status_line;
  EXPECT_EQ(refused.headers.count("upgrade"), 0u);
  EXPECT_EQ(refused.body, "upgrade refused");

  // 204 and HEAD end at once.
  EXPECT_EQ(curl_through_proxy(port, nginx.url("/no-content")).status(), 204);
  write_origin_file("head.bin", 5000);
  const CurlAnswer head = curl_through_proxy(port, nginx.url("/files/head.bin"), "-I");
  EXPECT_EQ(head.status(), 200) << head.status_line;
  EXPECT_EQ(head.header("content-length"), "5000");

  // A client that leaves in the middle of a download.
  write_origin_file("left.bin", 12'582'912);
  {
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send("GET " + nginx.url("/files/left.bin") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(client.read_at_least(200'000));
  }

  const auto all = settled(4);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].status, 426);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Complete);
  EXPECT_EQ(all[0].response_size, 15u);
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(all[i].path);
    EXPECT_EQ(all[i].state, ProxyExchangeState::Complete);
    EXPECT_EQ(all[i].response_size, 0u);
  }
  EXPECT_EQ(all[1].status, 204);
  EXPECT_EQ(all[2].method, "HEAD");
  EXPECT_EQ(all[3].state, ProxyExchangeState::Failed);
  EXPECT_EQ(all[3].error, "The connection closed before the body ended");
  EXPECT_GT(all[3].response_size, 0u);
  EXPECT_LT(all[3].response_size, 12'582'912u);
  EXPECT_TRUE(record_of(all[3].id).timing.total_ms.has_value());
}

TEST_F(ProxyForwarding, OriginsOverTlsAndOriginsThatCannotBeReached) {
  const std::string tls_target = nginx.tls_url("/echo");
  auto get_through = [&](const std::string& url) {
    RawClient client("127.0.0.1", port);
    EXPECT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(client.read_to_end());
    return testing::parse_http_answer(client.received);
  };
  // A self-signed origin is refused until upstream_insecure is on; then it speaks
  // HTTP/1.1, chosen by ALPN, though it offers HTTP/2.
  const CurlAnswer untrusted = get_through(tls_target);
  EXPECT_EQ(untrusted.status(), 502) << untrusted.status_line;
  EXPECT_EQ(untrusted.header("x-corvanite-proxy"), "error");
  EXPECT_TRUE(untrusted.body.starts_with("Corvanite proxy: TLS error: ")) << untrusted.body;
  EXPECT_NE(untrusted.body.find("127.0.0.1"), std::string::npos) << untrusted.body;
  // The way out is the proxy's own switch; the send road's Network settings do not apply.
  EXPECT_NE(untrusted.body.find("\"Accept invalid server certificates\""), std::string::npos) << untrusted.body;
  EXPECT_EQ(untrusted.body.find("Network settings"), std::string::npos) << untrusted.body;
  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.upstream_insecure = true;
  ASSERT_TRUE(save(settings));
  const CurlAnswer trusted = get_through(tls_target);
  EXPECT_EQ(trusted.status(), 200) << trusted.status_line << trusted.body;
  ASSERT_TRUE(testing::poll_until([&] { return read_file_bytes(nginx.tls_log()).find('\n') != std::string::npos; }));
  EXPECT_EQ(read_file_bytes(nginx.tls_log()), "http/1.1 HTTP/1.1\n");

  // An origin that takes the connection and never speaks TLS, within a shortened limit
  // (the handshakes above keep the ordinary one: a slow machine must not fail them).
  engine.proxy->origin_limit = 500ms;
  testing::PortHolder silent;
  const CurlAnswer timed_out = get_through("https://127.0.0.1:" + std::to_string(silent.port()) + "/");
  EXPECT_EQ(timed_out.status(), 502);
  EXPECT_EQ(timed_out.body, "Corvanite proxy: TLS handshake with 127.0.0.1 timed out");

  // A closed port.
  const std::uint16_t closed = testing::free_tcp_port();
  const CurlAnswer refused = get_through("http://127.0.0.1:" + std::to_string(closed) + "/x");
  EXPECT_EQ(refused.status(), 502);
  const std::string refused_text = "could not connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused";
  EXPECT_EQ(refused.body, "Corvanite proxy: " + refused_text);

  const auto all = settled(4);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Failed);
  EXPECT_EQ(all[0].error, untrusted.body.substr(std::string_view("Corvanite proxy: ").size()));
  EXPECT_EQ(all[1].state, ProxyExchangeState::Complete);
  EXPECT_EQ(all[1].scheme, "https");
  EXPECT_EQ(all[1].url, "https://127.0.0.1:" + std::to_string(nginx.tls_port) + "/echo");
  const ProxyExchangeRecord tls = record_of(all[1].id);
  EXPECT_TRUE(tls.timing.connect_ms && tls.timing.tls_ms);
  EXPECT_EQ(all[2].error, "TLS handshake with 127.0.0.1 timed out");
  EXPECT_EQ(all[3].error, refused_text);
  EXPECT_FALSE(record_of(all[3].id).timing.tls_ms.has_value());
}

TEST_F(ProxyForwarding, OriginsNamedOrGivenAsAnAddressAreReachedOrRefusedTheSameWay) {
  // A connect towards this computer mostly settles within the call that starts it: each
  // way of naming the origin, open and closed, answers as a connect that had to be waited
  // for would.
  const std::uint16_t closed = testing::free_tcp_port();
  struct DialCase {
    std::string url;
    unsigned status;
    std::string body;  //!< the whole body of a refusal; what an answer's body holds
  };
  const std::string open_port = std::to_string(nginx.port);
  const std::string closed_port = std::to_string(closed);
  const std::vector<DialCase> cases = {
      {"http://localhost:" + open_port + "/echo", 200, "GET /echo HTTP/1.1"},
      {"http://127.0.0.1:" + open_port + "/echo", 200, "GET /echo HTTP/1.1"},
      {"http://localhost:" + closed_port + "/x", 502,
       "Corvanite proxy: could not connect to localhost:" + closed_port + ": Connection refused"},
      {"http://[::1]:" + closed_port + "/x", 502,
       "Corvanite proxy: could not connect to ::1:" + closed_port + ": Connection refused"},
  };
  for (const DialCase& c : cases) {
    // Two requests on one kept connection: the first origin connection's end leaves the
    // second one unaffected.
    RawClient client("127.0.0.1", port);
    const std::string request = "GET " + c.url + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(client.send(request + "GET " + c.url + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(client.read_to_end());
    const auto second_at = client.received.find("HTTP/1.1 ", 1);
    ASSERT_NE(second_at, std::string::npos) << c.url << "\n" << client.received;
    for (const std::string& one : {client.received.substr(0, second_at), client.received.substr(second_at)}) {
      const CurlAnswer answer = testing::parse_http_answer(one);
      EXPECT_EQ(answer.status(), c.status) << c.url << "\n" << one;
      if (c.status == 200) {
        EXPECT_NE(answer.body.find(c.body), std::string::npos) << c.url << "\n" << answer.body;
      } else {
        EXPECT_EQ(answer.body, c.body) << c.url;
      }
    }
  }
  const auto all = settled(2 * cases.size());
  ASSERT_EQ(all.size(), 2 * cases.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const DialCase& c = cases[i / 2];
    if (c.status == 200) {
      EXPECT_EQ(all[i].state, ProxyExchangeState::Complete) << c.url;
      EXPECT_TRUE(record_of(all[i].id).timing.connect_ms.has_value()) << c.url;
    } else {
      EXPECT_EQ(all[i].state, ProxyExchangeState::Failed) << c.url;
      EXPECT_EQ("Corvanite proxy: " + all[i].error.value_or(""), c.body) << c.url;
    }
  }
}

TEST_F(ProxyForwarding, AConnectThatNeverCompletesEndsAtTheOriginLimit) {
  // A listener whose accept queue (backlog 0: one connection) is full drops every further
  // SYN, so that a connect to it neither completes nor fails.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t size = sizeof at;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
  const std::uint16_t full_port = ntohs(at.sin_port);
  std::vector<std::unique_ptr<RawClient>> fillers;
  fillers.push_back(std::make_unique<RawClient>("127.0.0.1", full_port));

  engine.proxy->origin_limit = 300ms;
  RawClient client("127.0.0.1", port);
  const std::string authority = "127.0.0.1:" + std::to_string(full_port);
  ASSERT_TRUE(client.send("GET http://" + authority + "/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(client.read_to_end());
  const CurlAnswer answer = testing::parse_http_answer(client.received);
  EXPECT_EQ(answer.status(), 502) << client.received;
  EXPECT_EQ(answer.body, "Corvanite proxy: timed out connecting to " + authority);
  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Failed);
  EXPECT_EQ(all[0].error, "timed out connecting to " + authority);
  ::close(listener);
}

TEST_F(ProxyForwarding, AClientGoneBeforeTheAnswerFailsItsExchange) {
  // python3 holds a port without ever reading: the request goes out, no answer comes. The
  // client then ends its connection in order or with a reset.
  struct Case {
    const char* name;
    bool reset;
  };
  const Case cases[] = {{"closed", false}, {"reset", true}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    testing::PortHolder silent;
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send("GET http://127.0.0.1:" + std::to_string(silent.port()) + "/slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(testing::poll_until(
        [&] { return exchanges().size() == i + 1 && record_of(exchanges()[i].id).timing.connect_ms; }));
    if (c.reset) client.reset();
    else client.close();
    const auto all = settled(i + 1);
    ASSERT_EQ(all.size(), i + 1);
    EXPECT_EQ(all[i].state, ProxyExchangeState::Failed);
    EXPECT_EQ(all[i].error, "The client closed the connection before the response arrived");
    EXPECT_FALSE(all[i].status.has_value());
  }
}

//! An origin that sends the first `cut` bytes of its answer as soon as it accepts, before
//! it reads the request, and the rest once a line comes on its input; it prints its port,
//! then "asked" once it has the request's head.
constexpr const char* kOriginAnsweringInTwoParts = R"(
import socket, sys
cut = int(sys.argv[1])
answer = (b"HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\nx-origin: parts\r\n"
          b"content-length: 5\r\n\r\nhello")
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen()
print(listener.getsockname()[1], flush=True)
c, _ = listener.accept()
c.sendall(answer[:cut])
head = b""
while b"\r\n\r\n" not in head:
    head += c.recv(4096)
print("asked", flush=True)
if cut < len(answer):
    sys.stdin.readline()
    c.sendall(answer[cut:])
sys.stdin.read()
)";

TEST_F(ProxyForwarding, AnAnswerHeadIsRelayedAlikeWhetherItCameBeforeTheWaitForItOrDuringIt) {
  // The whole answer already there when the proxy looks for it (parsed without a wait),
  // part of its head there and the rest waited for, and all of it waited for while the
  // client is watched: the client gets the same bytes.
  struct Case {
    const char* name;
    int cut;
  };
  const Case cases[] = {{"whole before the wait", 1000}, {"head split", 20}, {"all during the wait", 0}};
  std::vector<std::string> received;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    testing::PeerProcess origin("python3", {"-c", kOriginAnsweringInTwoParts, std::to_string(cases[i].cut)});
    const std::string origin_port = origin.read_line();
    ASSERT_FALSE(origin_port.empty());
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send("GET http://127.0.0.1:" + origin_port + "/parts HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(origin.read_line(), "asked");
    ASSERT_TRUE(origin.write_input("\n"));
    ASSERT_TRUE(client.read_until("\r\n\r\nhello"));
    received.push_back(client.received);
    const auto all = settled(i + 1);
    ASSERT_EQ(all.size(), i + 1);
    EXPECT_EQ(all[i].state, ProxyExchangeState::Complete);
    EXPECT_EQ(all[i].status, 200);
  }
  ASSERT_EQ(received.size(), std::size(cases));
  EXPECT_TRUE(received[0].starts_with("HTTP/1.1 200 OK\r\n")) << received[0];
  EXPECT_NE(received[0].find("x-origin: parts\r\n"), std::string::npos) << received[0];
  EXPECT_EQ(received[1], received[0]);
  EXPECT_EQ(received[2], received[0]);
}

TEST_F(ProxyForwarding, ANextRequestSentWhileTheAnswerIsAwaitedIsServedAfterIt) {
  // The first origin holds its answer until the second request has been sent, while the
  // proxy watches the client for its end; the second goes to nginx.
  testing::GatedOrigin gated;
  RawClient client("127.0.0.1", port);
  const std::string first = "http://127.0.0.1:" + std::to_string(gated.port()) + "/held";
  ASSERT_TRUE(client.send("GET " + first + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(gated.wait_for(1));
  ASSERT_TRUE(client.send("GET " + nginx.url("/echo?n=2") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(testing::poll_until([&] { return exchanges().size() == 1; }));
  gated.open_gate();
  ASSERT_TRUE(client.read_to_end());
  const std::string& received = client.received;
  const auto ok = received.find("\r\n\r\nok");
  const auto echoed = received.find("GET /echo?n=2 HTTP/1.1\r\n");
  EXPECT_NE(ok, std::string::npos) << received;
  EXPECT_NE(echoed, std::string::npos) << received;
  EXPECT_LT(ok, echoed) << received;
  const auto all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  for (const auto& exchange : all) EXPECT_EQ(exchange.state, ProxyExchangeState::Complete) << exchange.url;
}

TEST_F(ProxyForwarding, ACapturedBearerTokenIsInNoFileOfTheDataFolder) {
  const std::string token = "tok-5f1e9a77c0d24b19a3e6";
  const CurlAnswer answer =
      curl_through_proxy(port, nginx.url("/echo"), "-H " + testing::shell_quote("Authorization: Bearer " + token));
  ASSERT_EQ(answer.status(), 200) << answer.status_line;
  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(recorded_header(record_of(all[0].id), "authorization"), "Bearer " + token);
  // The engine's files: its database, settings, CA folder and logs.
  const std::string found = testing::shell_output("grep -rl " + testing::shell_quote(token) + " " +
                                                  testing::shell_quote(dir.path().string()) + " 2>/dev/null; true");
  EXPECT_EQ(found, "");
}

}  // namespace
}  // namespace corvanite
