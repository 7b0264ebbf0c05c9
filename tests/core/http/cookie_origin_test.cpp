// Secure cookies through the whole send against a real server: an answer that arrives
// over plain http from a name dnsmasq resolves may not plant a Secure cookie in the jar;
// the same answer from a loopback host may (browsers and curl treat those as secure).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "core/http/cookies/cookie_store.h"
#include "core/http/send_request.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::PeerProcess;
using testing::ServerMode;

const std::string kSetsCookies =
    "HTTP/1.1 200 OK\r\nSet-Cookie: sec=1; Secure; Path=/\r\nSet-Cookie: plain=1; Path=/\r\nContent-Length: 2\r\n\r\nok";

std::vector<std::string> jar_names(CookieStore& store) {
  std::vector<std::string> names;
  for (const auto& cookie : list_cookies(store)) names.push_back(cookie.name);
  return names;
}

TEST(SecureCookieOrigin, PlainHttpFromANamedHostIsRefusedAndLoopbackAccepted) {
  const std::string dnsmasq = testing::find_program("dnsmasq");
  if (dnsmasq.empty()) GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps installs dnsmasq-base)";
  if (::geteuid() != 0) GTEST_SKIP() << "binding port 53 on a loopback address needs root";
  const std::string dns_ip = testing::private_loopback_address();
  testing::TempDir dir;
  PeerProcess server({dnsmasq, "--keep-in-foreground", "--no-resolv", "--no-hosts", "--bind-interfaces",
                      "--listen-address=" + dns_ip, "--port=53", "--address=/shop.example.com/127.0.0.1",
                      "--pid-file=" + (dir / "dnsmasq.pid").string(), "--log-facility=-"},
                     (dir / "dnsmasq.log").string());
  ASSERT_TRUE(server.started());

  Runtime runtime{2, 2};
  HttpEngineState state;
  auto send = [&](const std::string& host, std::uint16_t port) {
    RequestTabState tab = new_request_tab("tab-cookies", "cookies");
    tab.url = fmt::format("http://{}:{}/", host, port);
    tab.network.dns_servers = {dns_ip};
    return testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), ""));
  };

  LoopbackServer origin(ServerMode::Respond, kSetsCookies);
  // Until dnsmasq listens its port refuses at once; tried again for at most 5 s.
  Result<HttpExecutionResult> named = make_error(CoreErrorKind::NetworkError, "not tried");
  testing::poll_until(
      [&] {
        named = send("shop.example.com", origin.port());
        return named.has_value();
      },
      std::chrono::seconds(5), std::chrono::milliseconds(100));
  ASSERT_TRUE(named) << named.error().message << "\n" << testing::read_file_bytes(dir / "dnsmasq.log");
  EXPECT_EQ(named->dns.source, "custom_nameservers");
  // The jar kept only the plain cookie, and the result lists only what the jar took.
  ASSERT_EQ(named->cookies_set.size(), 1u);
  EXPECT_FALSE(named->cookies_set[0].secure);
  EXPECT_EQ(jar_names(*state.cookies), std::vector<std::string>{"plain"});

  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    state.cookies->jar.clear();
    LoopbackServer loopback(ServerMode::Respond, kSetsCookies);
    auto local = send(host, loopback.port());
    ASSERT_TRUE(local) << local.error().message;
    EXPECT_EQ(jar_names(*state.cookies), (std::vector<std::string>{"sec", "plain"}));
  }
}

}  // namespace
}  // namespace corvanite
