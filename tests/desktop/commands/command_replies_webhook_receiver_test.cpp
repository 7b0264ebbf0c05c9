// The real commands through the dispatcher (command_replies_fixture.h): the webhook
// receiver's status, start, stop, start at launch and settings, and the health switch.

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/webhook/hit_feed.h"
#include "core/webhook/receiver.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::desktop {
namespace {

//! The port of an engine built with `webhook_port` 0: a free one at each start.
void use_free_webhook_port(CoreEngine& engine) {
  // The settings are shared with the receiver and guarded by this mutex, so even a test changes
  // the port under the lock. Call it before the start that should use the free port.
  std::lock_guard lock(engine.webhook->settings_mutex);
  engine.webhook->settings.port = 0;
}

// For tests that may end with the receiver still running, as the subscription test does after its
// last start.
class WebhookReceiverCommandsTest : public CommandRepliesTest {
 protected:
  // The base class has built the engine by now, and no test body has started the receiver yet.
  WebhookReceiverCommandsTest() { use_free_webhook_port(engine); }
  // A derived destructor runs before the base's members are destroyed, so the servers stop while
  // `engine` still exists, also when an assertion ended the test early.
  ~WebhookReceiverCommandsTest() override { stop_local_servers(engine, std::chrono::seconds(5)); }
};

// A CommandRepliesTest, so that its replies are among those checked against the schema.
TEST_F(CommandRepliesTest, WebhookReceiverFamily) {
  // This test uses the base fixture, so it sets the port itself and must also leave the receiver
  // stopped by its own calls.
  use_free_webhook_port(engine);
  // The extra `port` argument has no effect: the reply shows the configured 0, which also appears
  // in the base URL while nothing is bound.
  const json idle = call("webhook_status", {{"port", 1}});
  ASSERT_TRUE(idle.contains("ok")) << idle.dump();
  EXPECT_EQ(idle["ok"], json::parse(R"({"running":false,"port":0,"listen_all":false,"autostart":true,)"
                                    R"("base_url":"http://127.0.0.1:0","error":null,"requests_handled":0})"));
  const json started = call("webhook_start", json::object());
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  EXPECT_EQ(started["ok"]["running"], true);
  // Once running, the status gives the port really bound instead of the configured 0.
  EXPECT_NE(started["ok"]["port"], 0);
  // Starting again changes nothing. The whole replies are compared, so a second bind, which could
  // land on another free port, would show up here.
  EXPECT_EQ(call("webhook_start", json::object()), started);
  EXPECT_EQ(call("webhook_autostart", json::object()), started);
  EXPECT_EQ(call("webhook_status", json::object()), started);

  const json stopped = call("webhook_stop", json::object());
  ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
  EXPECT_EQ(stopped["ok"]["running"], false);
  // A stop by command also turns autostart off, so the autostart call below leaves the receiver
  // stopped. Before the stop, the same call returned the running status.
  EXPECT_EQ(stopped["ok"]["autostart"], false);
  EXPECT_EQ(call("webhook_autostart", json::object()), stopped);

  // The toggle starts the receiver although autostart is now off, and the second call stops it
  // again.
  const json on = call("toggle_local_server", {{"serverKind", "webhook"}});
  ASSERT_TRUE(on.contains("ok")) << on.dump();
  EXPECT_EQ(on["ok"]["webhook_server"]["name"], "Webhook Receiver");
  EXPECT_EQ(on["ok"]["webhook_server"]["running"], true);
  const json off = call("toggle_local_server", {{"serverKind", "webhook"}});
  ASSERT_TRUE(off.contains("ok")) << off.dump();
  EXPECT_EQ(off["ok"]["webhook_server"]["running"], false);

  // The reader wants an integer that fits a port: 70000, -1 and even the whole-valued 45125.0 are
  // refused. Port 0 fits the type, so it reaches the command, which rejects it as InvalidConfig.
  // Unsubscribing the unknown id 77 still answers ok, but -1 cannot be an id.
  const std::vector<ReplyCase> settings{
      {"webhook_update_settings", {{"port", 70000}, {"listenAll", false}}, "refused"},
      {"webhook_update_settings", {{"port", -1}, {"listenAll", false}}, "refused"},
      {"webhook_update_settings", {{"port", 45125.0}, {"listenAll", false}}, "refused"},
      {"webhook_update_settings", {{"port", 45125}}, "refused"},
      {"webhook_update_settings", {{"port", 45125}, {"listenAll", "false"}}, "refused"},
      {"webhook_update_settings",
       {{"port", 0}, {"listenAll", false}},
       {{"error", {{"kind", "InvalidConfig"}, {"message", "Choose a port between 1 and 65535"}}}}},
      {"webhook_subscribe", {{"onEvent", "__CHANNEL__:1"}}, json({{"ok", 1}})},
      {"webhook_subscribe", {{"onEvent", "__CHANNEL__:2"}}, json({{"ok", 2}})},
      {"webhook_unsubscribe", {{"subscriptionId", 1}}, {{"ok", nullptr}}},
      {"webhook_unsubscribe", {{"subscriptionId", 77}}, {{"ok", nullptr}}},
      {"webhook_unsubscribe", {{"subscriptionId", -1}}, "refused"},
      {"webhook_subscribe", {{"onEvent", 3}}, "refused"},
  };
  expect_replies(settings);
  // Checks the effect of the rows above: id 1 was removed, and neither the unknown id nor the
  // refused calls touched id 2.
  EXPECT_EQ(engine.webhook->subscribers.ids(), std::vector<std::uint64_t>{2});
  // Changing the port of a stopped receiver only stores it; `running` stays false.
  const json moved = call("webhook_update_settings", {{"port", 45999}, {"listenAll", false}});
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();
  EXPECT_EQ(moved["ok"]["port"], 45999);
  EXPECT_EQ(moved["ok"]["running"], false);

}

class WebhookEventCommandsTest : public WebhookReceiverCommandsTest {
 protected:
  std::vector<json> wait_for_messages(RecordingChannelTransport& transport, std::uint32_t channel, std::size_t count) {
    auto messages = channel_messages(transport, channel, count);
    // Setting this variable to a file path saves the messages, one JSON text per line. Unset and
    // empty both mean no file, and each call overwrites the last one's output.
    if (const char* path = std::getenv("CORVANITE_WEBHOOK_EVENT_DUMP"); path != nullptr && *path != '\0') {
      std::ofstream file(path, std::ios::trunc);
      for (const auto& message : messages) file << message.dump() << "\n";
    }
    return messages;
  }
};

TEST_F(WebhookEventCommandsTest, ASubscriptionHearsStatusAndHitsUntilItEnds) {
  // The test keeps its own shared pointer so that it can release the transport later and act as a
  // page that went away.
  auto transport = std::make_shared<RecordingChannelTransport>();
  // Subscribing comes before the start, so the status change caused by the start is the first
  // message on channel 4.
  const json first = call_with_channels(transport, "webhook_subscribe", {{"onEvent", "__CHANNEL__:4"}});
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  const json started = call("webhook_start", json::object());
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  // The hit goes straight into the queue, with no HTTP request involved. Its source stays unset,
  // so the check further down accepts a missing key or null.
  CapturedHit hit;
  hit.hit.summary.id = "wh-0123456789abcdef0123456789abcdef";
  hit.hit.summary.inbox_id = "default";
  hit.hit.summary.received_at = "2026-12-28T02:00:00.000Z";
  hit.hit.summary.method = "POST";
  hit.hit.summary.path = "/";
  hit.hit.summary.event = "invoice.paid";
  hit.hit.http_version = "HTTP/1.1";
  ASSERT_TRUE(queue_captured_hit(*engine.webhook, std::move(hit)));
  const auto heard = wait_for_messages(*transport, 4, 2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0]["type"], "status");
  // The event carries the same status object as the command's reply.
  EXPECT_EQ(heard[0]["status"], started["ok"]);
  EXPECT_EQ(heard[1]["type"], "hits");
  ASSERT_EQ(heard[1]["hits"].size(), 1u);
  EXPECT_EQ(heard[1]["hits"][0]["event"], "invoice.paid");
  EXPECT_TRUE(!heard[1]["hits"][0].contains("source") || heard[1]["hits"][0]["source"].is_null());

  EXPECT_EQ(call("webhook_unsubscribe", {{"subscriptionId", first["ok"]}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(engine.webhook->subscribers.ids().empty());
  // The subscription has ended, so this stop must not add a third message to channel 4.
  const json stopped = call("webhook_stop", json::object());
  ASSERT_TRUE(stopped.contains("ok"));
  EXPECT_EQ(transport->of(4).size(), 2u);

  // A channel whose page went away drops its subscriber at the next event.
  EXPECT_NE(call_with_channels(transport, "webhook_subscribe", {{"onEvent", "__CHANNEL__:5"}}), first);
  EXPECT_EQ(engine.webhook->subscribers.ids().size(), 1u);
  // Releasing the transport does not remove the subscriber by itself; the start below sends a
  // status, and that failed delivery drops it.
  transport.reset();
  ASSERT_TRUE(call("webhook_start", json::object()).contains("ok"));
  EXPECT_TRUE(engine.webhook->subscribers.ids().empty());
}

}  // namespace
}  // namespace corvanite::desktop
