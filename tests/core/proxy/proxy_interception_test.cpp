// HTTPS decrypted by the capture proxy, with real TLS clients on loopback: openssl
// s_client, curl, Python's ssl module and headless Chromium trusting the exported root CA
// (or not), nginx over TLS (or socat's TLS in front of the built-in test server) as the
// origin. The certificate chain a client sees, the exchanges each decrypted request
// leaves, a WebSocket spliced inside the decrypted connection, the host filter and the
// stop acting on an open connection, and the failures a client that refuses the
// certificate, a client that leaves mid-handshake and a CA that cannot be made leave in
// the capture log.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/interception.h"
#include "core/servers/local_server.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/core/proxy/proxy_forwarding_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::CurlAnswer;
using testing::PeerProcess;
using testing::RawClient;
using testing::shell_output;
using testing::shell_quote;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ProxyInterception : public testing::ProxyForwardingFixture {
 protected:
  void SetUp() override {
    // Leaves must be valid today for the clients to accept them.
    engine.proxy->ca_clock = [] { return std::chrono::system_clock::now(); };
    ProxyForwardingFixture::SetUp();
    ProxySettings settings = proxy_settings_blocking(*engine.proxy);
    settings.https_decrypt = true;
    settings.upstream_insecure = true;
    ASSERT_TRUE(save(settings));
  }
  //! The root CA, made now, as the PEM file a user exports.
  std::string root_pem() {
    auto ca = load();
    EXPECT_TRUE(ca) << ca.error().display();
    return ca_file().string();
  }
  std::string curl_tls(const std::string& more) {
    return shell_output("env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY curl -s "
                        "--max-time 20 --noproxy '' -x http://127.0.0.1:" +
                        std::to_string(port) + " " + more + "; true");
  }
  std::string tls_origin(const std::string& path) { return nginx.tls_url(path); }
};

TEST_F(ProxyInterception, OpensslSeesTheLeafThenTheRootAndSpeaksHttp11) {
  const std::string root = root_pem();
  const std::string out = shell_output(
      "timeout 20 openssl s_client -proxy 127.0.0.1:" + std::to_string(port) +
      " -connect api.example.test:443 -servername api.example.test -alpn h2,http/1.1 -CAfile " + shell_quote(root) +
      " -showcerts -verify_return_error </dev/null 2>&1; true");
  EXPECT_TRUE(contains(out, "Verify return code: 0 (ok)")) << out;
  EXPECT_TRUE(contains(out, "ALPN protocol: http/1.1")) << out;
  const auto leaf = out.find(" 0 s:CN = api.example.test, O = Corvanite proxy");
  const auto root_entry = out.find(" 1 s:CN = Corvanite Local Root CA " + stored_record().id);
  EXPECT_NE(leaf, std::string::npos) << out;
  EXPECT_NE(root_entry, std::string::npos) << out;
  EXPECT_LT(leaf, root_entry);
  // A handshake without a request records nothing.
  EXPECT_TRUE(exchanges().empty());
}

TEST_F(ProxyInterception, EachDecryptedRequestIsAnExchangeOfTheConnectHost) {
  const std::string root = root_pem();
  const std::string both = curl_tls("--cacert " + shell_quote(root) + " " + shell_quote(tls_origin("/echo?first")) +
                                    " " + shell_quote(tls_origin("/echo?second")));
  EXPECT_TRUE(contains(both, "GET /echo?first HTTP/1.1")) << both;
  EXPECT_TRUE(contains(both, "GET /echo?second HTTP/1.1")) << both;
  const std::string other_host =
      curl_tls("--cacert " + shell_quote(root) + " -H 'Host: other.test' " + shell_quote(tls_origin("/echo?host")));
  EXPECT_TRUE(contains(other_host, "host: other.test")) << other_host;

  const auto all = settled(3);
  ASSERT_EQ(all.size(), 3u);
  for (const auto& s : all) {
    SCOPED_TRACE(s.path);
    EXPECT_TRUE(s.decrypted);
    EXPECT_EQ(s.scheme, "https");
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, nginx.tls_port);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.state, ProxyExchangeState::Complete);
    EXPECT_EQ(s.method, "GET");
  }
  EXPECT_EQ(all[0].path, "/echo?first");
  EXPECT_EQ(all[1].path, "/echo?second");
  EXPECT_EQ(all[2].url, "https://127.0.0.1:" + std::to_string(nginx.tls_port) + "/echo?host");
  EXPECT_EQ(recorded_header(record_of(all[2].id), "host"), "other.test");
}

//! The lines of the origin's session log: "r" for a resumed TLS session, "." for a full handshake.
std::vector<std::string> interception_session_lines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ProxyInterception, EachRequestsOwnOriginConnectionResumesTheLastSession) {
  const std::string root = root_pem();
  const std::string three =
      curl_tls("--cacert " + shell_quote(root) + " " + shell_quote(tls_origin("/echo?1")) + " " +
               shell_quote(tls_origin("/echo?2")) + " " + shell_quote(tls_origin("/echo?3")));
  EXPECT_TRUE(contains(three, "GET /echo?3 HTTP/1.1")) << three;
  ASSERT_EQ(settled(3).size(), 3u);
  // Three connections to the origin, one per request: the first a full handshake, the
  // others resumed from the session it gave.
  std::vector<std::string> lines;
  ASSERT_TRUE(testing::poll_until([&] { return (lines = interception_session_lines(nginx.tls_session_log())).size() == 3; }));
  EXPECT_EQ(lines, (std::vector<std::string>{".", "r", "r"}));
}

TEST_F(ProxyInterception, ASessionMadeWithoutTheCertificateCheckIsNotResumedOnceTheCheckIsOn) {
  const std::string root = root_pem();
  const std::string unchecked = curl_tls("--cacert " + shell_quote(root) + " " + shell_quote(tls_origin("/echo?1")));
  EXPECT_TRUE(contains(unchecked, "GET /echo?1 HTTP/1.1")) << unchecked;
  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.upstream_insecure = false;
  ASSERT_TRUE(save(settings));
  // The self-signed origin is checked again, and refused, instead of resumed.
  const std::string checked = curl_tls("--cacert " + shell_quote(root) + " " + shell_quote(tls_origin("/echo?2")));
  EXPECT_TRUE(contains(checked, "Accept invalid server certificates")) << checked;
  const auto all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Complete);
  EXPECT_EQ(all[1].state, ProxyExchangeState::Failed);
}

TEST_F(ProxyInterception, AHostExcludedWhileTheConnectionIsOpenGoesUnrecordedAndTheStopClosesIt) {
  const std::string root = root_pem();
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.tls_port);
  PeerProcess client("openssl", {"s_client", "-quiet", "-proxy", "127.0.0.1:" + std::to_string(port), "-connect",
                                 authority, "-CAfile", root, "-verify_return_error"});
  const std::string request = "GET /echo?n=1 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  ASSERT_TRUE(client.write_input(request));
  bool echoed = false;
  for (int line = 0; line < 40 && !echoed; ++line) echoed = contains(client.read_line(), "GET /echo?n=1 HTTP/1.1");
  ASSERT_TRUE(echoed);
  ASSERT_EQ(settled(1).size(), 1u);

  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.exclude_hosts = {"127.0.0.1"};
  ASSERT_TRUE(save(settings));
  ASSERT_TRUE(client.write_input("GET /echo?n=2 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
  echoed = false;
  for (int line = 0; line < 40 && !echoed; ++line) echoed = contains(client.read_line(), "GET /echo?n=2 HTTP/1.1");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(exchanges().size(), 1u);

  ASSERT_TRUE(stop());
  EXPECT_TRUE(client.exited_within(5s)) << "the decrypted connection stayed open after the stop";
}

TEST_F(ProxyInterception, AClientRefusingTheCertificateOrLeavingMidHandshakeLeavesOneFailedConnect) {
  root_pem();
  const std::string refused = curl_tls("-w 'exit=%{exitcode}' " + shell_quote(tls_origin("/echo")));
  EXPECT_TRUE(contains(refused, "exit=60")) << refused;
  auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].method, "CONNECT");
  EXPECT_EQ(all[0].state, ProxyExchangeState::Failed);
  EXPECT_FALSE(all[0].status.has_value());
  ASSERT_TRUE(all[0].error.has_value());
  EXPECT_TRUE(all[0].error->starts_with("The client refused the Corvanite certificate for 127.0.0.1 (")) << *all[0].error;
  EXPECT_TRUE(all[0].error->ends_with("). Trust the Corvanite Root CA on this device, or add 127.0.0.1 to Excluded hosts."))
      << *all[0].error;

  {
    RawClient client("127.0.0.1", port);
    const std::string authority = "127.0.0.1:" + std::to_string(nginx.tls_port);
    ASSERT_TRUE(client.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    ASSERT_TRUE(client.read_until("\r\n\r\n"));
    EXPECT_TRUE(client.received.starts_with("HTTP/1.1 200 ")) << client.received;
    ASSERT_TRUE(client.send(std::string("\x16\x03\x01\x00\xc8\x01\x00", 7)));
  }
  all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].error, refused_certificate_text("127.0.0.1", "tls handshake eof"));
}

//! A WebSocket client inside a CONNECT, trusting only `ca`, whose Host names the server
//! behind the TLS origin: prints the answer's status line, then the echoed frame in hex.
constexpr const char* kWebSocketInsideConnect = R"(
import socket, ssl, sys
proxy, origin, ca, served = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
authority = "127.0.0.1:%d" % origin
s = socket.create_connection(("127.0.0.1", proxy), timeout=20)
s.sendall(("CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (authority, authority)).encode())
head = b""
while not head.endswith(b"\r\n\r\n"):
    head += s.recv(1)
t = ssl.create_default_context(cafile=ca).wrap_socket(s, server_hostname="127.0.0.1")
t.sendall(("GET /__debug/ws-echo HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" % ("127.0.0.1:%d" % served)).encode())
answer = b""
while b"\r\n\r\n" not in answer:
    answer += t.recv(4096)
print(answer.split(b"\r\n")[0].decode(), flush=True)
mask = b"\x12\x34\x56\x78"
t.sendall(b"\x81\x85" + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(b"hello")))
echo = answer.split(b"\r\n\r\n", 1)[1]
while len(echo) < 7:
    echo += t.recv(4096)
print(echo.hex(), flush=True)
)";

TEST_F(ProxyInterception, AWebSocketUpgradeInsideTheDecryptedConnectionIsSpliced) {
  const std::string root = root_pem();
  auto slot = new_debug_server_slot(engine.runtime, 0);
  auto address = ensure_debug_server(*slot);
  ASSERT_TRUE(address) << address.error().display();
  // socat plays the TLS origin in front of the built-in test server's WebSocket echo.
  testing::TempDir certs;
  testing::SelfSignedCertificate certificate(certs.path());
  const std::uint16_t tls_port = testing::free_tcp_port();
  PeerProcess socat("socat", {"OPENSSL-LISTEN:" + std::to_string(tls_port) + ",bind=127.0.0.1,reuseaddr,fork,cert=" +
                                  certificate.cert.string() + ",key=" + certificate.key.string() + ",verify=0",
                              "TCP:127.0.0.1:" + std::to_string(address->port)});
  ASSERT_TRUE(testing::poll_until([&] { return testing::accepts_connections("127.0.0.1", tls_port); }));

  PeerProcess client("python3", {"-c", kWebSocketInsideConnect, std::to_string(port), std::to_string(tls_port), root,
                                 std::to_string(address->port)});
  EXPECT_EQ(client.read_line(20s), "HTTP/1.1 101 Switching Protocols");
  EXPECT_EQ(client.read_line(20s), "810568656c6c6f");  // the unmasked text frame "hello"
  EXPECT_TRUE(client.exited_within(10s));

  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].decrypted);
  EXPECT_EQ(all[0].status, 101);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Complete);
  EXPECT_EQ(all[0].url, "https://127.0.0.1:" + std::to_string(tls_port) + "/__debug/ws-echo");
  slot->stop(std::chrono::seconds(5));
}

//! A home folder for a browser, with an NSS database (no password) that trusts the
//! exported root CA when `trusted`.
void make_browser_home(const std::filesystem::path& home, const std::string& root_pem, bool trusted) {
  const std::string db = "sql:" + (home / ".pki" / "nssdb").string();
  std::filesystem::create_directories(home / ".pki" / "nssdb");
  std::string prepare = "timeout 30 certutil -N --empty-password -d " + shell_quote(db) + " </dev/null 2>&1";
  if (trusted) {
    prepare += " && timeout 30 certutil -d " + shell_quote(db) + " -A -t 'C,,' -n corvanite -i " +
               shell_quote(root_pem) + " </dev/null 2>&1";
  }
  const std::string prepared = shell_output(prepare + "; echo rc=$?");
  EXPECT_TRUE(contains(prepared, "rc=0")) << prepared;
}

//! Debian's headless Chromium through the proxy, with `home` as its home folder: the DOM
//! of `url` as it printed it.
std::string chromium_through_proxy(const std::filesystem::path& home, std::uint16_t proxy_port, const std::string& url) {
  return shell_output("env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY HOME=" +
                      shell_quote(home.string()) +
                      " timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run "
                      "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
                      shell_quote((home / "profile").string()) + " --proxy-server=127.0.0.1:" +
                      std::to_string(proxy_port) + " '--proxy-bypass-list=<-loopback>' --dump-dom " + shell_quote(url) +
                      " 2>/dev/null </dev/null; true");
}

TEST_F(ProxyInterception, HeadlessChromiumTrustingTheRootCaLoadsAPageWhoseGetIsDecrypted) {
  const std::string root = root_pem();
  std::ofstream(nginx.files_dir() / "page.html") << "<html><body><p>Served over TLS behind the proxy</p></body></html>";
  const std::string page = tls_origin("/files/page.html");

  testing::TempDir trusting;
  make_browser_home(trusting.path(), root, true);
  const std::string dom = chromium_through_proxy(trusting.path(), port, page);
  EXPECT_TRUE(contains(dom, "Served over TLS behind the proxy")) << dom;
  const std::string own = chromium_through_proxy(trusting.path(), port, "http://corvanite.invalid/");
  EXPECT_TRUE(contains(own, "Corvanite Capture Proxy")) << own;
  bool decrypted_get = false;
  for (const auto& s : exchanges()) {
    if (s.path != "/files/page.html") continue;
    decrypted_get = s.method == "GET" && s.decrypted && s.status == 200 && s.scheme == "https";
  }
  EXPECT_TRUE(decrypted_get) << "no decrypted GET of the page was recorded";

  testing::TempDir distrusting;
  make_browser_home(distrusting.path(), root, false);
  const std::string refused = chromium_through_proxy(distrusting.path(), port, page);
  EXPECT_FALSE(contains(refused, "Served over TLS behind the proxy")) << refused;
  bool advised = false;
  for (const auto& s : exchanges()) {
    if (s.method != "CONNECT" || s.host != "127.0.0.1") continue;
    EXPECT_EQ(s.state, ProxyExchangeState::Failed);
    advised = advised || (s.error && contains(*s.error, "Trust the Corvanite Root CA on this device"));
  }
  EXPECT_TRUE(advised) << "no failed CONNECT carries the advice";
}

TEST_F(ProxyInterception, WithoutAUsableCaTheConnectIs502AndOneFailedExchange) {
  keychain->entries.set_fail_writes(true);
  RawClient client("127.0.0.1", port);
  ASSERT_TRUE(client.send("CONNECT api.example.test:443 HTTP/1.1\r\nHost: api.example.test:443\r\n"
                          "Connection: close\r\n\r\n"));
  ASSERT_TRUE(client.read_to_end());
  const CurlAnswer answer = testing::parse_http_answer(client.received);
  EXPECT_EQ(answer.status(), 502);
  EXPECT_TRUE(answer.body.starts_with("Corvanite could not intercept api.example.test: Secret vault error: "))
      << answer.body;
  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Failed);
  EXPECT_EQ(all[0].method, "CONNECT");
  ASSERT_TRUE(all[0].duration_ms.has_value());
  EXPECT_LT(*all[0].duration_ms, 1000u);
  keychain->entries.set_fail_writes(false);
}

// A certificate is minted only for one DNS name or one IP address: a CONNECT naming a
// wildcard or a name no certificate can hold is 502, with one failed exchange each.
TEST_F(ProxyInterception, AConnectForAHostNoCertificateCanNameIs502AndAFailedExchange) {
  const std::vector<std::string> hosts{"*.example.test", "x..example.test", "a,b.example.test"};
  const std::string why = "TLS error: Certificate generation failed: the host is not a single DNS name or IP address";
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send("CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + ":443\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(client.read_to_end());
    const CurlAnswer answer = testing::parse_http_answer(client.received);
    EXPECT_EQ(answer.status(), 502);
    EXPECT_EQ(answer.body, "Corvanite could not intercept " + host + ": " + why);
  }
  const auto all = settled(hosts.size());
  ASSERT_EQ(all.size(), hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_EQ(all[i].method, "CONNECT");
    EXPECT_EQ(all[i].host, hosts[i]);
    EXPECT_EQ(all[i].state, ProxyExchangeState::Failed);
    EXPECT_EQ(all[i].error, why);
  }
}

// A host that browsers reach although a strict DNS name refuses it (an underscore, a
// hyphen at a label's edge, a label over 63 bytes) is decrypted like any other: openssl
// verifies the certificate for the name, and the request inside is an exchange of that
// host.
TEST_F(ProxyInterception, AHostWithAnUnderscoreIsDecrypted) {
  const std::string root = root_pem();
  const std::string long_label = std::string(64, 'l') + ".example.test";
  const std::vector<std::string> hosts{"a_b.example.test", "-x.example.test", long_label};
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    PeerProcess client("openssl", {"s_client", "-quiet", "-proxy", "127.0.0.1:" + std::to_string(port), "-connect",
                                   host + ":443", "-servername", host, "-verify_hostname", host, "-CAfile", root,
                                   "-verify_return_error"});
    ASSERT_TRUE(client.write_input("GET /through HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n"));
    // The origin does not resolve: the proxy's own answer comes back through the decrypted
    // connection.
    std::string status_line;
    for (int line = 0; line < 40 && status_line.empty(); ++line) {
      const std::string read = client.read_line();
      if (read.starts_with("HTTP/1.1 ")) status_line = read;
    }
    EXPECT_TRUE(status_line.starts_with("HTTP/1.1 502")) << status_line;
    EXPECT_TRUE(client.exited_within(10s));
  }
  const auto all = settled(hosts.size());
  ASSERT_EQ(all.size(), hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_TRUE(all[i].decrypted);
    EXPECT_EQ(all[i].method, "GET");
    EXPECT_EQ(all[i].host, hosts[i]);
    EXPECT_EQ(all[i].path, "/through");
  }
}

// A decrypted request is refused as a plain one would be, and the connection ends: a
// header field over 64 KiB is 431, an ambiguous body framing 400.
TEST_F(ProxyInterception, ADecryptedHeadIsRefusedAsAPlainOneIs) {
  const std::string root = root_pem();
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.tls_port);
  struct Case {
    std::string head;
    std::string status_line;
  };
  const std::vector<Case> cases{
      {"GET /echo HTTP/1.1\r\nHost: " + authority + "\r\n" + std::string(70000, 'x') + ": 1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r"},
      {"POST /echo HTTP/1.1\r\nHost: " + authority + "\r\nContent-Length: 4, 4\r\n\r\nbody",
       "HTTP/1.1 400 Bad Request\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    PeerProcess client("openssl", {"s_client", "-quiet", "-proxy", "127.0.0.1:" + std::to_string(port), "-connect",
                                   authority, "-CAfile", root, "-verify_return_error"});
    ASSERT_TRUE(client.write_input(c.head));
    EXPECT_EQ(client.read_line(20s), c.status_line);
    bool proxys_own = false;
    for (int line = 0; line < 20 && !proxys_own; ++line) proxys_own = client.read_line(20s) == "x-corvanite-proxy: error\r";
    EXPECT_TRUE(proxys_own);
    EXPECT_TRUE(client.exited_within(10s));
  }
  EXPECT_TRUE(exchanges().empty());
}

}  // namespace
}  // namespace corvanite
