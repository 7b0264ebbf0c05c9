// The subscribe command's checks in their order, and the registry: a second subscribe of a
// tab, unsubscribe while connecting, an unknown session id, and a closed tab.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/protocols/graphql/subscription/subscription_connect.h"
#include "core/protocols/live/live_sessions.h"
#include "tests/core/protocols/graphql_subscription/subscription_peers.h"
#include "tests/core/protocols/websocket/ws_test_support.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::GraphqlPeer;
using testing::LiveEventLog;
using testing::subscription_tab;

// Drives graphql_subscribe_core on the engine's runtime and checks three things together: the
// returned result, the tab's entry in the registry and the events that reach the log. The input
// checks need no peer, because each of their cases must fail before a server could answer. The
// tests with a live peer are skipped when node or its packages are absent. In those, the call
// returns once the connect has succeeded or failed, and a running session then reports through the
// log until something ends it. The registry is keyed by tab id, which is why most tests reuse
// "tab-1".
class GraphqlSubscribeTest : public testing::EngineFixture {
 protected:
  // Blocks the test thread until the connect has its result, while a session that was started goes
  // on in the background and feeds the log. The tab is taken by value and moved into the
  // coroutine, so the caller's own copy stays usable.
  Result<LiveConnectInfo> subscribe(RequestTabState tab, LiveEventLog& log) {
    return testing::run_on(*engine.runtime, graphql_subscribe_core(std::move(tab), log.sink(), engine));
  }
  // An empty optional means that the registry has no entry for the id; otherwise it names the
  // state, such as "connecting" or "connected".
  std::optional<std::string_view> state(const std::string& id) { return live_session_state(engine.live->graphql, id); }
};

TEST_F(GraphqlSubscribeTest, InputChecksInTheirOrder) {
  // Nothing listens on the discard port: a case that reaches the connection fails there,
  // so a connection-params failure shows that every earlier check passed.
  const std::string url = "ws://127.0.0.1:9/graphql";
  const std::string bad_params = "Connection params are not valid JSON (line 1, column 1): EOF while parsing an object at line 1 column 1";
  struct Case {
    std::string name;
    std::string body;
    std::string operation_name;
    std::string url;
    std::string subscription_url;
    std::string params;
    std::string variables;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blank document", " \n\t", "", url, "", "", "",
       "Write a subscription first, e.g. subscription { countdown(from: 5) }"},
      {"two operations, none named", "query A { a } subscription B { b }", "", url, "", "", "",
       "Pick the subscription to run (the document has a syntax error or several operations)"},
      {"two operations, the subscription named", "query A { a } subscription B { b }", " B ", url, "", "{", "",
       bad_params},
      {"two operations, an unknown name", "query A { a } subscription B { b }", "C", url, "", "", "",
       "Pick the subscription to run (the document has a syntax error or several operations)"},
      {"syntax error", "subscription { a", "", url, "", "", "",
       "Pick the subscription to run (the document has a syntax error or several operations)"},
      {"no operation", "fragment F on T { a }", "", url, "", "", "",
       "Pick the subscription to run (the document has a syntax error or several operations)"},
      {"one query, another name", "query Q { a }", "Other", url, "", "", "",
       "This operation is not a subscription; click Send to run it over HTTP."},
      {"mutation", "mutation { a }", "", url, "", "", "",
       "This operation is not a subscription; click Send to run it over HTTP."},
      {"one subscription, another name", "subscription S { a }", "Other", url, "", "{", "", bad_params},
      {"no endpoint", "subscription { a }", "", "  ", " ", "", "",
       "Enter the GraphQL endpoint (or a subscription URL in Settings)"},
      {"only a subscription URL", "subscription { a }", "", "", "  ws://127.0.0.1:9/x  ", "{", "", bad_params},
      {"params after the value", "subscription { a }", "", url, "", R"({"a":1} x)", "",
       "Connection params are not valid JSON (line 1, column 9): trailing characters at line 1 column 9"},
      {"params on the second line", "subscription { a }", "", url, "", "{\n  \"a\": }", "",
       "Connection params are not valid JSON (line 2, column 8): expected value at line 2 column 8"},
      {"blank params, broken variables", "subscription { a }", "", url, "", " \n ", "[1,",
       "GraphQL variables are not valid JSON (line 1, column 3): EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tab = subscription_tab("tab-1", c.url, c.body);
    tab.graphql.operation_name = c.operation_name;
    tab.graphql.subscription_url = c.subscription_url;
    tab.graphql.connection_params = c.params;
    tab.graphql_variables = c.variables;
    LiveEventLog log;
    auto result = subscribe(tab, log);
    // ASSERT rather than EXPECT, since the following lines read error(), which a successful result
    // does not have.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(result.error().message, c.message);
    // A refused input must leave no trace in the registry or the log. The next case subscribes
    // under the same id, so a leftover entry would also blur its outcome.
    EXPECT_FALSE(state("tab-1"));
    EXPECT_TRUE(log.events().empty());
  }
  // The URL's scheme is checked by the connect's preparation.
  LiveEventLog log;
  auto ftp = subscribe(subscription_tab("tab-1", "ftp://127.0.0.1/graphql", "subscription { a }"), log);
  ASSERT_FALSE(ftp);
  EXPECT_TRUE(ftp.error().message.ends_with("Use http(s):// or ws(s)://")) << ftp.error().message;
}

TEST_F(GraphqlSubscribeTest, UnknownSessionIdIsNoSubscription) {
  // An id without an entry gives plain false, so a caller can unsubscribe without first asking
  // whether a session exists.
  EXPECT_FALSE(graphql_unsubscribe("no-such-tab", engine));
}

// Both subscribes use "tab-1", and one tab holds at most one subscription, so the second has to
// push out the first. The first log must then end with a client-side close; had the ticker run out
// by itself, the kind would be ServerClosed.
TEST_F(GraphqlSubscribeTest, SecondSubscribeOfATabEndsTheFirst) {
  if (!testing::subscription_peers_present()) GTEST_SKIP() << "node or the test oracles' packages are missing";
  GraphqlPeer peer("graphql-ws");
  ASSERT_TRUE(peer.ready());
  LiveEventLog first;
  auto one = subscribe(subscription_tab("tab-1", peer.url(), "subscription { ticker }"), first);
  ASSERT_TRUE(one) << one.error().message;
  // One event proves that the first session is streaming, so what gets replaced is a live
  // subscription and not one that is still starting.
  ASSERT_TRUE(first.wait_entries("next", 1));
  LiveEventLog second;
  auto two = subscribe(subscription_tab("tab-1", peer.url(), "subscription { ticker }"), second);
  ASSERT_TRUE(two) << two.error().message;
  // Connection ids are decimal numbers held as text. The comparison is relative, so "1" must be
  // followed by "2" whatever the first number was.
  EXPECT_EQ(two->connection_id, std::to_string(std::stoull(one->connection_id) + 1));

  auto closed = first.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
  // Counted only after the closed event, when no further entry is expected. The number depends on
  // how many ticks got through before the replacement, so the message is built from the log and
  // not fixed.
  std::size_t events = 0;
  for (const auto& entry : first.entries()) events += entry.kind == "next";
  // Being replaced is worded like a closed tab; "by you" is kept for graphql_unsubscribe, as the
  // end of this test shows.
  EXPECT_EQ(closed->message, "Unsubscribed (tab closed) after " + std::to_string(events) + " event(s)");
  // The old session's end leaves the new one registered.
  EXPECT_EQ(state("tab-1"), "connected");
  // True here also proves that the entry belongs to the second session, which then closes with the
  // other wording.
  EXPECT_TRUE(graphql_unsubscribe("tab-1", engine));
  auto second_closed = second.wait_closed();
  ASSERT_TRUE(second_closed);
  EXPECT_TRUE(second_closed->message.starts_with("Unsubscribed by you after ")) << second_closed->message;
}

TEST_F(GraphqlSubscribeTest, ClosingTheTabEndsItsSubscription) {
  if (!testing::subscription_peers_present()) GTEST_SKIP() << "node or the test oracles' packages are missing";
  GraphqlPeer peer("graphql-ws");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  ASSERT_TRUE(subscribe(subscription_tab("tab-1", peer.url(), "subscription { ticker }"), log));
  ASSERT_TRUE(log.wait_entries("next", 1));
  // Goes through the general call for closing a tab instead of graphql_unsubscribe. Waiting for an
  // event first makes sure there is a running subscription to end.
  ASSERT_TRUE(live_close_tab(engine, "tab-1"));
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
  EXPECT_TRUE(closed->message.starts_with("Unsubscribed (tab closed) after ")) << closed->message;
  EXPECT_FALSE(state("tab-1"));
  // The server was told: the subscription completed, then the connection closed.
  const auto received = peer.wait_received(R"({"id":"1","type":"complete"})");
  // Being the last message, complete also shows that this dialect sends no further text message
  // before the connection closes.
  EXPECT_EQ(received.back(), R"({"id":"1","type":"complete"})");
}

TEST_F(GraphqlSubscribeTest, UnsubscribeWhileConnectingCancelsTheSubscribe) {
  if (!testing::subscription_peers_present()) GTEST_SKIP() << "node or the test oracles' packages are missing";
  GraphqlPeer peer = GraphqlPeer::scripted(R"({"protocol":"first"})");  // never acknowledges
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  // Spawned with a future instead of the blocking helper, because this thread has to stay free to
  // cancel the connect while it is still pending.
  auto pending = boost::asio::co_spawn(
      engine.runtime->io(), graphql_subscribe_core(subscription_tab("tab-1", peer.url(), "subscription { a }"), log.sink(), engine),
      boost::asio::use_future);
  // Once the server has the init message, the socket is open and the connect can only be waiting
  // for an acknowledgement. Without this wait the unsubscribe could come before the entry exists.
  peer.wait_received(R"({"type":"connection_init"})");
  EXPECT_EQ(state("tab-1"), "connecting");
  // An entry that is still connecting counts as a subscription, so the call reports true.
  EXPECT_TRUE(graphql_unsubscribe("tab-1", engine));
  // The wait is bounded so that a cancel without effect fails the test here; get() on its own
  // would block for as long as the connect does.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto result = pending.get();
  ASSERT_FALSE(result);
  // A cancelled connect has its own kind, apart from the NetworkError of a failed one. It is
  // reported through the result alone: no closed event follows, because no session ever began.
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(result.error().message, "Connection attempt cancelled");
  EXPECT_FALSE(state("tab-1"));
  EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace corvanite
