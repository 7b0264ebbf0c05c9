// The capture proxy's start, stop and start at launch on real loopback sockets: what each
// stores in `proxy.server` (read back with sqlite3), the status and its events, a port that
// python3 holds, an idle nc that a stop closes, a settings write that a trigger refuses,
// every interface with `listen_all`, and the health report's switch.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/engine_health.h"
#include "core/proxy/stop_signal.h"
#include "tests/core/proxy/proxy_listening_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using testing::free_port_settings;

class ProxyLifecycle : public testing::ProxyListeningFixture {};

std::string stored_json(const ProxySettings& settings) { return proxy_settings_json(settings); }

//! Whether a TCP connection to `address`:`port` is accepted (false: refused).
bool connects(const std::string& address, std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address(address), port), ec);
  return !ec;
}

//! An IPv4 address of this machine that is not a loopback one, if it has any.
std::optional<std::string> non_loopback_address() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

TEST_F(ProxyLifecycle, TheFirstStartBindsAFreePortStoresAutostartAndASecondStartDoesNothing) {
  EXPECT_EQ(stored_settings(), "");
  auto started = start();
  ASSERT_TRUE(started) << started.error().display();
  const std::uint16_t port = bound_port();
  EXPECT_NE(port, 0);
  EXPECT_TRUE(started->running);
  EXPECT_EQ(started->proxy_url, "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(started->error, std::nullopt);
  EXPECT_EQ(started->captured, 0u);
  EXPECT_TRUE(started->settings.autostart);
  EXPECT_EQ(stored_settings(),
            R"({"port":0,"listen_all":false,"https_decrypt":false,"include_hosts":[],"exclude_hosts":[],)"
            R"("upstream_insecure":false,"autostart":true})");
  EXPECT_TRUE(std::regex_match(stored_settings_time(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << stored_settings_time();
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0]["type"], "status");
  EXPECT_EQ(events()[0]["status"]["running"], true);
  EXPECT_TRUE(connects("127.0.0.1", port));

  const std::string written_at = stored_settings_time();
  auto again = start();
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(again->running);
  EXPECT_EQ(again->proxy_url, started->proxy_url);
  EXPECT_EQ(bound_port(), port);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(stored_settings_time(), written_at);
}

TEST_F(ProxyLifecycle, TheStoredSettingsKeepEscapesOrderAndRepeats) {
  ProxySettings settings = free_port_settings();
  settings.include_hosts = {"api.\"quoted\".test", "back\\slash.test", "dup.test", "dup.test", "b.test"};
  settings.exclude_hosts = {"*.apple.com", "tab\there"};
  ASSERT_TRUE(save(settings));
  EXPECT_EQ(stored_settings(), stored_json(settings));
  ASSERT_TRUE(start());
  EXPECT_EQ(stored_settings(),
            R"({"port":0,"listen_all":false,"https_decrypt":false,)"
            R"("include_hosts":["api.\"quoted\".test","back\\slash.test","dup.test","dup.test","b.test"],)"
            R"("exclude_hosts":["*.apple.com","tab\there"],"upstream_insecure":false,"autostart":true})");
  // A new process reads back what was written.
  EXPECT_EQ(proxy_settings_blocking(*restarted_proxy()).include_hosts, settings.include_hosts);
}

TEST_F(ProxyLifecycle, APortHeldByAnotherProgramIsReportedAndALaterStartOrTheNextLaunchBindsIt) {
  testing::PortHolder holder;
  ProxySettings settings = free_port_settings();
  settings.port = holder.port();
  ASSERT_TRUE(save(settings));
  const std::string message = "Port " + std::to_string(holder.port()) +
                              " is already in use by another program. Pick another proxy port.";
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (CoreError{CoreErrorKind::NetworkError, message}));
  const ProxyStatus after = status();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.error, message);
  EXPECT_EQ(after.proxy_url, "http://127.0.0.1:" + std::to_string(holder.port()));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0]["status"]["running"], false);
  EXPECT_EQ(events()[0]["status"]["error"], message);
  // The user's choice stays recorded, so the next launch tries again.
  EXPECT_TRUE(read_stored_proxy_settings(stored_settings()).value().autostart);

  holder.release();
  auto started = start();
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_EQ(started->error, std::nullopt);
  EXPECT_EQ(bound_port(), holder.port());

  // The application closes with the proxy running; the next launch brings it back.
  ASSERT_TRUE(stop_local_servers(engine, 5s));
  auto relaunched = new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = engine.runtime,
                                     .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                     .proxy_port = 0});
  ASSERT_TRUE(relaunched) << relaunched.error().display();
  auto back = testing::run_sync(*engine.runtime, proxy_autostart(*relaunched->proxy, pool()));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_TRUE(back->running);
  EXPECT_EQ(back->proxy_url, "http://127.0.0.1:" + std::to_string(holder.port()));
  EXPECT_TRUE(connects("127.0.0.1", holder.port()));
  EXPECT_TRUE(stop_local_servers(*relaunched, 5s));
}

TEST_F(ProxyLifecycle, TheLaunchStartIsQuietWithoutAutostartAndReportsAFailureOnlyInTheStatus) {
  auto idle = autostart();
  ASSERT_TRUE(idle) << idle.error().display();
  EXPECT_FALSE(idle->running);
  EXPECT_EQ(stored_settings(), "");  // nothing written

  testing::PortHolder holder;
  ProxySettings settings = free_port_settings(true);
  settings.port = holder.port();
  ASSERT_TRUE(save(settings));
  const std::string written_at = stored_settings_time();
  auto blocked = autostart();
  ASSERT_TRUE(blocked) << blocked.error().display();
  EXPECT_FALSE(blocked->running);
  EXPECT_EQ(blocked->error,
            "Port " + std::to_string(holder.port()) + " is already in use by another program. Pick another proxy port.");
  EXPECT_EQ(stored_settings_time(), written_at);
}

TEST_F(ProxyLifecycle, StopClosesConnectionsFreesThePortAndClearsAutostart) {
  ASSERT_TRUE(start());
  const std::uint16_t port = bound_port();
  // From here on the proxy asks for that port again at each start.
  ProxySettings settings = free_port_settings(true);
  settings.port = port;
  ASSERT_TRUE(save(settings));

  testing::PeerProcess idle("nc", {"-d", "127.0.0.1", std::to_string(port)});
  ASSERT_TRUE(testing::poll_until([&] { return engine.proxy->active_connections.load() == 1; }))
      << engine.proxy->active_connections.load();
  EXPECT_EQ(status().active_connections, 1u);
  const std::size_t heard = events().size();
  auto stopped = stop();
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_FALSE(stopped->running);
  EXPECT_EQ(stopped->proxy_url, "http://127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(stopped->settings.autostart);
  ASSERT_EQ(events().size(), heard + 1);
  EXPECT_EQ(events().back()["status"]["running"], false);
  EXPECT_TRUE(idle.exited_within(10s)) << "nc's connection was not closed";
  EXPECT_EQ(engine.proxy->active_connections.load(), 0u);
  EXPECT_FALSE(read_stored_proxy_settings(stored_settings()).value().autostart);
  EXPECT_FALSE(connects("127.0.0.1", port));

  // The port is free at once.
  auto restarted = start();
  ASSERT_TRUE(restarted) << restarted.error().display();
  EXPECT_EQ(bound_port(), port);

  ASSERT_TRUE(stop());
  const std::string written_at = stored_settings_time();
  const std::size_t before_second = events().size();
  auto second = stop();
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_FALSE(second->running);
  EXPECT_EQ(stored_settings_time(), written_at);
  EXPECT_EQ(events().size(), before_second + 1);
}

TEST_F(ProxyLifecycle, ASettingsWriteThatFailsLeavesTheListenerAsItWas) {
  ASSERT_TRUE(start());
  const std::uint16_t port = bound_port();
  exec_sql("CREATE TRIGGER refuse_proxy_settings BEFORE UPDATE ON app_settings WHEN NEW.key = 'proxy.server' "
           "BEGIN SELECT RAISE(ABORT, 'proxy settings are frozen'); END");
  auto refused = stop();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::StorageError);
  EXPECT_NE(refused.error().message.find("proxy settings are frozen"), std::string::npos) << refused.error().message;
  EXPECT_TRUE(status().running);
  EXPECT_TRUE(status().settings.autostart);  // the settings in memory are unchanged
  EXPECT_TRUE(connects("127.0.0.1", port));
  exec_sql("DROP TRIGGER refuse_proxy_settings");
  ASSERT_TRUE(stop());

  exec_sql("CREATE TRIGGER refuse_proxy_settings BEFORE UPDATE ON app_settings WHEN NEW.key = 'proxy.server' "
           "BEGIN SELECT RAISE(ABORT, 'proxy settings are frozen'); END");
  auto not_started = start();
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error().kind, CoreErrorKind::StorageError);
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(status().settings.autostart);
}

TEST_F(ProxyLifecycle, ListenAllTakesEveryInterfaceWhileTheUrlNamesLoopback) {
  ProxySettings settings = free_port_settings();
  settings.listen_all = true;
  ASSERT_TRUE(save(settings));
  auto started = start();
  ASSERT_TRUE(started) << started.error().display();
  const std::uint16_t all_port = bound_port();
  EXPECT_EQ(started->proxy_url, "http://127.0.0.1:" + std::to_string(all_port));
  EXPECT_NE(testing::shell_output("ss -ltnH").find("0.0.0.0:" + std::to_string(all_port) + " "), std::string::npos);
  EXPECT_TRUE(connects("127.0.0.1", all_port));
  const auto lan = non_loopback_address();
  if (lan) {
    EXPECT_TRUE(connects(*lan, all_port)) << *lan;
  }

  ASSERT_TRUE(stop());
  settings.listen_all = false;
  ASSERT_TRUE(save(settings));
  ASSERT_TRUE(start());
  const std::uint16_t loopback_port = bound_port();
  EXPECT_NE(testing::shell_output("ss -ltnH").find("127.0.0.1:" + std::to_string(loopback_port) + " "),
            std::string::npos);
  EXPECT_TRUE(connects("127.0.0.1", loopback_port));
  if (!lan) GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
  EXPECT_FALSE(connects(*lan, loopback_port)) << *lan;
}

TEST_F(ProxyLifecycle, ConcurrentStartsBindOnceAndTellOnce) {
  ASSERT_TRUE(save(free_port_settings(true)));
  std::vector<std::future<Result<ProxyStatus>>> starts;
  for (int i = 0; i < 8; ++i) {
    starts.push_back(asio::co_spawn(asio::make_strand(engine.runtime->io()), start_proxy(*engine.proxy, pool()),
                                    asio::use_future));
  }
  std::optional<std::string> url;
  for (auto& s : starts) {
    auto result = testing::finish(s);
    ASSERT_TRUE(result) << result.error().display();
    if (!url) url = result->proxy_url;
    EXPECT_EQ(result->proxy_url, *url);
  }
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(ProxyLifecycle, TheHealthSwitchFlipsTheProxyAndTheReportShowsIt) {
  auto report = build_engine_health_report(engine);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(to_json(report->proxy_server).dump(),
            R"({"name":"Capture Proxy","port":0,"running":false,"active_connections":0,"requests_handled":0})");
  auto on = testing::run_sync(*engine.runtime, toggle_local_server(engine, "proxy"));
  ASSERT_TRUE(on) << on.error().display();
  EXPECT_EQ(on->proxy_server.name, "Capture Proxy");
  EXPECT_TRUE(on->proxy_server.running);
  EXPECT_EQ(on->proxy_server.port, bound_port());
  EXPECT_TRUE(read_stored_proxy_settings(stored_settings()).value().autostart);
  auto off = testing::run_sync(*engine.runtime, toggle_local_server(engine, "proxy"));
  ASSERT_TRUE(off) << off.error().display();
  EXPECT_FALSE(off->proxy_server.running);
  EXPECT_EQ(off->proxy_server.port, 0);
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(read_stored_proxy_settings(stored_settings()).value().autostart);
}

TEST(ProxyStopSignalTest, ARaiseRunsWhatIsRegisteredOnceAndLaterRegistrationsAtOnce) {
  auto signal = std::make_shared<ProxyStopSignal>();
  std::vector<std::string> ran;
  auto kept = signal->on_raise([&ran] { ran.push_back("kept"); });
  {
    auto dropped = signal->on_raise([&ran] { ran.push_back("dropped"); });
  }
  EXPECT_FALSE(signal->is_raised());
  EXPECT_TRUE(ran.empty());
  signal->raise();
  signal->raise();
  EXPECT_TRUE(signal->is_raised());
  EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
  auto late = signal->on_raise([&ran] { ran.push_back("late"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"kept", "late"}));
}

}  // namespace
}  // namespace corvanite
