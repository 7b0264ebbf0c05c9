// The servers a user left running come back when an engine opens the same data again:
// mock servers whose `autostart` is set listen on their stored ports and answer curl, the
// capture proxy and the webhook receiver start where their settings say so, and what the
// user stopped stays stopped. A port that another program holds at launch shows as that
// server's error while the others still start.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/mock/server/lifecycle.h"
#include "core/mock/server/registry.h"
#include "core/mock/server/server_setup.h"
#include "core/platform/memory_credential_store.h"
#include "core/proxy/lifecycle.h"
#include "core/proxy/proxy_server.h"
#include "core/runtime/runtime.h"
#include "core/webhook/receiver.h"
#include "core/webhook/receiver_commands.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/mock/mock_server_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::run_sync;

class RestartServers : public ::testing::Test {
 protected:
  //! An engine on the test's data directory, every default port a free one.
  CoreEngine open_engine() {
    auto opened = new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = {},
                                   .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                   .proxy_port = 0, .webhook_port = 0, .first_mock_port = 0});
    if (!opened) throw std::runtime_error(opened.error().display());
    return std::move(*opened);
  }

  static void close_engine(CoreEngine& engine) {
    stop_local_servers(engine, 5s);
    engine.runtime->shutdown();
  }

  //! A mock server answering GET /hello with `body`, started (its `autostart` set).
  static MockServerStatus create_running_mock(CoreEngine& engine, std::string name, std::string body) {
    MockServerDraft draft;
    draft.name = std::move(name);
    draft.source = MockBlankSource{{testing::mock_test_route("GET", "/hello", std::move(body))}};
    draft.start = true;
    auto created = run_sync(*engine.runtime, mock_create_server(*engine.mocks, draft, engine.collections.get()));
    if (!created) throw std::runtime_error(created.error().display());
    EXPECT_TRUE(created->server.running);
    return created->server;
  }

  static std::optional<MockServerStatus> status_of(const CoreEngine& engine, const std::string& id) {
    for (const MockServerStatus& status : mock_server_statuses(*engine.mocks)) {
      if (status.config.id == id) return status;
    }
    return std::nullopt;
  }

  static void restart_and_wait(const CoreEngine& engine) {
    std::shared_future<void> restarted = restart_servers_left_running(engine);
    ASSERT_EQ(restarted.wait_for(30s), std::future_status::ready);
  }

  testing::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
};

TEST_F(RestartServers, WhatWasLeftRunningListensAgainAndWhatWasStoppedStaysStopped) {
  MockServerStatus left_running;
  MockServerStatus stopped;
  {
    CoreEngine first = open_engine();
    left_running = create_running_mock(first, "Left running", "{\"left\":\"running\"}");
    stopped = create_running_mock(first, "Stopped", "{}");
    ASSERT_TRUE(run_sync(*first.runtime, stop_mock_server(*first.mocks, stopped.config.id)));
    ASSERT_TRUE(run_sync(*first.runtime, start_proxy(*first.proxy, first.runtime->blocking_pool())));
    ASSERT_TRUE(run_sync(*first.runtime, stop_webhook_server(*first.webhook, *first.runtime)));
    close_engine(first);
  }

  CoreEngine second = open_engine();
  // Nothing listens before the restart: opening the engine starts nothing by itself.
  EXPECT_FALSE(status_of(second, left_running.config.id)->running);
  restart_and_wait(second);

  const auto again = status_of(second, left_running.config.id);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->running);
  EXPECT_EQ(again->config.port, left_running.config.port);
  EXPECT_EQ(testing::shell_output(fmt::format("curl -s http://127.0.0.1:{}/hello", left_running.config.port)),
            "{\"left\":\"running\"}");
  EXPECT_FALSE(status_of(second, stopped.config.id)->running);
  EXPECT_TRUE(build_proxy_status(*second.proxy).running);
  EXPECT_FALSE(webhook_server_status(*second.webhook).running);

  // The page's own autostart calls afterwards find everything as it is, counters kept.
  ASSERT_TRUE(testing::poll_until([&] { return status_of(second, left_running.config.id)->stats.requests == 1; }));
  (void)run_sync(*second.runtime, mock_autostart_servers(*second.mocks));
  EXPECT_EQ(status_of(second, left_running.config.id)->stats.requests, 1u);
  close_engine(second);
}

TEST_F(RestartServers, APortTakenAtLaunchIsThatServersErrorAndTheOthersStillStart) {
  MockServerStatus blocked;
  MockServerStatus free;
  {
    CoreEngine first = open_engine();
    blocked = create_running_mock(first, "Blocked", "{}");
    free = create_running_mock(first, "Free", "{\"free\":true}");
    close_engine(first);
  }
  // Another program holds the first server's port while the engine comes back.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(
      io, {boost::asio::ip::make_address("127.0.0.1"), blocked.config.port}, /*reuse_address=*/false);

  CoreEngine second = open_engine();
  restart_and_wait(second);
  const auto held = status_of(second, blocked.config.id);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->running);
  ASSERT_TRUE(held->error);
  EXPECT_NE(held->error->find(std::to_string(blocked.config.port)), std::string::npos) << *held->error;
  EXPECT_TRUE(status_of(second, free.config.id)->running);
  EXPECT_EQ(testing::shell_output(fmt::format("curl -s http://127.0.0.1:{}/hello", free.config.port)),
            "{\"free\":true}");
  // The webhook receiver's stored settings were never written: it starts, as it always did.
  EXPECT_TRUE(webhook_server_status(*second.webhook).running);
  close_engine(second);
}

TEST_F(RestartServers, APageAskingDuringTheRestartFindsTheSameListeners) {
  MockServerStatus left_running;
  {
    CoreEngine first = open_engine();
    left_running = create_running_mock(first, "Left running", "{}");
    close_engine(first);
  }
  CoreEngine second = open_engine();
  // The page's autostart calls race the launch's restart; each server still gets one
  // listener, on its stored port, and the receiver one too.
  std::shared_future<void> restarted = restart_servers_left_running(second);
  auto page_mocks = testing::start(*second.runtime, mock_autostart_servers(*second.mocks));
  auto page_webhook = testing::start(*second.runtime, autostart_webhook_server(*second.webhook, *second.runtime));
  ASSERT_EQ(restarted.wait_for(30s), std::future_status::ready);
  const std::vector<MockServerStatus> seen = testing::finish(page_mocks);
  const WebhookServerStatus receiver = testing::finish(page_webhook);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen.front().running);
  EXPECT_EQ(seen.front().config.port, left_running.config.port);
  EXPECT_TRUE(receiver.running);
  EXPECT_EQ(receiver.port, webhook_server_status(*second.webhook).port);
  EXPECT_EQ(testing::shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' http://127.0.0.1:{}/hello",
                                              left_running.config.port)),
            "200");
  close_engine(second);
}

}  // namespace
}  // namespace corvanite
