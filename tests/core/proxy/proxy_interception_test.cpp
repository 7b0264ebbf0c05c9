// HTTPS decrypted by the capture proxy, with real TLS clients on loopback: openssl
// s_client and curl trusting the exported root CA (or not), nginx over TLS as the origin.
// The certificate chain a client sees, the exchanges each decrypted request leaves, the
// host filter and the stop acting on an open connection, and the failures a client that
// refuses the certificate, a client that leaves mid-handshake and a CA that cannot be made
// leave in the capture log.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/interception.h"
#include "tests/core/proxy/proxy_forwarding_fixture.h"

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

}  // namespace
}  // namespace corvanite
