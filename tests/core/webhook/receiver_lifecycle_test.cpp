// Starting, stopping and reconfiguring the receiver: the stored settings, the status and
// its events, ports held by another program, every interface, and the health switch.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/engine_health.h"
#include "tests/core/webhook/receiver_fixture.h"

namespace corvanite::testing {
namespace {

//! A loopback port that another socket of this process holds, listening.
class HeldPort {
 public:
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot hold a port";
    }
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

//! A port that was free a moment ago.
std::uint16_t free_port() {
  const HeldPort held;
  return held.port();
}

class WebhookLifecycleTest : public ReceiverFixture {
 protected:
  std::string stored_settings() {
    return sqlite3_text("SELECT value_json FROM app_settings WHERE key = 'webhook.server'");
  }
  std::vector<nlohmann::json> status_events() {
    std::vector<nlohmann::json> out;
    for (auto& event : events()) {
      if (event["type"] == "status") out.push_back(event["status"]);
    }
    return out;
  }
};

TEST_F(WebhookLifecycleTest, StartAndStopRecordTheChoiceAndTellSubscribers) {
  const WebhookServerStatus stopped = status();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.port, 0u) << "tests run the receiver on a free port";

  auto started = start();
  ASSERT_TRUE(started.has_value()) << started.error().message;
  EXPECT_TRUE(started->running);
  EXPECT_NE(started->port, 0u);
  EXPECT_EQ(started->base_url, fmt::format("http://127.0.0.1:{}", started->port));
  EXPECT_EQ(stored_settings(), "");  // autostart was already on: nothing to store
  ASSERT_EQ(status_events().size(), 1u);
  EXPECT_EQ(status_events()[0]["running"], true);
  EXPECT_EQ(status_events()[0]["error"], nullptr);

  // A second start changes nothing and tells nothing.
  auto again = start();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->port, started->port);
  EXPECT_EQ(status_events().size(), 1u);

  auto ended = stop();
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->running);
  EXPECT_EQ(ended->port, 0u);
  EXPECT_EQ(stored_settings(), R"({"port":0,"listen_all":false,"autostart":false})");
  EXPECT_EQ(status_events().size(), 2u);
  // The launch start leaves a receiver that was stopped stopped, and stores nothing.
  EXPECT_FALSE(autostart().running);
  EXPECT_EQ(stored_settings(), R"({"port":0,"listen_all":false,"autostart":false})");

  ASSERT_TRUE(start().has_value());
  EXPECT_EQ(stored_settings(), R"({"port":0,"listen_all":false,"autostart":true})");
  // A stopped receiver's stop still tells its status.
  ASSERT_TRUE(stop().has_value());
  ASSERT_TRUE(stop().has_value());
  EXPECT_EQ(status_events().size(), 5u);
}

TEST_F(WebhookLifecycleTest, SettingsChangesAndHeldPorts) {
  auto zero = update_settings(0, false);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(zero.error().message, "Choose a port between 1 and 65535");
  EXPECT_EQ(stored_settings(), "");

  // While stopped: stored, told, not started.
  const std::uint16_t chosen = free_port();
  auto changed = update_settings(chosen, false);
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(changed->running);
  EXPECT_EQ(changed->port, chosen);
  EXPECT_EQ(stored_settings(), fmt::format(R"({{"port":{},"listen_all":false,"autostart":true}})", chosen));
  EXPECT_EQ(status_events().size(), 1u);

  // Running, same port and interface: no restart, the count stays, the status is told.
  ASSERT_TRUE(start().has_value());
  ASSERT_TRUE(exchange(chosen, "POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n").has_value());
  ASSERT_TRUE(poll_until([&] { return status().requests_handled == 1; }));
  auto same = update_settings(chosen, false);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->requests_handled, 1u);

  // listenAll alone restarts, on every interface.
  auto everywhere = update_settings(chosen, true);
  ASSERT_TRUE(everywhere.has_value()) << everywhere.error().message;
  EXPECT_TRUE(everywhere->running);
  EXPECT_TRUE(everywhere->listen_all);
  EXPECT_EQ(everywhere->requests_handled, 0u);
  EXPECT_EQ(everywhere->base_url, fmt::format("http://127.0.0.1:{}", chosen));
  EXPECT_NE(shell_output("ss -ltnH").find(fmt::format("0.0.0.0:{} ", chosen)), std::string::npos);

  // A port another program holds: stored, stopped, told, refused.
  const HeldPort held;
  const std::string in_use = fmt::format(
      "Port {} is already in use by another program. Pick another port in the Webhook receiver settings.",
      held.port());
  auto taken = update_settings(held.port(), false);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(taken.error().message, in_use);
  EXPECT_EQ(stored_settings(), fmt::format(R"({{"port":{},"listen_all":false,"autostart":true}})", held.port()));
  const WebhookServerStatus after = status();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.port, held.port());
  EXPECT_EQ(after.error, in_use);
  EXPECT_EQ(status_events().back()["error"], in_use);

  // The launch start on a held port answers a status, not an error.
  const WebhookServerStatus launched = autostart();
  EXPECT_FALSE(launched.running);
  EXPECT_EQ(launched.error, in_use);
  // A start fails the same way and keeps autostart on.
  auto refused = start();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, in_use);
  EXPECT_EQ(stored_settings(), fmt::format(R"({{"port":{},"listen_all":false,"autostart":true}})", held.port()));
}

TEST_F(WebhookLifecycleTest, TheHealthSwitchStartsAndStopsTheReceiver) {
  auto on = run_sync(*engine.runtime, toggle_local_server(engine, "webhook"));
  ASSERT_TRUE(on.has_value()) << on.error().message;
  EXPECT_TRUE(on->webhook_server.running);
  EXPECT_EQ(on->webhook_server.name, "Webhook Receiver");
  EXPECT_EQ(on->webhook_server.port, status().port);
  EXPECT_EQ(on->webhook_server.active_connections, 0u);
  auto off = run_sync(*engine.runtime, toggle_local_server(engine, "webhook"));
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->webhook_server.running);
  EXPECT_FALSE(status().running);
  EXPECT_EQ(stored_settings(), R"({"port":0,"listen_all":false,"autostart":false})");
}

}  // namespace
}  // namespace corvanite::testing
