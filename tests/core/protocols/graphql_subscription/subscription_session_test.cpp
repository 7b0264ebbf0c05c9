// GraphQL subscriptions against real servers on loopback: graphql-ws (graphql-transport-ws),
// subscriptions-transport-ws (graphql-ws) and scripted ws peers. What the handshake and the
// session record, how a subscription ends, and what the servers receive.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/graphql/subscription/subscription_connect.h"
#include "core/protocols/graphql/subscription/subscription_handshake.h"
#include "core/protocols/live/live_sessions.h"
#include "tests/core/protocols/graphql_subscription/subscription_peers.h"
#include "tests/core/protocols/websocket/ws_test_support.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using testing::GraphqlPeer;
using testing::LiveEventLog;
using testing::subscription_tab;

// Checks complete subscriptions over real WebSocket connections, comparing what the client logs
// with what the server process wrote down. Each test that needs a server starts its own peer,
// subscribes through the fixture and, when the connect succeeds, waits for the closed event before
// it looks at totals and entries. A connect that fails must leave neither log events nor a
// registry entry. The registry entry may outlive the closed event for a moment, so tests that
// reuse a tab id wait for it to go. Scripted peers supply server behaviour that the library
// servers would not show on demand.
constexpr const char* kCountdown = "subscription Countdown { countdown(from: 3) }";

// Gives each test an engine with its own registry, which is why the first connection id can be
// expected to be "1".
class GraphqlSubscriptionTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests themselves need no check of
    // their own. It covers the whole fixture, including the one test that starts no peer.
    if (!testing::subscription_peers_present()) GTEST_SKIP() << "node or the test oracles' packages are missing";
  }
  // Returns when the handshake is over, with the session's later events still arriving in the log.
  // Passing a tab by value lets a test change a copy and subscribe again.
  Result<LiveConnectInfo> subscribe(RequestTabState tab, LiveEventLog& log) {
    return testing::run_on(*engine.runtime, graphql_subscribe_core(std::move(tab), log.sink(), engine));
  }
  std::optional<std::string_view> state(const std::string& id) { return live_session_state(engine.live->graphql, id); }
  //! Waits (at most 10 s) until the tab has no registry entry.
  bool wait_gone(const std::string& id) {
    corvanite::testing::poll_until([&] { return !state(id); }, std::chrono::seconds(10));
    // Looks once more after polling, so the answer reflects the registry itself and a timeout
    // shows up as false.
    return !state(id);
  }
};

// Turns the rows into plain pairs in the same order, so that one comparison covers keys, values
// and order.
std::vector<std::pair<std::string, std::string>> rows(const std::vector<KeyValueRow>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : rows) out.emplace_back(row.key, row.value);
  return out;
}

// The cast makes the signed result of count_if comparable with unsigned literals without a sign
// mismatch.
std::size_t count_kind(const std::vector<LiveEntry>& entries, std::string_view kind) {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const LiveEntry& e) { return e.kind == kind; }));
}

TEST_F(GraphqlSubscriptionTest, GraphqlWsCountdownCompletesAfterThreeEvents) {
  GraphqlPeer peer("graphql-ws");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto tab = subscription_tab("tab-1", "", kCountdown);
  tab.graphql.subscription_url = "  " + peer.url() + "  ";  // used trimmed, with the tab's URL empty
  auto info = subscribe(tab, log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->session_id, "tab-1");
  EXPECT_EQ(info->connection_id, "1");
  EXPECT_EQ(info->url, peer.url());
  EXPECT_TRUE(info->warnings.empty());
  // The order matters: other tests read the subprotocol as details[0].
  EXPECT_EQ(rows(info->details), (std::vector<std::pair<std::string, std::string>>{
                                     {"Subprotocol", "graphql-transport-ws"},
                                     {"Subscription", "Countdown"},
                                     {"Subscription id", "1"}}));
  // The total includes the handshake, so it can equal it but not be smaller.
  EXPECT_GE(info->timing.total_us, info->timing.handshake_us);
  EXPECT_GT(info->connected_at_ms, 0);

  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, LiveCloseKind::ServerClosed);
  EXPECT_EQ(closed->message, "The server completed the subscription after 3 event(s)");
  // Three entries from the handshake, three events and the server's complete make seven; the index
  // checks below rely on this order.
  EXPECT_EQ(log.kinds(), (std::vector<std::string>{"connection_init", "connection_ack", "subscribe", "next", "next",
                                                   "next", "complete"}));
  const auto entries = log.entries();
  EXPECT_EQ(entries[0].direction, LiveDirection::Sent);
  EXPECT_TRUE(entries[0].control);
  // Without connection params the init message has no payload at all, and its entry shows empty
  // data instead of {}.
  EXPECT_EQ(entries[0].data, "");
  EXPECT_EQ(entries[1].direction, LiveDirection::Received);
  EXPECT_TRUE(entries[1].control);
  EXPECT_EQ(entries[2].name, "Countdown");
  EXPECT_EQ(entries[2].tags, std::vector<std::string>{"id 1"});
  EXPECT_FALSE(entries[2].control);
  EXPECT_EQ(entries[2].data,
            R"({"query":"subscription Countdown { countdown(from: 3) }","operationName":"Countdown"})");
  // Events start at entry 3 and the values count down: i = 0 is entry 3, tagged #1 with value 3,
  // and i = 2 is entry 5, tagged #3 with value 1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[3 + i].tags, std::vector<std::string>{"#" + std::to_string(i + 1)});
    EXPECT_EQ(entries[3 + i].name, "Countdown");
    EXPECT_EQ(entries[3 + i].data, R"({"data":{"countdown":)" + std::to_string(3 - i) + "}}");
  }
  EXPECT_EQ(entries[6].name, "Countdown");
  // Sent are connection_init and subscribe; received are the acknowledgement, three events and
  // complete.
  EXPECT_EQ(closed->stats.sent, 2u);
  EXPECT_EQ(closed->stats.received, 5u);

  // The handshake's entries lead the first batch; the closed event is the one last event.
  const auto events = log.events();
  const auto& first = std::get<LiveEntriesEvent>(events.front());
  // At least three and not exactly three, because early events may share the batch with the
  // handshake's entries.
  ASSERT_GE(first.entries.size(), 3u);
  EXPECT_EQ(first.entries[2].kind, "subscribe");
  EXPECT_TRUE(std::holds_alternative<LiveClosedEvent>(events.back()));
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const LiveEvent& e) { return std::holds_alternative<LiveClosedEvent>(e); }),
            1);
  const auto received = peer.received();
  // The server cannot have completed the countdown without both messages, so no wait is needed
  // here. Later messages are left open.
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0], R"({"type":"connection_init"})");
  EXPECT_EQ(received[1],
            R"({"id":"1","type":"subscribe","payload":{"query":"subscription Countdown { countdown(from: 3) }","operationName":"Countdown"}})");
  EXPECT_TRUE(wait_gone("tab-1"));

  // The next connect of the registry gets the next connection id; an anonymous operation
  // is labelled "subscription" and sent without an operation name.
  LiveEventLog second;
  // A different tab id, so the new number comes from a counter shared by the registry's tabs and
  // not from one kept per tab.
  auto again = subscribe(subscription_tab("tab-2", peer.url(), "subscription { countdown(from: 1) }"), second);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->connection_id, "2");
  auto second_closed = second.wait_closed();
  ASSERT_TRUE(second_closed);
  EXPECT_EQ(second_closed->message, "The server completed the subscription after 1 event(s)");
  EXPECT_EQ(second.entries()[2].name, "subscription");
  EXPECT_EQ(second.entries()[2].data, R"({"query":"subscription { countdown(from: 1) }"})");
}

TEST_F(GraphqlSubscriptionTest, ConnectionParamsAndVariablesGoToTheServer) {
  GraphqlPeer peer("graphql-ws");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto tab = subscription_tab("tab-1", peer.url(), "subscription Count($n: Int!) { countdown(from: $n) }");
  tab.graphql_variables = R"({"n": 2})";
  // The placeholder has no value, so it stays as written and causes a warning, not an error. The
  // payload is written out again in compact form, without the space after the colon.
  tab.graphql.connection_params = R"({"token": "{{token}}", "drop": 1})";
  // The path names the member to leave out: of token and drop only token remains, in the log as
  // well as on the wire.
  tab.graphql.disabled_connection_paths = {"/drop"};
  auto info = subscribe(tab, log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->warnings, std::vector<std::string>{
                                "Variable {{token}} has no value in the active environment; it was sent as literal text."});
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->message, "The server completed the subscription after 2 event(s)");
  EXPECT_EQ(log.entries()[0].data, R"({"token":"{{token}}"})");
  const auto received = peer.received();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0], R"({"type":"connection_init","payload":{"token":"{{token}}"}})");
  EXPECT_EQ(received[1],
            R"({"id":"1","type":"subscribe","payload":{"query":"subscription Count($n: Int!) { countdown(from: $n) }","variables":{"n":2},"operationName":"Count"}})");

  // The server refuses the token: it closes during connection_init, and nothing is streamed.
  LiveEventLog refused_log;
  // Only the token differs from the working tab. The copied path /drop now matches nothing in the
  // params, and that is no error.
  auto refused = tab;
  refused.graphql.connection_params = R"({"token": "refused"})";
  auto failed = subscribe(refused, refused_log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(failed.error().message,
            "The server closed the connection during connection_init (4403 forbidden: Forbidden)");
  EXPECT_TRUE(refused_log.events().empty());
  EXPECT_FALSE(state("tab-1"));
}

// The same user action has two forms on the wire. The newer dialect sends complete for the
// subscription; the older one sends stop and then ends the connection with a message of its own.
TEST_F(GraphqlSubscriptionTest, UnsubscribeTellsTheServerInEachDialect) {
  struct Case {
    std::string mode;
    std::vector<std::string> extra;
    std::string sent_kind;
    std::vector<std::string> server_sees;  //!< in this order
  };
  const std::vector<Case> cases = {
      {"graphql-ws", {}, "complete", {R"({"id":"1","type":"complete"})"}},
      {"legacy", {"graphql-ws"}, "stop", {R"({"id":"1","type":"stop"})", R"({"type":"connection_terminate"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    GraphqlPeer peer(c.mode, c.extra);
    ASSERT_TRUE(peer.ready());
    LiveEventLog log;
    ASSERT_TRUE(subscribe(subscription_tab("tab-1", peer.url(), "subscription Tick { ticker }"), log));
    // Waits for two events so that the stop goes to a subscription that is streaming in either
    // dialect.
    ASSERT_TRUE(log.wait_entries("next", 2));
    EXPECT_EQ(state("tab-1"), "connected");
    EXPECT_TRUE(graphql_unsubscribe("tab-1", engine));
    auto closed = log.wait_closed();
    ASSERT_TRUE(closed);
    const auto entries = log.entries();
    EXPECT_EQ(closed->kind, LiveCloseKind::ClientClosed);
    EXPECT_EQ(closed->message, "Unsubscribed by you after " + std::to_string(count_kind(entries, "next")) + " event(s)");
    EXPECT_EQ(count_kind(entries, c.sent_kind), 1u);
    // The older dialect's terminate reaches the server but gets no entry, so the log shows one
    // closing message in both cases.
    EXPECT_EQ(count_kind(entries, "connection_terminate"), 0u);
    // Nothing may be logged after the stop message, even if the server had more events under way.
    const LiveEntry& sent = entries.back();
    EXPECT_EQ(sent.kind, c.sent_kind);
    EXPECT_EQ(sent.direction, LiveDirection::Sent);
    EXPECT_TRUE(sent.control);
    EXPECT_EQ(sent.name, "Tick");
    // Waiting for the last expected message is enough, since the earlier ones are then already in
    // the peer's file.
    const auto received = peer.wait_received(c.server_sees.back());
    // Each search begins at the previous match, which checks the order while allowing other
    // messages in between. Once one is missing, the iterator stays at the end and the rest fail
    // too.
    auto from = received.begin();
    for (const auto& message : c.server_sees) {
      from = std::find(from, received.end(), message);
      EXPECT_NE(from, received.end()) << message;
    }
    // The second unsubscribe may only report false after the entry has gone, and the next case
    // needs the id free.
    EXPECT_TRUE(wait_gone("tab-1"));
    EXPECT_FALSE(graphql_unsubscribe("tab-1", engine));
  }
}

TEST_F(GraphqlSubscriptionTest, LegacyServerPickingGraphqlWsStreamsDataAndKeepAlives) {
  GraphqlPeer peer("legacy", {"graphql-ws"});
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto info = subscribe(subscription_tab("tab-1", peer.url(), kCountdown), log);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->details[0].value, "graphql-ws");
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->message, "The server completed the subscription after 3 event(s)");
  const auto entries = log.entries();
  std::vector<std::string> kinds;
  for (const auto& entry : entries) {
    // Keep-alives come on the server's own timing and can fall anywhere, so they are left out
    // before the order is compared.
    if (entry.kind != "ka") kinds.push_back(entry.kind);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"connection_init", "connection_ack", "start", "next", "next", "next",
                                             "complete"}));
  int event = 0;
  for (const auto& entry : entries) {
    if (entry.kind == "next") {
      ++event;
      // Events in the older dialect arrive as "data" but are logged as "next", like those of the
      // newer one. The second tag keeps the original type.
      EXPECT_EQ(entry.tags, (std::vector<std::string>{"#" + std::to_string(event), "data"}));
    }
    if (entry.kind == "ka") {
      EXPECT_EQ(entry.note, "Keep-alive");
      EXPECT_TRUE(entry.control);
      EXPECT_EQ(entry.direction, LiveDirection::Received);
    }
  }
  EXPECT_GE(count_kind(entries, "ka"), 1u);
  // Only the message type differs from the newer dialect; the payload has the same shape.
  EXPECT_EQ(peer.received()[1],
            R"({"id":"1","type":"start","payload":{"query":"subscription Countdown { countdown(from: 3) }","operationName":"Countdown"}})");
}

TEST_F(GraphqlSubscriptionTest, LegacyServerRefusesGraphqlTransportWs) {
  // Left to its own choice, ws picks the first offered subprotocol, which the legacy
  // server does not speak: it closes with 1002.
  GraphqlPeer peer("legacy", {"default"});
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto failed = subscribe(subscription_tab("tab-1", peer.url(), kCountdown), log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError);
  // A close without a reason shows the code alone, and 1002 has no name added, unlike 4403 in
  // other tests.
  EXPECT_EQ(failed.error().message, "The server closed the connection during connection_init (1002)");
  EXPECT_TRUE(log.events().empty());
}

//! A scripted peer that picks graphql-transport-ws, acknowledges and then acts out
//! `on_subscribe`.
std::string acknowledging_script(const std::string& on_subscribe) {
  // The argument has to be a JSON array of actions, as it is pasted in unchanged. The two braces
  // at the end close "on" and the whole script.
  return R"({"protocol":"first","on":{"connection_init":[{"send":{"type":"connection_ack"}}],"subscribe":)" +
         on_subscribe + "}}";
}

TEST_F(GraphqlSubscriptionTest, HowTheServerEndsASubscription) {
  struct Case {
    std::string on_subscribe;
    LiveCloseKind kind;
    std::string summary;
  };
  // A close frame decides the outcome even when the socket is destroyed right after it. Without
  // one the kind is Reset, with separate wording for a plain end and a TCP reset. An error without
  // a payload is reported as null. A complete with id 7 ends the subscription that was sent with
  // id 1, so the id is not matched. A connection_error after the acknowledgement closes the
  // session, while before it the connect itself fails.
  const std::vector<Case> cases = {
      {R"([{"close":[4500,"boom"]}])", LiveCloseKind::ServerClosed,
       "The server closed the connection (4500 internal server error: boom)"},
      {R"([{"close":[]}])", LiveCloseKind::ServerClosed, "The server closed the connection (no close code)"},
      {R"([{"close":[4500,"boom"]},{"destroy":true}])", LiveCloseKind::ServerClosed,
       "The server closed the connection (4500 internal server error: boom)"},
      {R"([{"destroy":true}])", LiveCloseKind::Reset, "The connection closed without a close frame"},
      {R"([{"reset":true}])", LiveCloseKind::Reset, "Connection reset by the server"},
      {R"([{"send":{"type":"error","id":"1"}}])", LiveCloseKind::ServerClosed, "The subscription failed: null"},
      {R"([{"send":{"type":"error","id":"1","payload":[{"message":"bad field"}]}}])", LiveCloseKind::ServerClosed,
       "The subscription failed: bad field"},
      {R"([{"send":{"type":"next","id":"1","payload":{"data":1}}},{"send":{"type":"complete","id":"7"}}])",
       LiveCloseKind::ServerClosed, "The server completed the subscription after 1 event(s)"},
      {R"([{"send":{"type":"connection_error","payload":"nope"}}])", LiveCloseKind::ServerClosed,
       "Connection error: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_subscribe);
    GraphqlPeer peer = GraphqlPeer::scripted(acknowledging_script(c.on_subscribe));
    ASSERT_TRUE(peer.ready());
    LiveEventLog log;
    auto info = subscribe(subscription_tab("tab-1", peer.url(), kCountdown), log);
    ASSERT_TRUE(info) << info.error().message;
    auto closed = log.wait_closed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, c.kind);
    EXPECT_EQ(closed->message, c.summary);
    // The missing payload must show up as the text null in both note and data, not as an empty
    // entry.
    if (c.summary == "The subscription failed: null") {
      const LiveEntry error = log.entries().back();
      EXPECT_EQ(error.kind, "error");
      EXPECT_EQ(error.note, "null");
      EXPECT_EQ(error.data, "null");
    }
    // The following case subscribes with the same tab id, so the old entry has to be gone first.
    EXPECT_TRUE(wait_gone("tab-1"));
  }
}

TEST_F(GraphqlSubscriptionTest, OddServerMessagesBecomeEntriesAndPingsAreAnswered) {
  // "raw" sends its text as it stands, which allows a message that is not JSON. The pause after
  // the ping gives the client time to log its own pong before the server's arrives, which the
  // expected order depends on.
  GraphqlPeer peer = GraphqlPeer::scripted(acknowledging_script(
      R"([{"raw":"not json"},{"send":{"type":"weird"}},{"send":[1,2]},)"
      R"({"send":{"type":"next","id":"1","payload":{"data":null,"errors":[{"message":"x"}]}}},)"
      R"({"send":{"type":"next","id":"1","payload":{"data":{"a":1},"errors":null}}},)"
      R"({"send":{"type":"ping"}},{"sleep":100},{"send":{"type":"pong"}},{"send":{"type":"complete","id":"1"}}])"));
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  ASSERT_TRUE(subscribe(subscription_tab("tab-1", peer.url(), kCountdown), log));
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->message, "The server completed the subscription after 2 event(s)");
  auto entries = log.entries();
  // The three handshake entries and the nine listed below.
  ASSERT_EQ(entries.size(), 12u);
  // Dropping the handshake lines up index i of both lists.
  entries.erase(entries.begin(), entries.begin() + 3);
  struct Expected {
    LiveDirection direction;
    std::string kind;
    std::vector<std::string> tags;
    std::optional<std::string> note;
    std::string data;
  };
  // Unusable messages are kept with their text as Info entries and do not end the session. [1,2]
  // is valid JSON without a type, so the type is shown as empty. A result with errors still counts
  // as an event and takes its note from the error's message, while "errors": null adds neither tag
  // nor note.
  const std::vector<Expected> expected = {
      {LiveDirection::Info, "error", {}, "Not a JSON message", "not json"},
      {LiveDirection::Info, "unknown", {}, "Unknown message type 'weird'", R"({"type":"weird"})"},
      {LiveDirection::Info, "unknown", {}, "Unknown message type ''", "[1,2]"},
      {LiveDirection::Received, "next", {"#1", "errors"}, "x", R"({"data":null,"errors":[{"message":"x"}]})"},
      {LiveDirection::Received, "next", {"#2"}, std::nullopt, R"({"data":{"a":1},"errors":null})"},
      {LiveDirection::Received, "ping", {}, std::nullopt, ""},
      {LiveDirection::Sent, "pong", {}, "Answered automatically", ""},
      {LiveDirection::Received, "pong", {}, std::nullopt, ""},
      {LiveDirection::Received, "complete", {}, std::nullopt, ""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].kind + " #" + std::to_string(i));
    EXPECT_EQ(entries[i].direction, expected[i].direction);
    EXPECT_EQ(entries[i].kind, expected[i].kind);
    EXPECT_EQ(entries[i].tags, expected[i].tags);
    EXPECT_EQ(entries[i].note, expected[i].note);
    EXPECT_EQ(entries[i].data, expected[i].data);
  }
  // The info entries count in neither total.
  EXPECT_EQ(closed->stats.sent, 3u);      // connection_init, subscribe, pong
  EXPECT_EQ(closed->stats.received, 6u);  // ack, two next, ping, pong, complete
  // The log only shows that the client recorded a pong; the peer's file shows that it was really
  // sent, and without a payload.
  const auto received = peer.wait_received(R"({"type":"pong"})");
  EXPECT_NE(std::find(received.begin(), received.end(), R"({"type":"pong"})"), received.end());
}

TEST_F(GraphqlSubscriptionTest, ServerWithoutSubprotocolIsSpokenToInGraphqlTransportWs) {
  GraphqlPeer peer = GraphqlPeer::scripted(
      R"({"protocol":"none","on":{"connection_init":[{"send":{"type":"connection_ack"}}],)"
      R"("subscribe":[{"send":{"type":"next","id":"1","payload":{"data":1}}},{"send":{"type":"complete","id":"1"}}]}})");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto tab = subscription_tab("tab-1", peer.url(), "subscription { tick }");
  tab.graphql_variables = "{}";  // sent as an empty object
  auto info = subscribe(tab, log);
  ASSERT_TRUE(info) << info.error().message;
  // A missing subprotocol is tolerated: the connect goes on in the newer dialect and only adds a
  // warning.
  EXPECT_EQ(info->warnings,
            std::vector<std::string>{"The server did not pick a subprotocol; speaking graphql-transport-ws."});
  EXPECT_EQ(info->details[0].value, "graphql-transport-ws");
  auto closed = log.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->message, "The server completed the subscription after 1 event(s)");
  EXPECT_EQ(log.entries()[2].kind, "subscribe");
  const auto received = peer.received();
  ASSERT_GE(received.size(), 2u);
  // An empty object is passed on as "variables":{}, whereas a tab without variables sends no such
  // member. An anonymous operation has no operationName.
  EXPECT_EQ(received[1], R"({"id":"1","type":"subscribe","payload":{"query":"subscription { tick }","variables":{}}})");
}

TEST_F(GraphqlSubscriptionTest, PingsAndOddMessagesBeforeTheAcknowledgementLeaveNoEntry) {
  // The acknowledgement is sent only in answer to a pong, so the connect can succeed only if the
  // ping was answered during the handshake. The stray messages before it must not end the wait,
  // and the id on the acknowledgement is ignored.
  GraphqlPeer peer = GraphqlPeer::scripted(
      R"({"protocol":"first","on":{"connection_init":[{"send":{"type":"ka"}},{"send":{"type":"hello"}},)"
      R"({"raw":"junk"},{"send":{"type":"ping"}}],)"
      R"("pong":[{"send":{"type":"connection_ack","id":"whatever"}}],"subscribe":[{"send":{"type":"complete","id":"1"}}]}})");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto info = subscribe(subscription_tab("tab-1", peer.url(), kCountdown), log);
  ASSERT_TRUE(info) << info.error().message;
  ASSERT_TRUE(log.wait_closed());
  // What came before the acknowledgement is absent, including the pong that the client sent
  // itself.
  EXPECT_EQ(log.kinds(), (std::vector<std::string>{"connection_init", "connection_ack", "subscribe", "complete"}));
  const auto received = peer.received();
  ASSERT_GE(received.size(), 3u);
  // Index 1 places the pong between connection_init and subscribe.
  EXPECT_EQ(received[1], R"({"type":"pong"})");
}

TEST_F(GraphqlSubscriptionTest, HandshakeFailures) {
  struct Case {
    std::string on_init;
    CoreErrorKind kind;
    std::string message;
  };
  // A connection_error is an explicit refusal and gives AuthError, with a stand-by text when it
  // has no payload; a closed connection gives NetworkError. The brackets grow with what the close
  // frame held: code and name, then the reason after a colon, or "no close code" for an empty
  // frame. Without a close frame there are no brackets. As with a running session, a close frame
  // followed by a destroyed socket still reports its code.
  const std::vector<Case> cases = {
      {R"([{"send":{"type":"connection_error"}}])", CoreErrorKind::AuthError,
       "The server refused connection_init: no reason given"},
      {R"([{"send":{"type":"connection_error","payload":{"message":"bad token"}}}])", CoreErrorKind::AuthError,
       "The server refused connection_init: bad token"},
      {R"([{"close":[4403]}])", CoreErrorKind::NetworkError,
       "The server closed the connection during connection_init (4403 forbidden)"},
      {R"([{"close":[4403,"Forbidden"]},{"destroy":true}])", CoreErrorKind::NetworkError,
       "The server closed the connection during connection_init (4403 forbidden: Forbidden)"},
      {R"([{"close":[]}])", CoreErrorKind::NetworkError,
       "The server closed the connection during connection_init (no close code)"},
      {R"([{"destroy":true}])", CoreErrorKind::NetworkError, "The server closed the connection during connection_init"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_init);
    GraphqlPeer peer = GraphqlPeer::scripted(R"({"protocol":"first","on":{"connection_init":)" + c.on_init + "}}");
    ASSERT_TRUE(peer.ready());
    LiveEventLog log;
    auto failed = subscribe(subscription_tab("tab-1", peer.url(), kCountdown), log);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, c.kind);
    EXPECT_EQ(failed.error().message, c.message);
    EXPECT_TRUE(log.events().empty());
    // The failed connect has to take its own entry out again before it returns; there is no wait
    // here, and the next case uses the same id.
    EXPECT_FALSE(state("tab-1"));
  }
}

// Here with a wait of 1 s (whole seconds are named as the application's 10 s is).
TEST_F(GraphqlSubscriptionTest, NoAcknowledgementWithinTheWaitEvenWithKeepAlives) {
  // Set before the subscribe so that the connect runs with it. It belongs to this test's engine
  // and does not carry over to other tests.
  engine.live->graphql_connection_ack_wait = std::chrono::seconds(1);
  // The peer keeps sending keep-alives but never acknowledges. The limit covers the whole wait: if
  // each message restarted it, the connect would outlast the second named in the error.
  GraphqlPeer peer = GraphqlPeer::scripted(
      R"({"protocol":"first","on":{"connection_init":[{"every":100,"times":40,"send":{"type":"ka"}}]}})");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto tab = subscription_tab("tab-1", peer.url(), kCountdown);
  tab.network.timeout_ms = 0;  // only the acknowledgement's own limit applies
  auto failed = subscribe(tab, log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(failed.error().message,
            "No connection_ack within 1s: is this a GraphQL subscription endpoint (graphql-transport-ws / graphql-ws)?");
  EXPECT_FALSE(state("tab-1"));
}

TEST_F(GraphqlSubscriptionTest, AcknowledgementWaitIsTenSecondsByDefault) {
  // Checks the engine's setting against the constant and the constant against its value, so a
  // change to either one shows up.
  EXPECT_EQ(engine.live->graphql_connection_ack_wait, kConnectionAckWait);
  EXPECT_EQ(kConnectionAckWait, std::chrono::seconds(10));
}

TEST_F(GraphqlSubscriptionTest, ConnectTimeoutLeavesNoEntry) {
  // This peer accepts the connection but answers nothing, so the time runs out in the handshake
  // and not while the socket is being opened.
  GraphqlPeer peer = GraphqlPeer::scripted(R"({"protocol":"first"})");
  ASSERT_TRUE(peer.ready());
  LiveEventLog log;
  auto tab = subscription_tab("tab-1", peer.url(), kCountdown);
  // Well below the ten seconds allowed for the acknowledgement, so the tab's own timeout ends the
  // attempt first and its message is the one expected.
  tab.network.timeout_ms = 2000;
  auto failed = subscribe(tab, log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(failed.error().message, "Timed out after 2000 ms connecting to " + peer.url());
  // A timeout is cleaned up like a refusal: the entry is gone when the call returns, and no event
  // was sent to the log.
  EXPECT_FALSE(state("tab-1"));
  EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace corvanite
