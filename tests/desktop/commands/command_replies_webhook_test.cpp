// The real commands through the dispatcher (command_replies_fixture.h): webhook inboxes
// and the hits they captured.

#include <string>

#include <gtest/gtest.h>

#include "core/webhook/hit_store.h"
#include "core/webhook/receiver.h"
#include "tests/core/webhook/raw_request_peer.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Checks the webhook inbox and hit commands through their JSON replies, with webhook_error
// building the expected failures. The inbox test creates inboxes, tries arguments at and beyond
// their limits, then updates and deletes one. The hit test writes three hits directly to the store
// and then lists, opens, drafts, replays and deletes them. Both tests are sequences: later steps
// count on the inboxes and hits that earlier ones left, so steps cannot be reordered freely.
json webhook_error(const std::string& kind, const std::string& message) {
  return {{"error", {{"kind", kind}, {"message", message}}}};
}

// Compared after parsing, so key order and spacing do not matter. The body is a JSON string that
// itself holds JSON text, hence the escaped quotes.
const std::string kDefaultTemplateJson =
    R"({"status":200,"headers":[{"id":"h-content-type","key":"Content-Type","value":"application/json",)"
    R"("description":"","enabled":true}],"body":"{\"received\": true}","delay_ms":0,"cors":true})";

TEST_F(CommandRepliesTest, WebhookInboxCommands) {
  // The first call loads the receiver, which writes the default inbox.
  const json first = call("webhook_list_inboxes", {{"ignored", 1}});
  // The unknown argument `ignored` does not get the call refused.
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  ASSERT_EQ(first["ok"].size(), 1u);
  const json& inbox = first["ok"][0];
  EXPECT_EQ(inbox["id"], "default");
  EXPECT_EQ(inbox["name"], "Default Inbox");
  EXPECT_EQ(inbox["response"], json::parse(kDefaultTemplateJson));
  EXPECT_EQ(inbox["hit_count"], 0);
  EXPECT_TRUE(inbox["last_hit_at"].is_null());
  // The URL is built from the configured port; no command in this test starts the receiver.
  EXPECT_EQ(inbox["url"], "http://127.0.0.1:45125/wh/default");

  // An empty slug is derived from the name, so "Stripe Dev" becomes stripe-dev. Leaving out the
  // response gives the default template.
  const json created = call("webhook_create_inbox", {{"name", "Stripe Dev"}, {"slug", ""}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  EXPECT_EQ(created["ok"]["id"], "stripe-dev");
  EXPECT_EQ(created["ok"]["url"], "http://127.0.0.1:45125/wh/stripe-dev");
  EXPECT_EQ(created["ok"]["response"], json::parse(kDefaultTemplateJson));
  // A null response counts as absent here. The derived slug is taken by now and gets the suffix
  // -2, whereas an explicitly given slug that is taken fails, as a row below shows.
  const json with_null = call("webhook_create_inbox", {{"name", "Stripe Dev"}, {"slug", ""}, {"response", nullptr}});
  EXPECT_EQ(with_null["ok"]["id"], "stripe-dev-2") << with_null.dump();
  // A given response is not merged with the default template. Fields it leaves out get plain
  // defaults: no headers, no delay, cors on.
  const json templated = call("webhook_create_inbox", {{"name", "Teapot"}, {"slug", "tea"},
                                                       {"response", {{"status", 418}, {"body", "short"}}}});
  EXPECT_EQ(templated["ok"]["response"],
            json::parse(R"({"status":418,"headers":[],"body":"short","delay_ms":0,"cors":true})"))
      << templated.dump();

  // Starts with the closing quote of the slug, so the row only puts the opening quote and the slug
  // in front.
  const std::string bad_path = "' is not a valid URL path: use lowercase letters, digits and dashes (e.g. stripe-dev)";
  // Several values sit just past a limit: 4294967296 is one more than an unsigned 32-bit number
  // holds, 49 characters is one over 48, and 60001 ms is one over 60000. A response needs a
  // status, and null is refused on update though create accepts it. For an unknown inbox, deleting
  // gives false and listing gives an empty list, but updating gives NotFound.
  const ReplyCase cases[] = {
      // Arguments the readers refuse: the body never runs.
      {"webhook_create_inbox", {{"name", "No slug"}}, "refused"},
      {"webhook_create_inbox", {{"name", "Bad"}, {"slug", ""}, {"response", {{"headers", json::array()}}}}, "refused"},
      {"webhook_create_inbox", {{"name", 5}, {"slug", ""}}, "refused"},
      {"webhook_update_inbox", {{"inboxId", "tea"}, {"name", ""}}, "refused"},
      {"webhook_update_inbox", {{"inboxId", "tea"}, {"name", ""}, {"response", nullptr}}, "refused"},
      {"webhook_list_hits", {{"inboxId", "tea"}, {"limit", -1}}, "refused"},
      {"webhook_list_hits", {{"inboxId", "tea"}, {"limit", 4294967296}}, "refused"},
      {"webhook_list_hits", {{"inboxId", "tea"}, {"limit", 1.5}}, "refused"},
      {"webhook_list_hits", {{"inboxId", "tea"}}, "refused"},
      {"webhook_delete_hit", {{"hitId", 7}}, "refused"},
      {"webhook_clear_hits", json::object(), "refused"},
      // Values the readers let through and the bodies judge.
      {"webhook_create_inbox", {{"name", "Bad"}, {"slug", "Stripe"}},
       webhook_error("InvalidConfig", "'Stripe" + bad_path)},
      {"webhook_create_inbox", {{"name", "Bad"}, {"slug", std::string(49, 'a')}},
       webhook_error("InvalidConfig", "The URL path must be 1 to 48 characters")},
      {"webhook_create_inbox", {{"name", "Again"}, {"slug", "stripe-dev"}},
       webhook_error("InvalidConfig", "/wh/stripe-dev is already used by the inbox 'Stripe Dev'")},
      {"webhook_create_inbox", {{"name", "Slow"}, {"slug", "slow"}, {"response", {{"status", 200}, {"delay_ms", 60001}}}},
       webhook_error("InvalidConfig", "The delay can be at most 60000 ms")},
      {"webhook_update_inbox", {{"inboxId", "x"}, {"name", ""}, {"response", {{"status", 200}}}},
       webhook_error("NotFound", "Webhook inbox 'x' does not exist")},
      {"webhook_delete_inbox", {{"inboxId", "never-was"}}, json::parse(R"({"ok":false})")},
      {"webhook_list_hits", {{"inboxId", "never-was"}, {"limit", 0}}, json::parse(R"({"ok":[]})")},
      {"webhook_delete_hit", {{"hitId", "wh-unknown"}}, json::parse(R"({"ok":false})")},
      {"webhook_clear_hits", {{"inboxId", "tea"}}, json::parse(R"({"ok":0})")},
  };
  expect_replies(cases);

  // An empty name keeps the old one, but the response is replaced as a whole: the earlier body
  // "short" is gone because the new response has none.
  const json updated = call("webhook_update_inbox", {{"inboxId", "tea"}, {"name", ""}, {"response", {{"status", 201}}}});
  ASSERT_TRUE(updated.contains("ok")) << updated.dump();
  EXPECT_EQ(updated["ok"]["name"], "Teapot");
  EXPECT_EQ(updated["ok"]["response"],
            json::parse(R"({"status":201,"headers":[],"body":"","delay_ms":0,"cors":true})"));
  EXPECT_EQ(call("webhook_delete_inbox", {{"inboxId", "tea"}}), json::parse(R"({"ok":true})"));
  // An update does not bring a deleted inbox back.
  EXPECT_EQ(call("webhook_update_inbox", {{"inboxId", "tea"}, {"name", ""}, {"response", {{"status", 201}}}}),
            webhook_error("NotFound", "Webhook inbox 'tea' does not exist"));
}

TEST_F(CommandRepliesTest, WebhookHitCommands) {
  // The slug becomes the inbox id, which the hits below must carry in `inbox_id`.
  ASSERT_TRUE(call("webhook_create_inbox", {{"name", "Hooks"}, {"slug", "hooks"}}).contains("ok"));
  std::vector<CapturedHit> batch;
  // Gives wh-0, wh-1 and wh-2 receive times one second apart, so wh-2 is the newest whatever the
  // time of the test run.
  for (int n = 0; n < 3; ++n) {
    CapturedHit captured;
    WebhookHitSummary& s = captured.hit.summary;
    s.id = "wh-" + std::to_string(n);
    s.inbox_id = "hooks";
    s.received_at = "2026-12-28T02:00:0" + std::to_string(n) + ".000Z";
    s.method = "POST";
    s.path = "/";
    s.client_ip = "127.0.0.1";
    s.body_size = 2;
    s.body_kind = WebhookBodyKind::Json;
    s.response_status = 200;
    // Only the newest hit has an event. Both branches are spelled as optionals because the
    // conditional operator needs a common type.
    s.event = n == 2 ? std::optional<std::string>("invoice.paid") : std::nullopt;
    captured.hit.http_version = "HTTP/1.1";
    captured.body = std::make_shared<const std::string>("{}");
    batch.push_back(std::move(captured));
  }
  // Uses the engine's own hit writer, so the commands below find these hits without the receiver
  // running. The batch is moved and must not be used afterwards.
  ASSERT_TRUE(store_webhook_hits(engine.webhook->hit_writer, std::move(batch)).has_value());

  // A limit of 0 still returns one hit, the newest. Fields the loop did not set appear as empty
  // strings, 0 or null instead of being left out.
  const json newest = call("webhook_list_hits", {{"inboxId", "hooks"}, {"limit", 0}});
  EXPECT_EQ(newest, json::parse(R"({"ok":[{"id":"wh-2","inbox_id":"hooks","received_at":"2026-12-28T02:00:02.000Z",)"
                                R"("method":"POST","path":"/","query":"","client_ip":"127.0.0.1","content_type":"",)"
                                R"("body_size":2,"body_kind":"json","response_status":200,"header_count":0,)"
                                R"("event":"invoice.paid","source":null}]})"));
  // A limit above the number of stored hits returns all of them, newest first, so index 2 is wh-0
  // and index 1 is wh-1.
  const json all = call("webhook_list_hits", {{"inboxId", "hooks"}, {"limit", 5000}});
  ASSERT_EQ(all["ok"].size(), 3u) << all.dump();
  EXPECT_EQ(all["ok"][2]["id"], "wh-0");
  const json listed = call("webhook_list_inboxes", json::object());
  // The default inbox comes first, so `hooks` is at index 1. Its last hit time is the newest
  // `received_at`, not the time of storing.
  EXPECT_EQ(listed["ok"][1]["hit_count"], 3) << listed.dump();
  EXPECT_EQ(listed["ok"][1]["last_hit_at"], "2026-12-28T02:00:02.000Z");

  // A hit opened in the inspector and as a request tab.
  const json opened = call("webhook_hit_detail", {{"hitId", "wh-1"}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  // The detail repeats the summary exactly as the list gave it.
  EXPECT_EQ(opened["ok"]["summary"], all["ok"][1]);
  EXPECT_EQ(opened["ok"]["body_text"], "{}");
  EXPECT_EQ(opened["ok"]["json_top_level"], 0);
  EXPECT_EQ(opened["ok"]["parts_error"], nullptr);
  // The head is rebuilt from method, path and HTTP version; with no headers, only the request line
  // is left.
  EXPECT_EQ(opened["ok"]["raw_head"], "POST / HTTP/1.1\n");
  const json drafted = call("webhook_hit_as_request", {{"hitId", "wh-1"}});
  ASSERT_TRUE(drafted.contains("ok")) << drafted.dump();
  // The tab name uses the inbox id `hooks`, not its name "Hooks".
  EXPECT_EQ(drafted["ok"]["tab"]["name"], "Webhook POST hooks");
  EXPECT_EQ(drafted["ok"]["tab"]["body_mode"], "raw");
  EXPECT_EQ(drafted["ok"]["notes"], json::array());
  // The replay rows fail before anything is sent: the hit must exist, the scheme must be http or
  // https, and `appendPath` must be present as a real boolean. Unlike the optional response on
  // create, a null hit id is refused.
  const ReplyCase opening[] = {
      {"webhook_hit_detail", {{"hitId", "wh-none"}}, webhook_error("NotFound", "Webhook hit 'wh-none' no longer exists")},
      {"webhook_hit_detail", {{"hitId", 5}}, "refused"},
      {"webhook_hit_detail", json::object(), "refused"},
      {"webhook_hit_as_request", {{"hitId", "wh-none"}},
       webhook_error("NotFound", "Webhook hit 'wh-none' no longer exists")},
      {"webhook_hit_as_request", {{"hitId", nullptr}}, "refused"},
      {"webhook_replay", {{"hitId", "wh-none"}, {"targetUrl", "http://127.0.0.1:1/"}, {"appendPath", false}},
       webhook_error("NotFound", "Webhook hit 'wh-none' no longer exists")},
      {"webhook_replay", {{"hitId", "wh-1"}, {"targetUrl", "ftp://x/"}, {"appendPath", false}},
       webhook_error("InvalidConfig", "Replay targets must be http:// or https:// URLs")},
      {"webhook_replay", {{"hitId", "wh-1"}, {"targetUrl", "http://x/"}}, "refused"},
      {"webhook_replay", {{"hitId", "wh-1"}, {"targetUrl", "http://x/"}, {"appendPath", "yes"}}, "refused"},
  };
  expect_replies(opening);
  testing::RawRequestPeer recorder;
  const json replayed = call("webhook_replay", {{"hitId", "wh-1"},
                                                {"targetUrl", "127.0.0.1:" + std::to_string(recorder.port())},
                                                {"appendPath", true}});
  ASSERT_TRUE(replayed.contains("ok")) << replayed.dump();
  EXPECT_EQ(replayed["ok"]["status_code"], 200);
  EXPECT_EQ(replayed["ok"]["response_preview"], "ok");
  // The stored body reaches the target unchanged.
  EXPECT_EQ(recorder.request_number(1).body, "{}");

  // The rows depend on their order. The first deletes wh-1, so the same call then gives false;
  // clearing removes the remaining 3 - 1 = 2 hits and reports that count, and the list is then
  // empty.
  const ReplyCase cases[] = {
      {"webhook_delete_hit", {{"hitId", "wh-1"}}, json::parse(R"({"ok":true})")},
      {"webhook_delete_hit", {{"hitId", "wh-1"}}, json::parse(R"({"ok":false})")},
      {"webhook_clear_hits", {{"inboxId", "hooks"}}, json::parse(R"({"ok":2})")},
      {"webhook_list_hits", {{"inboxId", "hooks"}, {"limit", 10}}, json::parse(R"({"ok":[]})")},
  };
  expect_replies(cases);
}

}  // namespace
}  // namespace corvanite::desktop
