// The real commands through the dispatcher (command_replies_fixture.h): the Mock & Chaos
// feed's subscription, the chaos policy with its presets, and the live log.

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/engine.h"
#include "core/mock/server/registry.h"
#include "core/servers/local_server.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/answering_slot.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

const json kDefaultPolicy = json::parse(
    R"({"enabled":false,"targets":{"mock":true,"proxy":false,"outbound":false},"url_filter":"",)"
    R"("latency":{"probability":0,"min_ms":500,"max_ms":1500,"distribution":"uniform"},)"
    R"("error":{"probability":0,"statuses":[503]},"drop":{"probability":0,"mode":"reset","hang_ms":30000},)"
    R"("corrupt":{"probability":0,"mode":"truncate"},"preset":null})");

//! The default policy with one change.
json policy_with(void (*change)(json&)) {
  // Changes a copy, since kDefaultPolicy is also an expected reply in its own right.
  json policy = kDefaultPolicy;
  change(policy);
  return policy;
}

json refused_policy(std::string_view why) {
  return {{"refused", "invalid args `policy` for command `chaos_set_policy`: " + std::string(why)}};
}

// Each case sends the default policy with its own change, so nothing carries over from one case to
// the next. A value that does not fit its type is refused, and one that fits but passes the
// policy's limits is brought into range and returned in the reply.
TEST_F(CommandRepliesTest, ChaosPolicyFamily) {
  // A fresh database: the default policy.
  EXPECT_EQ(call("chaos_get_policy", json::object()), json({{"ok", kDefaultPolicy}}));

  struct SetCase {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(json&);
    json expected;  //!< the reply
  };
  // A probability of 256 is too large for a u8 and is refused, while 250 fits and becomes 100. Of
  // the statuses 200, 503, 503, 429, 503 the 200 goes and the two neighbouring 503s become one,
  // but the 503 after 429 stays, as only adjacent repeats are merged. An empty status list falls
  // back to 503, and hang_ms is held between 100 and 300000.
  const SetCase cases[] = {
      {"no url_filter", [](json& p) { p.erase("url_filter"); }, refused_policy("missing field `url_filter`")},
      {"probability 256", [](json& p) { p["latency"]["probability"] = 256; },
       refused_policy("invalid value: integer `256`, expected u8")},
      {"probability -1", [](json& p) { p["drop"]["probability"] = -1; },
       refused_policy("invalid value: integer `-1`, expected u8")},
      {"probability 12.5", [](json& p) { p["error"]["probability"] = 12.5; },
       refused_policy("invalid type: floating point `12.5`, expected u8")},
      {"an unknown distribution", [](json& p) { p["latency"]["distribution"] = "gauss"; },
       refused_policy("unknown variant `gauss`, expected one of `fixed`, `uniform`, `normal`")},
      {"probability 250 becomes 100", [](json& p) { p["corrupt"]["probability"] = 250; },
       json({{"ok", policy_with([](json& p) { p["corrupt"]["probability"] = 100; })}})},
      {"5000 and 100 swap",
       [](json& p) {
         p["latency"]["min_ms"] = 5000;
         p["latency"]["max_ms"] = 100;
       },
       json({{"ok", policy_with([](json& p) {
                p["latency"]["min_ms"] = 100;
                p["latency"]["max_ms"] = 5000;
              })}})},
      {"200000 and 300 give 300 and 120000",
       [](json& p) {
         // Both rules apply at once: 300 is the smaller and becomes the minimum, and 200000
         // becomes the maximum, cut to 120000.
         p["latency"]["min_ms"] = 200000;
         p["latency"]["max_ms"] = 300;
       },
       json({{"ok", policy_with([](json& p) {
                p["latency"]["min_ms"] = 300;
                p["latency"]["max_ms"] = 120000;
              })}})},
      {"statuses", [](json& p) { p["error"]["statuses"] = {200, 503, 503, 429, 503}; },
       json({{"ok", policy_with([](json& p) { p["error"]["statuses"] = {503, 429, 503}; })}})},
      {"no statuses", [](json& p) { p["error"]["statuses"] = json::array(); }, json({{"ok", kDefaultPolicy}})},
      {"hang 0 gives 100", [](json& p) { p["drop"]["hang_ms"] = 0; },
       json({{"ok", policy_with([](json& p) { p["drop"]["hang_ms"] = 100; })}})},
      {"hang 400000 gives 300000", [](json& p) { p["drop"]["hang_ms"] = 400000; },
       json({{"ok", policy_with([](json& p) { p["drop"]["hang_ms"] = 300000; })}})},
      {"no preset comes back null", [](json& p) { p.erase("preset"); }, json({{"ok", kDefaultPolicy}})},
      {"a preset that names none stays", [](json& p) { p["preset"] = "my-own"; },
       json({{"ok", policy_with([](json& p) { p["preset"] = "my-own"; })}})},
      {"unknown keys are ignored",
       [](json& p) {
         // This is the last policy accepted in the loop. `enabled` makes it differ from the
         // default, so the checks after the loop cannot pass on a policy that was never applied.
         p["enabled"] = true;
         p["later"] = 1;
       },
       json({{"ok", policy_with([](json& p) { p["enabled"] = true; })}})},
  };
  json last_applied;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json policy = kDefaultPolicy;
    c.change(policy);
    const json reply = call("chaos_set_policy", {{"policy", policy}});
    EXPECT_EQ(reply, c.expected);
    // Takes the reply and not the policy sent, because the two differ wherever a value was clamped
    // or a key dropped.
    if (reply.contains("ok")) last_applied = reply["ok"];
  }
  // What the last set returned is active and stored as its compact text.
  EXPECT_EQ(call("chaos_get_policy", json::object()), json({{"ok", last_applied}}));
  const std::string db = engine.storage.db_path.string();
  // Reads the row with the sqlite3 program, outside the application's own storage code. The test
  // therefore needs sqlite3 and jq on the machine.
  const std::string stored = testing::shell_output(
      "sqlite3 " + testing::shell_quote(db) + " \"SELECT value_json FROM app_settings WHERE key = 'chaos.policy'\"");
  // jq -c writes compact JSON and keeps the key order, so it is a second opinion on the compact
  // form besides dump().
  const std::string reply_compact = testing::shell_output("printf '%s' " + testing::shell_quote(last_applied.dump()) +
                                                          " | jq -c .");
  EXPECT_EQ(stored, reply_compact);
  // The newline is the one sqlite3 prints after the row; shell_output leaves it in place.
  EXPECT_EQ(stored, last_applied.dump() + "\n");

  // The presets: six, each set as it stands and then active with its id.
  const json presets = call("chaos_presets", json::object());
  ASSERT_TRUE(presets.contains("ok")) << presets.dump();
  ASSERT_EQ(presets["ok"].size(), 6u);
  EXPECT_EQ(call("chaos_presets", {{"ignored", true}}), presets);
  for (const auto& preset : presets["ok"]) {
    SCOPED_TRACE(preset["id"].get<std::string>());
    std::vector<std::string> keys;
    for (auto it = preset.begin(); it != preset.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "policy"}));
    // A preset's policy must come back unchanged, so its values have to lie within the limits that
    // clamp the cases above. A preset with, say, a probability over 100 would fail here.
    EXPECT_EQ(call("chaos_set_policy", {{"policy", preset["policy"]}}), json({{"ok", preset["policy"]}}));
    EXPECT_EQ(call("chaos_get_policy", json::object())["ok"]["preset"], preset["id"]);
  }
  EXPECT_EQ(call("chaos_set_policy", json::object()),
            json({{"refused", "invalid args `policy` for command `chaos_set_policy`: command chaos_set_policy missing "
                              "required key policy"}}));
}

// Writes policy rows past the set command, which would have clamped or refused them, and loads
// each with a new engine. A row that reads is clamped as a set policy is; one that does not read
// is dropped whole in favour of the default.
TEST_F(CommandRepliesTest, ChaosStoredPolicyLoadsClampedOrLeavesTheDefault) {
  struct Case {
    std::string_view name;
    std::string stored;
    json loaded;
  };
  // 180 still fits a u8, so this row reads and only the probability changes, to 100. `enabled`
  // shows that the rest of the row was kept, which a fall back to the default would lose.
  const json high = policy_with([](json& p) {
    p["enabled"] = true;
    p["latency"]["probability"] = 180;
  });
  const Case cases[] = {
      {"180 loads as 100", high.dump(), policy_with([](json& p) {
         p["enabled"] = true;
         p["latency"]["probability"] = 100;
       })},
      {"a broken row leaves the default", R"({"enabled":true,)", kDefaultPolicy},
      {"300 does not read", policy_with([](json& p) { p["error"]["probability"] = 300; }).dump(), kDefaultPolicy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The upsert lets each case replace the row of the one before. The JSON stands between single
    // quotes in the statement, so a case must not contain one.
    exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('chaos.policy', '" + c.stored +
             "', '2026-01-01T00:00:00+00:00') ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
    // As the next start of the application would load it.
    engine.chaos = new_chaos_engine(clone_storage(engine.storage), engine.runtime);
    EXPECT_EQ(call("chaos_get_policy", json::object()), json({{"ok", c.loaded}}));
  }
}

TEST_F(CommandRepliesTest, ChaosLogFamily) {
  // The log is empty here, so limits 0 and 5000 show only that they are accepted. 4294967296 is 2
  // to the power of 32, one more than a u32 holds.
  const ReplyCase empty[] = {
      {"chaos_log", {{"limit", 0}}, json({{"ok", json::array()}})},
      {"chaos_log", {{"limit", 5000}}, json({{"ok", json::array()}})},
      {"chaos_log", {{"limit", -1}},
       json({{"refused", "invalid args `limit` for command `chaos_log`: invalid value: integer `-1`, expected u32"}})},
      {"chaos_log", {{"limit", 2.5}},
       json({{"refused",
              "invalid args `limit` for command `chaos_log`: invalid type: floating point `2.5`, expected u32"}})},
      {"chaos_log", {{"limit", 4294967296}},
       json({{"refused",
              "invalid args `limit` for command `chaos_log`: invalid value: integer `4294967296`, expected u32"}})},
      {"chaos_log_detail", {{"entryId", "mk-gone"}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Log entry 'mk-gone' is no longer in the live log"}}}})},
      {"chaos_log_detail", {{"entryId", 7}},
       json({{"refused",
              "invalid args `entryId` for command `chaos_log_detail`: invalid type: integer `7`, expected a string"}})},
      {"chaos_stats", json::object(),
       json({{"ok", {{"injected", 0}, {"latency", 0}, {"errors", 0}, {"drops", 0}, {"corruptions", 0}}}})},
  };
  expect_replies(empty);

  // Rows from the send road.
  const OutboundChaosRequest request{{ChaosLatencyAction{812}}, "GET", "http://127.0.0.1:8080/a/b?x=1#top", {},
                                     "", std::chrono::steady_clock::now()};
  // Four rows get seq 1 to 4, one more than the limit asked for next.
  for (int i = 0; i < 4; ++i) {
    log_outbound_chaos(*engine.chaos, request, 200, ChaosOutcome::Responded, {}, "{\"ok\":true}");
  }
  const json rows = call("chaos_log", {{"limit", 3}});
  ASSERT_TRUE(rows.contains("ok")) << rows.dump();
  ASSERT_EQ(rows["ok"].size(), 3u);
  // Newest first: of the rows 1 to 4 a limit of 3 gives 4, 3 and 2, and the oldest is left out.
  EXPECT_EQ(rows["ok"][0]["seq"], 4);
  EXPECT_EQ(rows["ok"][2]["seq"], 2);
  // The path keeps its query but loses the host and the `#top` fragment.
  EXPECT_EQ(rows["ok"][0]["path"], "/a/b?x=1");
  EXPECT_EQ(rows["ok"][0]["note"], "Chaos: latency +812 ms");
  // A limit of 0 is raised to 1, which could not be seen while the log was empty.
  EXPECT_EQ(call("chaos_log", {{"limit", 0}})["ok"].size(), 1u);
  const json detail = call("chaos_log_detail", {{"entryId", rows["ok"][1]["id"]}});
  ASSERT_TRUE(detail.contains("ok")) << detail.dump();
  EXPECT_EQ(detail["ok"]["entry"], rows["ok"][1]);
  EXPECT_EQ(detail["ok"]["response_body"], "{\"ok\":true}");
  // Each of the four rows carries one latency action, so both counters read 4. The injected count
  // falls back to 0 when the log is cleared below.
  EXPECT_EQ(call("chaos_stats", json::object()),
            json({{"ok", {{"injected", 4}, {"latency", 4}, {"errors", 0}, {"drops", 0}, {"corruptions", 0}}}}));
  EXPECT_EQ(call("chaos_clear_log", {{"ignored", 1}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("chaos_log", {{"limit", 10}}), json({{"ok", json::array()}}));
  EXPECT_EQ(call("chaos_stats", json::object())["ok"]["injected"], 0);
}

//! A page's side of its channels: the frames it was sent, until it goes away.
struct RecordingChannels : ChannelTransport {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<json> frames;
  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    // The frames are shared between the delivering side and the waiting test, so both go through
    // this mutex.
    std::lock_guard lock(mutex);
    json frame = json::parse(frame_json);
    // The channel id comes beside the frame and not in it, so it is added here for the test to
    // check.
    frame["channel"] = channel_id;
    frames.push_back(std::move(frame));
    changed.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so a frame that came early is not missed, and more
    // than n frames will do as well. False means that 10 seconds passed without them.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return frames.size() >= n; });
  }
};

TEST_F(CommandRepliesTest, MockSubscribeDeliversTheFeedOnItsChannelUntilThePageIsGone) {
  auto page = std::make_shared<RecordingChannels>();
  std::promise<CommandReply> promise;
  auto future = promise.get_future();
  // The call is put together by hand so that it carries the test's own page as its channel
  // transport.
  CommandCall c;
  c.name = "mock_subscribe";
  c.args = arguments_from_json({{"onEvent", "__CHANNEL__:41"}});
  c.channels = page;
  // The handler holds the promise by reference, so the promise must live until the reply has come.
  c.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
  // Moving the call gives up its share of the page. A copy left in the test would keep the page
  // alive and the check for its end would time out.
  dispatch_call(app_command_table(), CommandEnv{&engine, &app_, engine.runtime.get()}, std::move(c));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto reply = future.get();
  ASSERT_TRUE(std::holds_alternative<JsonReply>(reply));
  EXPECT_EQ(std::get<JsonReply>(reply).value, 1);

  const OutboundChaosRequest request{{ChaosHangAction{100}}, "GET", "http://127.0.0.1:8080/h", {}, "",
                                     std::chrono::steady_clock::now()};
  // Three rows logged straight after one another must arrive together in one frame, with their
  // entries in the order logged.
  for (int i = 0; i < 3; ++i) log_outbound_chaos(*engine.chaos, request, std::nullopt, ChaosOutcome::Hung, {}, "");
  ASSERT_TRUE(page->wait_for(1));
  {
    // Held only for this block: deliver_channel_frame needs the same mutex, so keeping it past
    // here would stop the `cleared` frame from being recorded.
    std::lock_guard lock(page->mutex);
    const json& frame = page->frames.front();
    EXPECT_EQ(frame["channel"], 41);
    EXPECT_EQ(frame["index"], 0);
    EXPECT_EQ(frame["message"]["type"], "log");
    ASSERT_EQ(frame["message"]["entries"].size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame["message"]["entries"][i]["seq"], i + 1);
    EXPECT_EQ(frame["message"]["entries"][0]["outcome"], "hung");
  }
  EXPECT_EQ(call("chaos_clear_log", json::object()), json({{"ok", nullptr}}));
  ASSERT_TRUE(page->wait_for(2));
  {
    std::lock_guard lock(page->mutex);
    EXPECT_EQ(page->frames[1]["message"].dump(), R"({"type":"cleared"})");
    // The index counts the frames of the channel from 0, and the cleared event takes the next
    // number after the log frame.
    EXPECT_EQ(page->frames[1]["index"], 1);
  }
  // The page goes away: the next event finds the channel closed and drops the subscriber.
  // (A sender that has just delivered may hold the page a moment longer.)
  const std::weak_ptr<RecordingChannels> gone = page;
  // The subscription must not own the page. Once the test lets go, the weak pointer has to expire
  // although the subscriber is still listed.
  page.reset();
  ASSERT_TRUE(testing::poll_until([&] { return gone.expired(); }));
  // Losing the page removes nothing by itself: id 1 stays until an event is sent to it, which the
  // clear below does.
  EXPECT_EQ(engine.chaos->subscribers->ids(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(call("chaos_clear_log", json::object()), json({{"ok", nullptr}}));
  EXPECT_TRUE(engine.chaos->subscribers->ids().empty());
}

TEST_F(CommandRepliesTest, MockFeedFamily) {
  // The rows build on each other. Ids count up from 1 and are not reused: 1 is unsubscribed, yet
  // the next subscriber gets 3. Unsubscribing twice, or with the unknown id 99, is still ok.
  const ReplyCase cases[] = {
      {"mock_subscribe", {{"onEvent", "__CHANNEL__:7"}}, json({{"ok", 1}})},
      {"mock_subscribe", {{"onEvent", "__CHANNEL__:8"}}, json({{"ok", 2}})},
      {"mock_unsubscribe", {{"subscriptionId", 1}}, json({{"ok", nullptr}})},
      {"mock_unsubscribe", {{"subscriptionId", 1}}, json({{"ok", nullptr}})},
      {"mock_unsubscribe", {{"subscriptionId", 99}}, json({{"ok", nullptr}})},
      {"mock_subscribe", {{"onEvent", "__CHANNEL__:9"}}, json({{"ok", 3}})},
      {"mock_unsubscribe", {{"subscriptionId", -1}},
       json({{"refused", "invalid args `subscriptionId` for command `mock_unsubscribe`: invalid value: integer `-1`, "
                         "expected u32"}})},
      {"mock_unsubscribe", {{"subscriptionId", 4294967296}},
       json({{"refused", "invalid args `subscriptionId` for command `mock_unsubscribe`: invalid value: integer "
                         "`4294967296`, expected u32"}})},
      {"mock_subscribe", {{"onEvent", 5}}, "refused"},
  };
  expect_replies(cases);
  // A refused subscription added nobody: ids 2 and 3 remain.
  EXPECT_EQ(engine.chaos->subscribers->ids(), (std::vector<std::uint64_t>{2, 3}));
}

// Goes through a probe's conditions in turn: a readable count, a known server and a running one.
// The server is registered but not started for the table, so the row with a valid count gets as
// far as the last condition.
TEST_F(CommandRepliesTest, ChaosProbe) {
  MockServerConfig config;
  config.id = "mk-1";
  config.name = "Payments mock";
  auto server = make_mock_server(*engine.mocks, config, {});
  add_mock_server(*engine.mocks, server);
  // `count` is taken as json so that the rows can also send a fraction or a string.
  auto args = [](json count) { return json({{"serverId", "mk-1"}, {"path", "__debug/fast-ok"}, {"count", count}}); };
  const ReplyCase cases[] = {
      {"chaos_probe", args(-1), "refused"},
      {"chaos_probe", args(2.5), "refused"},
      {"chaos_probe", args(4294967296), "refused"},
      {"chaos_probe", args("3"), "refused"},
      {"chaos_probe", {{"serverId", "mk-9"}, {"path", "/"}, {"count", 1}},
       json({{"error",
              {{"kind", "NotFound"}, {"message", "Mock server 'mk-9' does not exist (it may have been deleted)"}}}})},
      {"chaos_probe", args(1),
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "Start the mock server 'Payments mock' first"}}}})},
  };
  expect_replies(cases);

  // A running server: a slot that answers 200 stands in for the mock server's listener.
  server->slot = corvanite::testing::answering_slot(engine.runtime, "mk-1", 200, "ok");
  // The port is known only once the slot has started, so the expected URL is built from what
  // start() returns.
  const auto bound = server->slot->start();
  ASSERT_TRUE(bound) << bound.error().display();
  const json reply = call("chaos_probe", args(3));
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  // The path was given without a leading slash, and the URL has exactly one between port and path.
  EXPECT_EQ(reply.at("ok").at("url"), fmt::format("http://127.0.0.1:{}/__debug/fast-ok", bound->port));
  ASSERT_EQ(reply.at("ok").at("hits").size(), 3u);
  // A count of 3 gives one record for each request. The plain 200 leaves the chaos text empty and
  // the error null; the duration varies, so only its type is checked.
  for (const auto& hit : reply.at("ok").at("hits")) {
    EXPECT_EQ(hit.at("status"), 200);
    EXPECT_EQ(hit.at("chaos"), "");
    EXPECT_TRUE(hit.at("error").is_null());
    EXPECT_EQ(hit.at("broken_body"), false);
    EXPECT_TRUE(hit.at("duration_ms").is_number_unsigned());
  }
  // The key order of the records.
  EXPECT_EQ(reply.at("ok").begin().key(), "url");
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.at("ok").at("hits")[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "duration_ms", "chaos", "error", "broken_body"}));
  // Stopped here, while the engine and the runtime it was made with still exist.
  server->slot->stop();
}

}  // namespace
}  // namespace corvanite::desktop
