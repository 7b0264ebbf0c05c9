// Custom name servers against dnsmasq on port 53 of a loopback address of the run's own
// and a silent name server; HTTP
// proxies against tinyproxy (forwarding, CONNECT, 407), SOCKS5 against microsocks; the
// proxy settings, their texts and the proxy password kept in the vault.

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <thread>

#include "core/http/dns.h"
#include "core/http/dns_servers.h"
#include "core/http/execution_result.h"
#include "core/http/outbound_proxy/proxy_target.h"
#include "core/storage/proxy_password.h"
#include "core/http/transport_connect.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/secret_vault.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/transport_peers.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::PeerProcess;
using testing::ServerMode;

const std::string kHelloReply = "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello";

// ---- name servers ----

Result<HostResolution> resolve_via(Runtime& runtime, const std::string& host, std::vector<std::string> servers,
                                   NameServerTiming timing = {}) {
  auto future = boost::asio::co_spawn(boost::asio::make_strand(runtime.io()),
                                      resolve_target_host(runtime, host, 80, {}, std::move(servers), timing),
                                      boost::asio::use_future);
  return testing::finish(future);
}

TEST(CustomNameServers, DnsmasqAnswersAndASilentServerFailsWithoutFallback) {
  const std::string dnsmasq = testing::find_program("dnsmasq");
  if (dnsmasq.empty()) GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps installs dnsmasq-base)";
  if (::geteuid() != 0) GTEST_SKIP() << "binding port 53 on a loopback address needs root";
  const std::string ns = testing::private_loopback_address();
  testing::TempDir dir;
  Runtime runtime{2, 2};
  {
    PeerProcess server({dnsmasq, "--keep-in-foreground", "--no-resolv", "--no-hosts", "--bind-interfaces",
                        "--listen-address=" + ns, "--port=53", "--address=/svc.test/127.0.0.1",
                        "--pid-file=" + (dir / "dnsmasq.pid").string(), "--log-facility=-"},
                       (dir / "dnsmasq.log").string());
    ASSERT_TRUE(server.started());
    // Until it listens the port answers "refused" at once; tried again for at most 5 s.
    Result<HostResolution> answer = make_error(CoreErrorKind::NetworkError, "not tried");
    testing::poll_until(
        [&] {
          answer = resolve_via(runtime, "svc.test", {" " + ns + " "});
          return answer.has_value();
        },
        std::chrono::seconds(5), std::chrono::milliseconds(100));
    ASSERT_TRUE(answer) << answer.error().message << "\n" << testing::read_file_bytes(dir / "dnsmasq.log");
    EXPECT_EQ(answer->source, "custom_nameservers");
    EXPECT_EQ(answer->nameservers, std::vector<std::string>{ns});
    ASSERT_FALSE(answer->addresses.empty());
    EXPECT_EQ(answer->addresses.front().to_string(), "127.0.0.1");

    // The whole hop through it, to a loopback server.
    LoopbackServer origin(ServerMode::Respond, kHelloReply);
    auto request = testing::hop_request(fmt::format("http://svc.test:{}/", origin.port()));
    request.network.dns_servers = {ns};
    auto response = testing::run_hop(runtime, std::move(request));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->dns.source, "custom_nameservers");
    EXPECT_EQ(reader::to_json(response->dns)["nameservers"].dump(), "[\"" + ns + "\"]");

    // A name the server does not know fails with the server's answer, not the system's.
    auto unknown = resolve_via(runtime, "localhostx", {ns});
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message.starts_with("DNS lookup for 'localhostx' via " + ns + " failed: "))
        << unknown.error().message;
  }
  // A name server that takes the queries and never answers: the resolver gives up after its
  // attempts (shortened here from 2 of 5 s), and nothing else is asked.
  boost::asio::io_context io;
  boost::asio::ip::udp::socket silent(io);
  boost::system::error_code ec;
  silent.open(boost::asio::ip::udp::v4(), ec);
  // dnsmasq may take a moment to let the port go.
  testing::poll_until(
      [&] {
        silent.bind({boost::asio::ip::make_address(ns), 53}, ec);
        return !ec;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(100));
  ASSERT_FALSE(ec) << ec.message();
  auto silent_answer = resolve_via(runtime, "svc.test", {ns}, {std::chrono::milliseconds(150), 2});
  ASSERT_FALSE(silent_answer);
  EXPECT_EQ(silent_answer.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(silent_answer.error().message,
            "DNS lookup for 'svc.test' via " + ns + " failed: Timeout while contacting DNS servers");
}

// A lookup raced against a short timer on the bare, multi-threaded executor (no strand):
// each round the timer wins, the lookup's cancellation reaches c-ares on its own strand
// and the wait ends at once, whichever threads the handlers land on.
TEST(CustomNameServers, ALookupCancelledFromAnotherThreadEndsAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding port 53 on a loopback address needs root";
  const std::string ns = testing::private_loopback_address();
  boost::asio::io_context io;
  boost::asio::ip::udp::socket silent(io);
  boost::system::error_code ec;
  silent.open(boost::asio::ip::udp::v4(), ec);
  silent.bind({boost::asio::ip::make_address(ns), 53}, ec);
  ASSERT_FALSE(ec) << ec.message();
  Runtime runtime{4, 1};
  for (int round = 0; round < 40; ++round) {
    auto race = [&]() -> boost::asio::awaitable<std::string> {
      using namespace boost::asio::experimental::awaitable_operators;
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                      std::chrono::microseconds(200 * (round % 5)));
      std::vector<boost::asio::ip::address> servers{boost::asio::ip::make_address(ns)};
      auto first = co_await (lookup_via_name_servers(std::string("svc.test"), std::move(servers)) ||
                             timer.async_wait(boost::asio::use_awaitable));
      co_return std::string(first.index() == 0 ? "lookup" : "timer");
    };
    auto future = boost::asio::co_spawn(runtime.io(), race(), boost::asio::use_future);
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "round " << round;
    EXPECT_EQ(future.get(), "timer") << "round " << round;
  }
}

TEST(CustomNameServers, InvalidEntriesMatterOnlyForLookups) {
  Runtime runtime{2, 2};
  auto literal = resolve_via(runtime, "[::1]", {"1.1.1.1:53"});
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->source, "ip_literal");
  auto lookup = resolve_via(runtime, "svc.test", {"1.1.1.1:53"});
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().message, "Invalid DNS nameserver '1.1.1.1:53'. Use an IP address such as 1.1.1.1");
}

// ---- proxy settings ----

TEST(ProxySettings, TargetsFromModeAndUrl) {
  struct Case {
    std::string mode, url;
    std::string address;  //!< format_proxy_address, or the error message
    std::optional<std::string> auth;
  };
  const std::vector<Case> cases{
      {"http", "proxy.local:3128", "http://proxy.local:3128", std::nullopt},
      {"http", "proxy.local", "http://proxy.local:8080", std::nullopt},
      {"socks5", "10.0.0.5", "socks5://10.0.0.5:1080", std::nullopt},
      {"http", "socks5://10.0.0.5:1080", "http://10.0.0.5:1080", std::nullopt},
      {"http", "http://[::1]:8080", "http://::1:8080", std::nullopt},
      {"http", "http://alice:p%3Ass@proxy:1", "http://proxy:1", "Basic " + std::string("YWxpY2U6cDpzcw==")},
      {"http", "http://:secret@proxy:1", "http://proxy:1", std::nullopt},
      {"http", "   ", "Proxy is enabled but the proxy URL is empty", std::nullopt},
      {"http", "http://bob:hunter2@exa mple", "Invalid proxy URL 'http://bob:****@exa mple': invalid domain character",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto target = proxy_target_from_settings(c.mode, c.url);
    if (!target) {
      EXPECT_EQ(target.error().message, c.address);
      continue;
    }
    ASSERT_TRUE(*target);
    EXPECT_EQ(format_proxy_address(**target), c.address);
    EXPECT_EQ(proxy_basic_auth_value(**target), c.auth);
  }
  auto none = proxy_target_from_settings("none", "::::not a url");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(proxy_target_from_settings("http", "http://a:b+c@p").value()->password, "b+c");
}

TEST(ProxySettings, PasswordGoesToTheVaultAndIsMaskedInMessages) {
  auto store = std::make_shared<MemoryCredentialStore>();
  const SecretVault vault = new_secret_vault(store);
  auto saved = move_proxy_password_to_vault(vault, "netproxy:global", "http://alice:p%40ss:w@proxy.local:3128");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->find("p%40ss"), std::string::npos);
  EXPECT_EQ(store->read(kVaultService, "netproxy:global", KeychainOwner{}).value(), "p@ss:w");
  // Saving again keeps the reference; resolving gives back the password.
  EXPECT_EQ(move_proxy_password_to_vault(vault, "netproxy:global", *saved).value(), *saved);
  auto resolved = resolve_proxy_password(vault, *saved);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(proxy_target_from_settings("http", *resolved).value()->password, "p@ss:w");
  EXPECT_EQ(move_proxy_password_to_vault(vault, "x", "http://proxy:1").value(), "http://proxy:1");

  EXPECT_EQ(mask_proxy_url("http://alice:secret@proxy:1/x"), "http://alice:****@proxy:1/x");
  EXPECT_EQ(mask_proxy_url("alice:secret@proxy"), "alice:****@proxy");
  EXPECT_EQ(mask_proxy_url("http://proxy:1"), "http://proxy:1");
}

// ---- proxies against real peers ----

class ProxyPeers : public ::testing::Test {
 protected:
  std::uint16_t start_tinyproxy(bool with_auth) {
    const std::string program = testing::find_program("tinyproxy");
    if (program.empty()) return 0;
    const std::uint16_t port = testing::free_tcp_port();
    std::ofstream conf(dir / "tinyproxy.conf");
    conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\nLogLevel Info\n"
         << "User nobody\nGroup nogroup\nDisableViaHeader Yes\n";
    if (with_auth) conf << "BasicAuth alice s3cret\n";
    conf.close();
    peers.push_back(std::make_unique<PeerProcess>(
        std::vector<std::string>{program, "-d", "-c", (dir / "tinyproxy.conf").string()},
        (dir / "tinyproxy.log").string()));
    EXPECT_TRUE(PeerProcess::wait_for_tcp(port)) << testing::read_file_bytes(dir / "tinyproxy.log");
    return port;
  }

  std::uint16_t start_microsocks() {
    const std::string program = testing::find_program("microsocks");
    if (program.empty()) return 0;
    const std::uint16_t port = testing::free_tcp_port();
    peers.push_back(std::make_unique<PeerProcess>(
        std::vector<std::string>{program, "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "alice", "-P",
                                 "s3cret"},
        (dir / "microsocks.log").string()));
    EXPECT_TRUE(PeerProcess::wait_for_tcp(port));
    return port;
  }

  // A TLS origin (self-signed; reached in insecure mode) for CONNECT tunnels.
  std::uint16_t start_tls_origin() {
    const std::string openssl = testing::find_program("openssl");
    if (openssl.empty()) return 0;
    const std::string d = dir.path().string();
    if (!testing::run_shell("cd " + d + " && echo hello > index.html && openssl req -x509 -newkey ec -pkeyopt "
                            "ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem -days 2 -subj /CN=localhost "
                            ">/dev/null 2>&1")) {
      return 0;
    }
    const std::uint16_t port = testing::free_tcp_port();
    peers.push_back(std::make_unique<PeerProcess>(
        std::vector<std::string>{openssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                 d + "/c.pem", "-key", d + "/k.pem", "-WWW", "-quiet"},
        d + "/s_server.log", dir.path()));
    EXPECT_TRUE(PeerProcess::wait_for_tcp(port));
    return port;
  }

  testing::TempDir dir;
  std::shared_ptr<testing::CollectedEvents> events = std::make_shared<testing::CollectedEvents>();
  Runtime runtime{2, 2};
  std::vector<std::unique_ptr<PeerProcess>> peers;
};

TEST_F(ProxyPeers, TinyproxyForwardsPlainRequestsAndTunnelsTls) {
  const std::uint16_t proxy = start_tinyproxy(false);
  if (proxy == 0) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs tinyproxy-bin)";
  LoopbackServer origin(ServerMode::Respond, kHelloReply);

  auto plain = testing::hop_request(fmt::format("http://127.0.0.1:{}/a?b=1", origin.port()), events);
  plain.network.proxy_mode = "http";
  plain.network.proxy_url = fmt::format("127.0.0.1:{}", proxy);
  auto forwarded = testing::run_hop(runtime, std::move(plain));
  ASSERT_TRUE(forwarded) << forwarded.error().message;
  EXPECT_EQ(forwarded->body, "hello");
  EXPECT_EQ(forwarded->dns.via_proxy, fmt::format("http://127.0.0.1:{}", proxy));
  EXPECT_EQ(forwarded->dns.port, proxy);
  ASSERT_TRUE(origin.wait_for_requests(1));
  EXPECT_TRUE(origin.requests()[0].starts_with("GET /a?b=1 HTTP/1.")) << origin.requests()[0];
  EXPECT_NE(events->joined().find(fmt::format("Proxy: Forwarding through HTTP proxy http://127.0.0.1:{}\n", proxy)),
            std::string::npos)
      << events->joined();
  // The request went out in absolute form.
  EXPECT_NE(forwarded->capture.sent.find(fmt::format("GET http://127.0.0.1:{}/a?b=1 HTTP/1.1", origin.port())),
            std::string::npos);

  const std::uint16_t tls_port = start_tls_origin();
  if (tls_port == 0) GTEST_SKIP() << "openssl is not installed";
  auto tunnelled = testing::hop_request(fmt::format("https://localhost:{}/index.html", tls_port), events);
  tunnelled.network.proxy_mode = "http";
  tunnelled.network.proxy_url = fmt::format("http://127.0.0.1:{}", proxy);
  tunnelled.network.allow_insecure_tls = true;
  tunnelled.network.http_version = HttpVersionPreference::Http1;
  auto through = testing::run_hop(runtime, std::move(tunnelled));
  ASSERT_TRUE(through) << through.error().message;
  EXPECT_NE(through->body.find("hello"), std::string::npos);
  EXPECT_TRUE(std::regex_search(events->joined(),
                                std::regex(fmt::format("Proxy: Tunnel to localhost:{} via http://127.0.0.1:{} \\(",
                                                       tls_port, proxy))))
      << events->joined();
}

TEST_F(ProxyPeers, TinyproxyWithBasicAuthAndTheRefusal) {
  const std::uint16_t proxy = start_tinyproxy(true);
  if (proxy == 0) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs tinyproxy-bin)";
  LoopbackServer origin(ServerMode::Respond, kHelloReply);

  auto refused = testing::hop_request(fmt::format("http://127.0.0.1:{}/", origin.port()));
  refused.network.proxy_mode = "http";
  refused.network.proxy_url = fmt::format("http://127.0.0.1:{}", proxy);
  refused.network.http_version = HttpVersionPreference::Http2;  // a tunnel even for http
  auto result = testing::run_hop(runtime, std::move(refused));
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::regex_match(result.error().message,
                               std::regex(fmt::format("Proxy http://127\\.0\\.0\\.1:{} refused CONNECT to "
                                                      "127\\.0\\.0\\.1:{}: HTTP/1\\.[01] 407 .*",
                                                      proxy, origin.port()))))
      << result.error().message;

  // With the credentials the forward passes.
  auto allowed = testing::hop_request(fmt::format("http://127.0.0.1:{}/", origin.port()));
  allowed.network.proxy_mode = "http";
  allowed.network.proxy_url = fmt::format("http://alice:s3cret@127.0.0.1:{}", proxy);
  auto ok = testing::run_hop(runtime, std::move(allowed));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(ok->capture.sent.find("proxy-authorization: Basic YWxpY2U6czNjcmV0\r\n"), std::string::npos);
}

TEST_F(ProxyPeers, OversizedConnectAnswer) {
  LoopbackServer fake(ServerMode::Respond, "HTTP/1.1 200 OK\r\n" + std::string(17'000, 'x'));
  auto request = testing::hop_request("https://localhost:443/");
  request.network.proxy_mode = "http";
  request.network.proxy_url = fmt::format("127.0.0.1:{}", fake.port());
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Proxy CONNECT response is too large");
}

TEST_F(ProxyPeers, ConnectLeavesTheTargetBytesBehindTheHeadUnread) {
  // The proxy's head and the target's first bytes in one write.
  LoopbackServer fake(ServerMode::Respond, "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\nTARGET-BYTES");
  HopNetwork network;
  network.proxy_mode = "http";
  network.proxy_url = fmt::format("http://u:p@127.0.0.1:{}", fake.port());
  auto probe = [](Runtime& rt, HopNetwork net) -> boost::asio::awaitable<Result<std::string>> {
    auto connection = co_await connect_transport(rt, {}, "[2001:db8::1]", std::move(net), "", 443, false);
    if (!connection) co_return std::unexpected(std::move(connection).error());
    std::string rest(64, '\0');
    auto [ec, n] = co_await connection->stream.async_read_some(boost::asio::buffer(rest),
                                                               boost::asio::as_tuple(boost::asio::use_awaitable));
    rest.resize(n);
    connection->stream.close();
    co_return rest;
  };
  auto future = boost::asio::co_spawn(boost::asio::make_strand(runtime.io()), probe(runtime, network),
                                      boost::asio::use_future);
  auto rest = testing::finish(future);
  ASSERT_TRUE(rest) << rest.error().message;
  EXPECT_EQ(*rest, "TARGET-BYTES");
  ASSERT_TRUE(fake.wait_for_requests(1));
  EXPECT_EQ(fake.requests()[0],
            "CONNECT [2001:db8::1]:443 HTTP/1.1\r\nHost: [2001:db8::1]:443\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
}

TEST_F(ProxyPeers, Socks5WithCredentialsResolvesRemotely) {
  const std::uint16_t proxy = start_microsocks();
  if (proxy == 0) GTEST_SKIP() << "microsocks is not installed (scripts/install-deps installs it)";
  LoopbackServer origin(ServerMode::Respond, kHelloReply + std::string());

  auto request = testing::hop_request(fmt::format("http://localhost:{}/", origin.port()));
  request.network.proxy_mode = "socks5";
  request.network.proxy_url = fmt::format("socks5://alice:s3cret@127.0.0.1:{}", proxy);
  auto result = testing::run_hop(runtime, std::move(request));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->body, "hello");
  EXPECT_EQ(result->dns.source, "proxy_remote");
  EXPECT_EQ(result->dns.host, "127.0.0.1");
  EXPECT_EQ(result->dns.via_proxy, fmt::format("socks5://127.0.0.1:{}", proxy));

  auto anonymous = testing::hop_request(fmt::format("http://localhost:{}/", origin.port()));
  anonymous.network.proxy_mode = "socks5";
  anonymous.network.proxy_url = fmt::format("127.0.0.1:{}", proxy);
  auto refused = testing::run_hop(runtime, std::move(anonymous));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            fmt::format("SOCKS5 proxy socks5://127.0.0.1:{} could not connect to localhost:{}: no acceptable "
                        "authentication method",
                        proxy, origin.port()));

  // The live-protocol connect over the same proxy: a plain stream, no TLS.
  HopNetwork network;
  network.proxy_mode = "socks5";
  network.proxy_url = fmt::format("socks5://alice:s3cret@127.0.0.1:{}", proxy);
  auto probe = [](Runtime& rt, HopNetwork net, std::uint16_t port)
      -> boost::asio::awaitable<Result<std::pair<std::string, bool>>> {
    auto connection = co_await connect_transport(rt, {}, "localhost", std::move(net), "", port, false);
    if (!connection) co_return std::unexpected(std::move(connection).error());
    connection->stream.close();
    co_return std::pair{connection->remote_addr, connection->tls.has_value()};
  };
  auto future = boost::asio::co_spawn(boost::asio::make_strand(runtime.io()), probe(runtime, network, origin.port()),
                                      boost::asio::use_future);
  auto connection = testing::finish(future);
  ASSERT_TRUE(connection) << connection.error().message;
  EXPECT_EQ(connection->first, fmt::format("127.0.0.1:{}", proxy));
  EXPECT_FALSE(connection->second);
}

}  // namespace
}  // namespace corvanite
