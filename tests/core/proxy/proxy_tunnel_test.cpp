// CONNECT through the capture proxy to real peers on loopback, and the connections that
// leave HTTP behind: blind tunnels to a socat echo (bytes, half-closes, the proxy's stop,
// a closed port, the placeholder for interception), a WebSocket upgraded through the
// proxy to the built-in test server, and clients that look like other devices on the
// network.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/servers/local_server.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/core/proxy/proxy_forwarding_fixture.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::CurlAnswer;
using testing::PeerProcess;
using testing::RawClient;

//! socat echoing every connection back through cat, on a free loopback port.
class SocatEcho {
 public:
  SocatEcho()
      : port(testing::free_tcp_port()),
        process_("socat", {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"}) {
    EXPECT_TRUE(testing::poll_until([this] { return testing::accepts_connections("127.0.0.1", port); }))
        << "socat did not listen";
  }
  std::uint16_t port;

 private:
  PeerProcess process_;
};

class ProxyTunnels : public testing::ProxyForwardingFixture {
 protected:
  std::string connect_head(std::uint16_t to) {
    const std::string authority = "127.0.0.1:" + std::to_string(to);
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  }
};

TEST_F(ProxyTunnels, ATunnelCarriesBytesBehindItsHeadFirstAndHalfClosesBothWays) {
  SocatEcho echo;
  RawClient client("127.0.0.1", port);
  // The first bytes of the tunnel ride in the same write as the CONNECT head.
  ASSERT_TRUE(client.send(connect_head(echo.port) + "early-bytes|"));
  ASSERT_TRUE(client.read_until("\r\n\r\n"));
  EXPECT_TRUE(client.received.starts_with("HTTP/1.1 200 ")) << client.received;
  const std::size_t head = client.received.find("\r\n\r\n") + 4;
  ASSERT_TRUE(client.send("then-more"));
  client.shutdown_write();
  // The echo sees the end of the client's stream, ends its own, and the proxy passes that on.
  ASSERT_TRUE(client.read_to_end());
  EXPECT_EQ(client.received.substr(head), "early-bytes|then-more");

  // socat as the client: its PROXY address speaks CONNECT itself.
  PeerProcess socat("socat", {"-", "PROXY:127.0.0.1:127.0.0.1:" + std::to_string(echo.port) +
                                       ",proxyport=" + std::to_string(port)});
  ASSERT_TRUE(socat.write_input("hello through socat\n"));
  EXPECT_EQ(socat.read_line(), "hello through socat");
  socat.close_input();
  EXPECT_TRUE(socat.exited_within(10s));

  const auto all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  for (const auto& s : all) {
    SCOPED_TRACE(s.seq);
    EXPECT_EQ(s.method, "CONNECT");
    EXPECT_EQ(s.state, ProxyExchangeState::Tunnel);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.path, "127.0.0.1:" + std::to_string(echo.port));
    EXPECT_EQ(s.url, "https://127.0.0.1:" + std::to_string(echo.port));
    EXPECT_FALSE(s.error.has_value()) << *s.error;
    EXPECT_TRUE(s.duration_ms.has_value());
    EXPECT_EQ(record_of(s.id).response_status_text, "Connection established");
  }
  EXPECT_EQ(all[0].request_size, 21u);
  EXPECT_EQ(all[0].response_size, 21u);
  EXPECT_EQ(all[1].request_size, 20u);
  EXPECT_EQ(all[1].response_size, 20u);
}

TEST_F(ProxyTunnels, StoppingTheProxyEndsAnOpenTunnelAndAClosedPortIs502) {
  SocatEcho echo;
  RawClient client("127.0.0.1", port);
  ASSERT_TRUE(client.send(connect_head(echo.port)));
  ASSERT_TRUE(client.read_until("\r\n\r\n"));
  ASSERT_TRUE(client.send("ping"));
  ASSERT_TRUE(client.read_until("ping"));
  ASSERT_TRUE(stop());
  EXPECT_TRUE(client.read_to_end()) << "the tunnel stayed open after the stop";
  auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Tunnel);
  EXPECT_EQ(all[0].error, "the proxy stopped");
  EXPECT_EQ(all[0].request_size, 0u);
  EXPECT_EQ(all[0].response_size, 0u);

  ASSERT_TRUE(start());
  port = bound_port();
  const std::uint16_t closed = testing::free_tcp_port();
  RawClient refused("127.0.0.1", port);
  ASSERT_TRUE(refused.send(connect_head(closed)));
  ASSERT_TRUE(refused.read_until("Connection refused"));
  const CurlAnswer answer = testing::parse_http_answer(refused.received);
  EXPECT_EQ(answer.status(), 502);
  EXPECT_EQ(answer.header("x-corvanite-proxy"), "error");
  const std::string text = "Could not connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused";
  EXPECT_EQ(answer.body, text);
  all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].state, ProxyExchangeState::Failed);
  EXPECT_EQ(all[1].error, text);
  EXPECT_FALSE(all[1].status.has_value());
}

TEST_F(ProxyTunnels, WithDecryptionOnAnExcludedHostIsTunnelledUnrecordedAndACapturedOneIntercepted) {
  SocatEcho echo;
  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.https_decrypt = true;
  settings.exclude_hosts = {"127.0.0.1"};
  ASSERT_TRUE(save(settings));
  {
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send(connect_head(echo.port) + "unrecorded"));
    ASSERT_TRUE(client.read_until("unrecorded"));
    client.shutdown_write();
    ASSERT_TRUE(client.read_to_end());
    EXPECT_TRUE(exchanges().empty());
  }
  // Captured: the proxy plays the origin, so bytes that are not TLS fail its handshake.
  settings.exclude_hosts.clear();
  ASSERT_TRUE(save(settings));
  RawClient client("127.0.0.1", port);
  ASSERT_TRUE(client.send(connect_head(echo.port)));
  ASSERT_TRUE(client.read_until("\r\n\r\n"));
  EXPECT_TRUE(client.received.starts_with("HTTP/1.1 200 ")) << client.received;
  ASSERT_TRUE(client.send("this is not TLS\r\n\r\n"));
  client.shutdown_write();
  (void)client.read_to_end();
  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].method, "CONNECT");
  EXPECT_EQ(all[0].state, ProxyExchangeState::Failed);
  ASSERT_TRUE(all[0].error.has_value());
  EXPECT_TRUE(all[0].error->starts_with("The client refused the Corvanite certificate for 127.0.0.1 (")) << *all[0].error;
}

TEST_F(ProxyTunnels, AWebSocketUpgradesThroughTheProxyItsFramesComeBackAndTheStopEndsIt) {
  auto slot = new_debug_server_slot(engine.runtime, 0);
  auto address = ensure_debug_server(*slot);
  ASSERT_TRUE(address) << address.error().display();
  const std::string origin = "127.0.0.1:" + std::to_string(address->port);
  {
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send("GET http://" + origin + "/__debug/ws-echo HTTP/1.1\r\nHost: " + origin +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                            "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    ASSERT_TRUE(client.read_until("\r\n\r\n"));
    const CurlAnswer switched = testing::parse_http_answer(client.received.substr(0, client.received.find("\r\n\r\n") + 4));
    EXPECT_EQ(switched.status(), 101) << switched.status_line;
    EXPECT_EQ(switched.header("upgrade"), "websocket");
    EXPECT_EQ(switched.header("connection"), "upgrade");
    EXPECT_EQ(switched.header("sec-websocket-accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    client.received.erase(0, client.received.find("\r\n\r\n") + 4);
    // One masked text frame "hello"; the echo answers it unmasked.
    const std::string mask = "\x12\x34\x56\x78";
    std::string frame = "\x81\x85" + mask;
    for (std::size_t i = 0; i < 5; ++i) frame += static_cast<char>("hello"[i] ^ mask[i % 4]);
    ASSERT_TRUE(client.send(frame));
    ASSERT_TRUE(client.read_until("hello"));
    EXPECT_EQ(client.received, std::string("\x81\x05hello"));
    // The stop ends the splice too.
    ASSERT_TRUE(stop());
    EXPECT_TRUE(client.read_to_end()) << "the spliced connection stayed open after the stop";
  }
  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, 101);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Complete);
  EXPECT_EQ(all[0].response_size, 0u);
  const ProxyExchangeRecord r = record_of(all[0].id);
  ASSERT_TRUE(r.timing.ttfb_ms.has_value());
  EXPECT_EQ(all[0].duration_ms, r.timing.ttfb_ms);
  EXPECT_FALSE(r.timing.total_ms.has_value());
  EXPECT_EQ(r.response_status_text, "Switching Protocols");
  slot->stop(std::chrono::seconds(5));
}

// `active_connections` counts the connections that speak HTTP to the proxy: one handed
// to a blind tunnel, a TLS interception or the splice of a protocol switch leaves it while
// its bytes still flow. The spine's connection cap goes on counting it.
TEST_F(ProxyTunnels, AConnectionLeavesTheCountWhenItIsHandedOver) {
  auto count = [this] { return engine.proxy->active_connections.load(); };
  auto capped = [this] { return listener_slot()->view().active_connections; };
  {
    RawClient kept_alive("127.0.0.1", port);
    ASSERT_TRUE(kept_alive.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
    ASSERT_TRUE(kept_alive.read_until("</html>"));
    EXPECT_EQ(count(), 1u);
  }
  ASSERT_TRUE(testing::poll_until([&] { return count() == 0 && capped() == 0; })) << count();

  SocatEcho echo;
  {
    RawClient tunnelled("127.0.0.1", port);
    ASSERT_TRUE(tunnelled.send(connect_head(echo.port)));
    ASSERT_TRUE(tunnelled.read_until("\r\n\r\n"));
    EXPECT_TRUE(testing::poll_until([&] { return count() == 0; })) << count();
    ASSERT_TRUE(tunnelled.send("still-open"));
    ASSERT_TRUE(tunnelled.read_until("still-open"));
    EXPECT_EQ(capped(), 1u);
  }
  ASSERT_TRUE(testing::poll_until([&] { return capped() == 0; }));

  auto slot = new_debug_server_slot(engine.runtime, 0);
  auto address = ensure_debug_server(*slot);
  ASSERT_TRUE(address) << address.error().display();
  const std::string origin = "127.0.0.1:" + std::to_string(address->port);
  {
    RawClient switched("127.0.0.1", port);
    ASSERT_TRUE(switched.send("GET http://" + origin + "/__debug/ws-echo HTTP/1.1\r\nHost: " + origin +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                              "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    ASSERT_TRUE(switched.read_until("\r\n\r\n"));
    EXPECT_TRUE(switched.received.starts_with("HTTP/1.1 101 ")) << switched.received;
    EXPECT_TRUE(testing::poll_until([&] { return count() == 0; })) << count();
    EXPECT_EQ(capped(), 1u);
  }
  ASSERT_TRUE(testing::poll_until([&] { return capped() == 0; }));

  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.https_decrypt = true;
  ASSERT_TRUE(save(settings));
  {
    // The interception waits for the client's TLS handshake, which never comes.
    RawClient intercepted("127.0.0.1", port);
    ASSERT_TRUE(intercepted.send(connect_head(echo.port)));
    ASSERT_TRUE(intercepted.read_until("\r\n\r\n"));
    EXPECT_TRUE(intercepted.received.starts_with("HTTP/1.1 200 ")) << intercepted.received;
    EXPECT_TRUE(testing::poll_until([&] { return count() == 0; })) << count();
    EXPECT_EQ(capped(), 1u);
  }
  slot->stop(std::chrono::seconds(5));
}

TEST_F(ProxyTunnels, ADeviceOnTheNetworkIsRefusedThisComputersOwnServices) {
  const auto lan = testing::first_lan_address();
  if (!lan) GTEST_SKIP() << "this machine has no address besides loopback";
  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.listen_all = true;
  ASSERT_TRUE(save(settings));
  ASSERT_TRUE(stop());
  ASSERT_TRUE(start());
  port = bound_port();
  SocatEcho echo;
  testing::RecordingOrigin lan_origin(lan->c_str());

  struct Case {
    std::string request;
    std::string refused_text;  // empty: forwarded
  };
  const std::string nginx_port = std::to_string(nginx.port);
  const std::vector<Case> cases{
      {"GET http://127.0.0.1:" + nginx_port + "/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "127.0.0.1:" + nginx_port + " is on this computer; other devices may not reach it through the proxy"},
      {"GET http://localhost:" + nginx_port + "/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "localhost:" + nginx_port + " is on this computer; other devices may not reach it through the proxy"},
      {connect_head(echo.port), "127.0.0.1:" + std::to_string(echo.port) +
                                    " is on this computer; other devices may not reach it through the proxy"},
      {"GET http://" + *lan + ":" + std::to_string(lan_origin.port()) + "/lan HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, c.request.find('\r')));
    RawClient device(*lan, port, *lan);
    ASSERT_TRUE(device.send(c.request));
    ASSERT_TRUE(device.read_until("\r\n\r\n"));
    if (c.refused_text.empty()) {
      ASSERT_TRUE(device.read_to_end());
      EXPECT_EQ(testing::parse_http_answer(device.received).status(), 200) << device.received;
      continue;
    }
    ASSERT_TRUE(device.read_until("through the proxy"));
    const CurlAnswer answer = testing::parse_http_answer(device.received);
    EXPECT_EQ(answer.status(), 403);
    EXPECT_EQ(answer.body, "Corvanite proxy: " + c.refused_text);
  }
  ASSERT_TRUE(lan_origin.wait_for(1));
  EXPECT_EQ(lan_origin.received()[0].target, "/lan");
  const auto all = settled(4);
  ASSERT_EQ(all.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].state, ProxyExchangeState::Failed);
    EXPECT_EQ(all[i].error, cases[i].refused_text);
    EXPECT_EQ(all[i].client_ip, *lan);
  }
  EXPECT_EQ(all[3].state, ProxyExchangeState::Complete);
}

}  // namespace
}  // namespace corvanite
