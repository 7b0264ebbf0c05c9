// Subscriptions against the built-in demo GraphQL API (`corvanite://debug/graphql`).

#include <string>

#include <gtest/gtest.h>

#include "core/protocols/graphql/subscription/subscription_connect.h"
#include "tests/core/protocols/graphql_subscription/subscription_peers.h"
#include "tests/core/protocols/websocket/ws_test_support.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::LiveEventLog;
using testing::subscription_tab;

// Runs subscriptions against the application's own demo address, so these tests need no node
// process and are not skipped without one. Each test subscribes through the fixture's helper,
// which returns when the connect is decided, and then follows the session through its log. Between
// them they cover an end by the server, an end by the client and a refusal during the handshake.
constexpr const char* kDemoUrl = "corvanite://debug/graphql";

class DemoSubscriptionTest : public testing::EngineFixture {
 protected:
  Result<LiveConnectInfo> subscribe(RequestTabState tab, LiveEventLog& log) {
    return testing::run_on(*engine.runtime, graphql_subscribe_core(std::move(tab), log.sink(), engine));
  }
};

// The demo gives one event more than the starting number, so 3 yields four; the countdown of the
// node peer yields three for the same argument.
TEST_F(DemoSubscriptionTest, CountdownFromThreeGivesFourEventsThenCompletes) {
  LiveEventLog log;
  auto info = subscribe(subscription_tab("tab-1", kDemoUrl, "subscription { countdown(from: 3) }"), log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_TRUE(info->url.ends_with("/__debug/graphql")) << info->url;
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ServerClosed);
  EXPECT_EQ(closed->message, "The server completed the subscription after 4 event(s)");
  std::vector<std::string> tags;
  // Only "next" entries carry an event number. It is their first tag and starts at #1.
  for (const auto& entry : log.entries()) {
    if (entry.kind == "next") tags.push_back(entry.tags.front());
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"#1", "#2", "#3", "#4"}));
}

TEST_F(DemoSubscriptionTest, TickerRunsUntilUnsubscribed) {
  LiveEventLog log;
  ASSERT_TRUE(subscribe(subscription_tab("tab-1", kDemoUrl, "subscription Prices { ticker(intervalMs: 20) { seq price } }"), log));
  ASSERT_TRUE(log.wait_entries("next", 3));
  EXPECT_TRUE(graphql_unsubscribe("tab-1", engine));
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  // The count is taken after the closed event, as ticks may still arrive between the third one and
  // the unsubscribe.
  std::size_t events = 0;
  for (const auto& entry : log.entries()) events += entry.kind == "next";
  EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
  EXPECT_EQ(closed->message, "Unsubscribed by you after " + std::to_string(events) + " event(s)");
}

TEST_F(DemoSubscriptionTest, RefusedTokenClosesDuringConnectionInit) {
  LiveEventLog log;
  auto tab = subscription_tab("tab-1", kDemoUrl, "subscription { countdown(from: 3) }");
  // The demo refuses this token by closing with 4403. The connect then fails as a whole, and the
  // init message already sent is not logged either.
  tab.graphql.connection_params = R"({"token": "denied"})";
  auto failed = subscribe(tab, log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(failed.error().message,
            "The server closed the connection during connection_init (4403 forbidden: Forbidden)");
  EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace corvanite
