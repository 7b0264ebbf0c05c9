// The real commands through the dispatcher (command_replies_fixture.h): the capture log's
// commands on exchanges recorded straight into the store, and the events a subscription's
// channel carries. When CORVANITE_PROXY_EVENT_DUMP names a file, every event message the
// channels received is written there, one JSON text a line, for the interface's schema
// test.

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/proxy_server.h"
#include "core/proxy/store/exchange_store.h"
#include "tests/core/proxy/exchange_samples.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::desktop {
namespace {

using testing::record_sample_exchange;

// The steps build on one another: three exchanges must be in the log until the table of deletes,
// and the sequence number at the end counts them.
TEST_F(CommandRepliesTest, ProxyExchangeFamily) {
  ProxyServer& proxy = *engine.proxy;
  // The query holds a plus sign and a percent escape so that later checks can tell decoded
  // parameters from the raw URL.
  const std::string first = record_sample_exchange(proxy, "/first?q=a+b&x=%41");
  const std::string second = record_sample_exchange(proxy, "/second");
  // An IPv6 host without brackets goes in; the list must show it as [::1]:443, or the port could
  // not be told from the address.
  const std::string third = begin_connect_exchange(proxy, "::1", 443, "127.0.0.1");

  // Row order matters: the subscribe row is given id 1, which a later row removes. Limits must be
  // whole numbers from 0 to 4294967295, so 4294967296 and 2.0 are both refused. An unknown id is
  // an error for the detail, false for a delete and a plain ok for an unsubscribe.
  const ReplyCase decoding_cases[] = {
      {"proxy_list_exchanges", {{"limit", 0}}, json({{"ok", json::array()}})},
      {"proxy_list_exchanges", {{"limit", -1}}, "refused"},
      {"proxy_list_exchanges", {{"limit", 4294967296ll}}, "refused"},
      {"proxy_list_exchanges", {{"limit", 2.0}}, "refused"},
      {"proxy_list_exchanges", json::object(), "refused"},
      {"proxy_subscribe", {{"onEvent", "__CHANNEL__:1"}}, json({{"ok", 1}})},
      {"proxy_subscribe", {{"onEvent", 5}}, "refused"},
      {"proxy_subscribe", {{"onEvent", "channel"}}, "refused"},
      {"proxy_unsubscribe", {{"subscriptionId", 1}}, json({{"ok", nullptr}})},
      {"proxy_unsubscribe", {{"subscriptionId", 77}}, json({{"ok", nullptr}})},
      {"proxy_unsubscribe", {{"subscriptionId", -1}}, "refused"},
      {"proxy_exchange_detail", {{"exchangeId", "px-none"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"Captured exchange 'px-none' is no longer in the capture log"}})")},
      {"proxy_exchange_detail", {{"exchangeId", 7}}, "refused"},
      {"proxy_delete_exchange", {{"exchangeId", "px-none"}}, json({{"ok", false}})},
      {"proxy_delete_exchange", json::object(), "refused"},
  };
  expect_replies(decoding_cases);
  // The refused subscriptions added nobody; the one that decoded was removed again.
  EXPECT_TRUE(proxy.subscribers.ids().empty());

  // The largest accepted limit, 2^32 - 1, simply returns everything there is, newest first.
  const json all = call("proxy_list_exchanges", {{"limit", 4294967295ll}});
  ASSERT_TRUE(all.contains("ok")) << all.dump();
  ASSERT_EQ(all["ok"].size(), 3u);
  EXPECT_EQ(all["ok"][0]["id"], third);
  EXPECT_EQ(all["ok"][0]["path"], "[::1]:443");
  EXPECT_EQ(all["ok"][0]["url"], "https://[::1]:443");
  EXPECT_EQ(all["ok"][1]["id"], second);
  EXPECT_EQ(all["ok"][2]["id"], first);
  EXPECT_EQ(all["ok"][2]["status"], nullptr);
  EXPECT_EQ(all["ok"][2]["chaos"], nullptr);

  const json detail = call("proxy_exchange_detail", {{"exchangeId", first}});
  ASSERT_TRUE(detail.contains("ok")) << detail.dump();
  // The detail's summary must equal the list's row field for field.
  EXPECT_EQ(detail["ok"]["summary"], all["ok"][2]);
  // Values arrive decoded: a+b becomes "a b" and %41 becomes "A". The two raw strings join into
  // one JSON text.
  EXPECT_EQ(detail["ok"]["query_params"],
            json::parse(R"([{"id":"","key":"q","value":"a b","description":"","enabled":true},)"
                        R"({"id":"","key":"x","value":"A","description":"","enabled":true}])"));
  // An empty body still carries every field, with null for the errors, rather than being null
  // itself.
  EXPECT_EQ(detail["ok"]["request_body"],
            json::parse(R"({"size":0,"stored":0,"kind":"empty","content_encoding":"","decode_error":null,"text":"",)"
                        R"("truncated":false,"is_binary":false,"json_error":null,"xml_error":null})"));
  EXPECT_EQ(detail["ok"]["timing"], json::parse(R"({"connect_ms":null,"tls_ms":null,"ttfb_ms":null,"total_ms":null})"));
  // The drafted tab keeps the query as it was sent, a+b and %41 included, while its name leaves
  // the query out.
  const json drafted = call("proxy_exchange_as_request", {{"exchangeId", first}});
  ASSERT_TRUE(drafted.contains("ok")) << drafted.dump();
  EXPECT_EQ(drafted["ok"]["tab"]["name"], "GET example.test/first");
  EXPECT_EQ(drafted["ok"]["tab"]["url"], "http://example.test/first?q=a+b&x=%41");
  EXPECT_EQ(drafted["ok"]["notes"], json::array());
  // A CONNECT tunnel cannot be drafted as a request; only the presence of an error is checked
  // here.
  EXPECT_TRUE(call("proxy_exchange_as_request", {{"exchangeId", third}}).contains("error"));
  const json tunnel = call("proxy_exchange_detail", {{"exchangeId", third}});
  ASSERT_TRUE(tunnel.contains("ok")) << tunnel.dump();
  EXPECT_EQ(tunnel["ok"]["query_params"], json::array());
  EXPECT_EQ(tunnel["ok"]["response_status_text"], "Connection established");

  // Deleting the same id twice gives true, then false. The clear accepts an argument it does not
  // know, and the empty list after it shows that the first and third exchanges went too.
  const ReplyCase delete_and_clear[] = {
      {"proxy_delete_exchange", {{"exchangeId", second}}, json({{"ok", true}})},
      {"proxy_delete_exchange", {{"exchangeId", second}}, json({{"ok", false}})},
      {"proxy_clear", {{"ignored", true}}, json({{"ok", nullptr}})},
      {"proxy_list_exchanges", {{"limit", 10}}, json({{"ok", json::array()}})},
  };
  expect_replies(delete_and_clear);
  // The numbering goes on after a clear.
  const std::string after = record_sample_exchange(proxy);
  const json listed = call("proxy_list_exchanges", {{"limit", 10}});
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_EQ(listed["ok"][0]["id"], after);
  // The three earlier exchanges, the tunnel among them, took 1 to 3.
  EXPECT_EQ(listed["ok"][0]["seq"], 4);
}

// Collects the messages its tests receive and rewrites the dump file after each test, so the last
// teardown leaves the full set.
class ProxyEventCommandsTest : public CommandRepliesTest {
 protected:
  //! The messages of a channel once there are `count` of them, kept for the schema check.
  std::vector<json> wait_for_messages(RecordingChannelTransport& transport, std::uint32_t channel, std::size_t count) {
    auto messages = channel_messages(transport, channel, count);
    // Messages are returned from the channel's start, so asking channel 4 for one and later for
    // three keeps its first message twice.
    for (const auto& m : messages) heard().push_back(m);
    return messages;
  }

  // GoogleTest builds a new fixture object for each test, so the list is static to outlive them.
  static std::vector<json>& heard() {
    static std::vector<json> all;
    return all;
  }

  void TearDown() override {
    // Runs before the early return below, so the base cleanup happens with or without a dump.
    CommandRepliesTest::TearDown();
    const char* path = std::getenv("CORVANITE_PROXY_EVENT_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::trunc);
    // dump() without an indent escapes line breaks inside strings, which keeps each message on one
    // line.
    for (const auto& message : heard()) file << message.dump() << "\n";
    ASSERT_TRUE(file.good()) << path;
  }
};

TEST_F(ProxyEventCommandsTest, ASubscriptionHearsExchangesStatusAndClearedButNotDeletes) {
  auto transport = std::make_shared<RecordingChannelTransport>();
  EXPECT_EQ(call_with_channels(transport, "proxy_subscribe", {{"onEvent", "__CHANNEL__:4"}}), json({{"ok", 1}}));
  EXPECT_TRUE(transport->of(4).empty());  // nothing at subscription

  const std::string id = record_sample_exchange(*engine.proxy);
  update_exchange(*engine.proxy, id, [](ProxyExchangeRecord& r) { r.summary.chaos = "latency +812 ms, HTTP 503"; });
  // The recording and the update arrive as one message with a single row in its latest form.
  // Waiting here also gets that message out before the second subscriber joins.
  const auto changed = wait_for_messages(*transport, 4, 1);
  EXPECT_EQ(changed[0]["type"], "exchanges");
  ASSERT_EQ(changed[0]["exchanges"].size(), 1u);
  EXPECT_EQ(changed[0]["exchanges"][0]["id"], id);
  EXPECT_EQ(changed[0]["exchanges"][0]["chaos"], "latency +812 ms, HTTP 503");

  // A second subscriber hears only what comes after it.
  EXPECT_EQ(call_with_channels(transport, "proxy_subscribe", {{"onEvent", "__CHANNEL__:5"}}), json({{"ok", 2}}));
  EXPECT_EQ(call_with_channels(transport, "proxy_delete_exchange", {{"exchangeId", id}}), json({{"ok", true}}));
  EXPECT_EQ(call_with_channels(transport, "proxy_delete_exchange", {{"exchangeId", id}}), json({{"ok", false}}));
  // Sent directly, as no proxy was started; hence running is false below.
  broadcast_proxy_event(*engine.proxy, ProxyStatusEvent{build_proxy_status(*engine.proxy)});
  EXPECT_EQ(call_with_channels(transport, "proxy_clear", json::object()), json({{"ok", nullptr}}));

  // The count runs from the channel's start: exchanges, status, cleared. A message from a delete
  // would push the status off index 1.
  const auto on_first = wait_for_messages(*transport, 4, 3);
  ASSERT_EQ(on_first.size(), 3u);  // the deletes sent nothing
  EXPECT_EQ(on_first[1]["type"], "status");
  EXPECT_EQ(on_first[1]["status"]["running"], false);
  EXPECT_EQ(on_first[2], json({{"type", "cleared"}}));
  const auto on_second = wait_for_messages(*transport, 5, 2);
  EXPECT_EQ(on_second[0]["type"], "status");
  EXPECT_EQ(on_second[1], json({{"type", "cleared"}}));
}

TEST_F(ProxyEventCommandsTest, AChannelThatIsGoneDropsItsSubscriber) {
  auto transport = std::make_shared<RecordingChannelTransport>();
  EXPECT_EQ(call_with_channels(transport, "proxy_subscribe", {{"onEvent", "__CHANNEL__:9"}}), json({{"ok", 1}}));
  EXPECT_EQ(engine.proxy->subscribers.ids(), (std::vector<std::uint64_t>{1}));
  transport.reset();  // the page that opened the channel went away
  // The clear sends an event to the subscriber whose channel is gone. The check follows without a
  // wait, so the subscriber must be dropped before this call returns.
  clear_exchanges(*engine.proxy);
  EXPECT_TRUE(engine.proxy->subscribers.ids().empty());
}

}  // namespace
}  // namespace corvanite::desktop
