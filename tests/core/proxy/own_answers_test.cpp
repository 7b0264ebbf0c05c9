// What the capture proxy answers by itself, through curl -x, nc, openssl and raw loopback
// sockets: its page and the root CA's downloads at the reserved name and at its own
// address, its refusals of CONNECTs to itself and of unreadable targets, its error answers,
// and its conduct under a flood of idle connections and a head that never ends.

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/proxy/own_answers.h"
#include "tests/core/proxy/proxy_listening_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using testing::CurlAnswer;
using testing::curl_answer;
using testing::curl_through_proxy;

//! The page, byte for byte, with its fingerprint text.
std::string expected_page(const std::string& fingerprint) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
         "<title>Corvanite Capture Proxy</title><style>body{font-family:system-ui,sans-serif;max-width:640px;"
         "margin:40px auto;padding:0 16px;line-height:1.5}a.btn{display:inline-block;margin:4px 8px 4px 0;"
         "padding:8px 14px;border-radius:8px;background:#2563eb;color:#fff;text-decoration:none}code{background:"
         "#f4f4f5;padding:2px 5px;border-radius:4px;word-break:break-all}</style></head><body><h1>Corvanite "
         "Capture Proxy</h1><p>This device is using the Corvanite proxy. To inspect HTTPS traffic, install and "
         "trust the Corvanite Root CA:</p><p><a class=\"btn\" href=\"/ca.pem\">Download certificate (.pem)</a>"
         "<a class=\"btn\" href=\"/ca.cer\">Download certificate (.cer, DER)</a></p><p>SHA-256 fingerprint: "
         "<code>" +
         fingerprint +
         "</code></p><p>Only trust this certificate on devices you use for debugging, and remove it when you "
         "are done.</p></body></html>";
}

constexpr std::string_view kNoCaYet = "(created on first download)";

class ProxyOwnAnswers : public testing::ProxyListeningFixture {
 protected:
  void SetUp() override {
    auto started = start();
    ASSERT_TRUE(started) << started.error().display();
    port = bound_port();
  }

  std::string direct(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

  //! What nc prints for `request` sent to the proxy (nc ends its side after sending).
  CurlAnswer through_nc(const std::string& request) {
    std::string escaped;
    for (char c : request) escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    const std::string raw = testing::shell_output("printf " + testing::shell_quote(escaped) +
                                                  " | timeout 20 nc -N 127.0.0.1 " + std::to_string(port));
    return testing::parse_http_answer(raw);
  }

  //! The SHA-256 fingerprint openssl reads from a DER certificate.
  std::string openssl_der_fingerprint(const std::string& der) {
    const auto file = dir.path() / "downloaded.cer";
    std::ofstream(file, std::ios::binary) << der;
    const std::string out = testing::shell_output("openssl x509 -inform DER -noout -fingerprint -sha256 -in " +
                                                  testing::shell_quote(file.string()));
    const auto equals = out.find('=');
    return equals == std::string::npos ? out : std::string(trim_ascii_whitespace(out.substr(equals + 1)));
  }

  static void expect_error_answer(const CurlAnswer& answer, int status, std::string_view message) {
    EXPECT_EQ(answer.status(), status) << answer.status_line;
    EXPECT_EQ(answer.header("x-corvanite-proxy"), "error");
    EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body, message);
  }

  static void expect_page(const CurlAnswer& answer, const std::string& fingerprint) {
    EXPECT_EQ(answer.status(), 200) << answer.status_line;
    EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.headers.count("x-corvanite-proxy"), 0u);
    EXPECT_EQ(answer.body, expected_page(fingerprint));
  }

  std::uint16_t port = 0;
};

TEST_F(ProxyOwnAnswers, TheReservedNameShowsThePageOnAnyPortAndADownloadCreatesTheCa) {
  for (const std::string url : {"http://corvanite.invalid/", "http://corvanite.invalid:1234/",
                                "http://CORVANITE.INVALID.:9/any/path?x=1"}) {
    SCOPED_TRACE(url);
    expect_page(curl_through_proxy(port, url), std::string(kNoCaYet));
  }
  // The page itself made no CA.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_settings WHERE key = 'proxy.ca'"), 0);

  const CurlAnswer der = curl_through_proxy(port, "http://corvanite.invalid/CA.DER");
  EXPECT_EQ(der.status(), 200) << der.status_line;
  EXPECT_EQ(der.header("content-type"), "application/x-x509-ca-cert");
  EXPECT_EQ(der.header("content-disposition"), "attachment; filename=\"corvanite-root-ca.cer\"");
  const std::string fingerprint = openssl_der_fingerprint(der.body);
  const ProxyCaInfo facts = proxy_ca_info(*engine.proxy);
  ASSERT_TRUE(facts.ready);
  EXPECT_EQ(fingerprint, facts.fingerprint_sha256);
  expect_page(curl_through_proxy(port, "http://corvanite.invalid/"), facts.fingerprint_sha256);

  // Straight to the proxy's address: the same routes, the query ignored, any letter case.
  auto ca = load();
  ASSERT_TRUE(ca) << ca.error().display();
  struct Case {
    std::string path;
    bool der;
  };
  for (const Case& c : {Case{"/ca.pem?x=1", false}, Case{"/ca.crt", false}, Case{"/ca", false}, Case{"/CERT", false},
                        Case{"/corvanite-root-ca.pem", false}, Case{"/ca.cer", true}, Case{"/ca.der#frag", true}}) {
    SCOPED_TRACE(c.path);
    const CurlAnswer answer = curl_answer(testing::shell_quote(direct(c.path)));
    EXPECT_EQ(answer.status(), 200) << answer.status_line;
    EXPECT_EQ(answer.header("content-type"), "application/x-x509-ca-cert");
    EXPECT_EQ(answer.header("content-disposition"),
              c.der ? "attachment; filename=\"corvanite-root-ca.cer\"" : "attachment; filename=\"corvanite-root-ca.pem\"");
    EXPECT_EQ(answer.body, c.der ? (*ca)->cert_der : (*ca)->cert_pem);
  }
  // Not a download route.
  for (const std::string path : {"/", "/corvanite-root-ca.cer", "/ca.pem/", "/index.html"}) {
    SCOPED_TRACE(path);
    expect_page(curl_answer(testing::shell_quote(direct(path))), facts.fingerprint_sha256);
  }
}

TEST_F(ProxyOwnAnswers, TargetsNamingTheProxyAtItsBoundPortGetThePageOthersAreForwarded) {
  const std::string p = std::to_string(port);
  for (const std::string& url : {"http://127.0.0.1:" + p + "/", "http://localhost:" + p + "/",
                                "http://127.8.9.10:" + p + "/", "http://0.0.0.0:" + p + "/", "http://[::1]:" + p + "/",
                                "http://LOCALHOST.:" + p + "/"}) {
    SCOPED_TRACE(url);
    expect_page(curl_through_proxy(port, url, "-g"), std::string(kNoCaYet));
  }
  // Other spellings of those addresses, sent as written (curl would rewrite them): the
  // proxy would otherwise forward each to itself, again and again.
  for (const std::string host : {"127.1", "2130706433", "0x7f000001", "0177.0.0.1", "[::ffff:127.0.0.1]", "0",
                                 "[0:0:0:0:0:0:0:1]", "[::]"}) {
    SCOPED_TRACE(host);
    const CurlAnswer answer = through_nc("GET http://" + host + ":" + p + "/ HTTP/1.1\r\nHost: " + host + ":" + p +
                                         "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.status(), 200) << answer.status_line << answer.body.substr(0, 200);
    EXPECT_EQ(answer.body, expected_page(std::string(kNoCaYet)));
  }
  // Any other port or host is an origin: nothing listens at these, so the proxy's own 502
  // names the origin it tried (the unroutable one within a shortened connect limit). The
  // other port is held bound without listening, so it refuses and no other run takes it.
  engine.proxy->origin_limit = 500ms;
  asio::io_context io;
  tcp::socket held(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::uint16_t other = held.local_endpoint().port();
  struct Forwarded {
    std::string url;
    std::string_view names;
  };
  for (const Forwarded& f : std::vector<Forwarded>{{"http://127.0.0.1:" + std::to_string(other) + "/", "127.0.0.1:"},
                                                   {"http://example.test/", "example.test:80"},
                                                   {"http://192.0.2.1:" + p + "/", "192.0.2.1:"}}) {
    SCOPED_TRACE(f.url);
    const CurlAnswer answer = curl_through_proxy(port, f.url);
    EXPECT_EQ(answer.status(), 502) << answer.status_line;
    EXPECT_EQ(answer.header("x-corvanite-proxy"), "error");
    EXPECT_TRUE(answer.body.starts_with("Corvanite proxy: ")) << answer.body;
    EXPECT_NE(answer.body.find(f.names), std::string::npos) << answer.body;
  }
}

TEST_F(ProxyOwnAnswers, AConnectToTheProxyIs508AndAnUnreadableTargetIs400) {
  const std::string p = std::to_string(port);
  struct Case {
    std::string target;
    int status;
    std::string_view message;
  };
  const std::vector<Case> cases{
      {"localhost:" + p, 508, "The proxy cannot tunnel to itself"},
      {"127.0.0.1:" + p, 508, "The proxy cannot tunnel to itself"},
      {"corvanite.invalid:443", 508, "The proxy cannot tunnel to itself"},
      {"127.1:" + p, 508, "The proxy cannot tunnel to itself"},
      {"0x7f000001:" + p, 508, "The proxy cannot tunnel to itself"},
      {"[::ffff:127.0.0.1]:" + p, 508, "The proxy cannot tunnel to itself"},
      {"example.com:", 400, "CONNECT needs a host:port target"},
      {"example.com:70000", 400, "CONNECT needs a host:port target"},
      {"[::1", 400, "CONNECT needs a host:port target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    expect_error_answer(through_nc("CONNECT " + c.target + " HTTP/1.1\r\nHost: " + c.target + "\r\n\r\n"), c.status,
                        c.message);
  }
  // A request the connection itself refuses is the proxy's error answer too.
  const CurlAnswer no_host = through_nc("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(no_host.status(), 400) << no_host.status_line;
  EXPECT_EQ(no_host.header("x-corvanite-proxy"), "error");
}

TEST_F(ProxyOwnAnswers, ADownloadWhileTheKeychainRefusesWritesIs500AndMakesNoCa) {
  keychain->entries.set_fail_writes(true);
  const CurlAnswer refused = curl_answer(testing::shell_quote(direct("/ca.pem")));
  EXPECT_EQ(refused.status(), 500) << refused.status_line;
  EXPECT_EQ(refused.header("x-corvanite-proxy"), "error");
  EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(refused.body.starts_with("The Root CA is not available: Secret vault error: ")) << refused.body;
  expect_page(curl_answer(testing::shell_quote(direct("/"))), std::string(kNoCaYet));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_settings WHERE key = 'proxy.ca'"), 0);
  keychain->entries.set_fail_writes(false);
  EXPECT_EQ(curl_answer(testing::shell_quote(direct("/ca.pem"))).status(), 200);
}

//! A socket connected to the proxy that gives up reading after 5 s.
tcp::socket connect_raw(asio::io_context& io, std::uint16_t port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  timeval limit{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return socket;
}

//! Whether the proxy has closed `socket` (false: still open, nothing to read).
bool closed_by_proxy(tcp::socket& socket) {
  char byte;
  const ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class ProxyUnderLoad : public ProxyOwnAnswers {
 protected:
  void SetUp() override {
    // Shorter head deadline; the connection cap stays the proxy's own.
    ServerLimits limits = kProxyServerLimits;
    limits.head_timeout = 300ms;
    listener_slot()->set_limits(limits);
    ProxyOwnAnswers::SetUp();
  }
};

TEST_F(ProxyUnderLoad, ThePageAnswersBesideFiveThousandIdleConnections) {
  constexpr std::size_t kIdle = 5000;
  // Both ends of every connection live in this process, beside the proxy's reserve.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  if (descriptor_limit() - reserved_descriptors() < 2 * kIdle + 1024) {
    GTEST_SKIP() << "the descriptor limit (" << descriptor_limit() << ") is too low for " << kIdle << " connections";
  }
  asio::io_context io;
  std::vector<tcp::socket> idle;
  idle.reserve(kIdle);
  for (std::size_t i = 0; i < kIdle; ++i) idle.push_back(connect_raw(io, port));
  expect_page(curl_answer(testing::shell_quote(direct("/"))), std::string(kNoCaYet));
  EXPECT_TRUE(testing::poll_until(
      [&] { return engine.proxy->active_connections.load() <= kProxyServerLimits.max_connections; }))
      << engine.proxy->active_connections.load();
  // The longest-idle ones made room.
  EXPECT_TRUE(testing::poll_until([&] { return closed_by_proxy(idle.front()); }));
}

TEST_F(ProxyUnderLoad, AStalledHalfHeadIsClosedWhileASilentConnectionStaysOpen) {
  asio::io_context io;
  tcp::socket silent = connect_raw(io, port);
  tcp::socket stalled = connect_raw(io, port);
  asio::write(stalled, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: corvanite.invalid\r\n")));
  const auto sent = std::chrono::steady_clock::now();
  std::string rest;
  boost::system::error_code ec;
  asio::read(stalled, asio::dynamic_buffer(rest), ec);
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(rest, "");
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 4s);
  // The silent one has outlived that deadline, and its requests are answered one after
  // the other on it: the page, then a download.
  EXPECT_FALSE(closed_by_proxy(silent));
  asio::write(silent, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: corvanite.invalid\r\n\r\n"
                                               "GET /ca.pem HTTP/1.1\r\nHost: corvanite.invalid\r\n"
                                               "Connection: close\r\n\r\n")));
  std::string answers;
  asio::read(silent, asio::dynamic_buffer(answers), ec);
  EXPECT_TRUE(answers.starts_with("HTTP/1.1 200 OK\r\n")) << answers.substr(0, 200);
  const auto second = answers.find("HTTP/1.1 200 OK\r\n", 1);
  ASSERT_NE(second, std::string::npos) << answers.substr(0, 400);
  EXPECT_EQ(testing::parse_http_answer(answers.substr(second)).header("content-type"), "application/x-x509-ca-cert");
}

}  // namespace
}  // namespace corvanite
