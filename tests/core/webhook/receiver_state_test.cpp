// The webhook receiver's state on the engine's real SQLite file: the one-time load of its
// settings and inboxes, the status and capture URLs, saving the settings, and the JSON
// answers that no template writes.

#include <string>
#include <thread>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <gtest/gtest.h>

#include "core/servers/local_server.h"
#include "core/webhook/inbox_commands.h"
#include "core/webhook/json_answer.h"
#include "core/webhook/listener.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/webhook/webhook_fixture.h"

namespace corvanite {
namespace {

// The tests put rows and triggers into the engine's SQLite file with plain SQL, then ask a
// receiver what it made of them. A receiver loads once, on the first call that needs its state, so
// rows must be in place before that call. A test that needs a second load takes a new receiver on
// the same database.
class ReceiverStateTest : public testing::WebhookFixture {
 protected:
  // The text goes into the SQL literal unescaped, so it must hold no single quote. A second call
  // overwrites the value in the existing row.
  void store_webhook_settings_text(const std::string& json_text) {
    exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('webhook.server', '" + json_text +
             "', '') ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
  }
};

TEST_F(ReceiverStateTest, FirstStatusOnAnEmptyDatabaseLoadsTheDefaults) {
  WebhookServer& receiver = *engine.webhook;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_inboxes"), 0);  // building it wrote nothing
  // This call runs the load, which writes the default inbox, so the count of zero has to be taken
  // before it.
  const WebhookServerStatus status = webhook_server_status(receiver);
  EXPECT_EQ(webhook_status_json(status),
            R"({"running":false,"port":45125,"listen_all":false,"autostart":true,)"
            R"("base_url":"http://127.0.0.1:45125","error":null,"requests_handled":0})");
  EXPECT_EQ(query_text("SELECT name FROM webhook_inboxes WHERE id = 'default'"), "Default Inbox");
  std::shared_lock lock(receiver.inboxes_mutex);
  ASSERT_EQ(receiver.inboxes.size(), 1u);
  const WebhookInbox& inbox = receiver.inboxes.at("default");
  EXPECT_EQ(inbox.name, "Default Inbox");
  EXPECT_EQ(inbox.response, default_response_template());
  // The map holds no URL, because the address depends on the port in use; inbox_link_object fills
  // it in when asked.
  EXPECT_TRUE(inbox.url.empty());
  // RFC 3339 in UTC with milliseconds: 2026-12-28T02:00:00.123Z.
  ASSERT_EQ(inbox.created_at.size(), 24u) << inbox.created_at;
  // The size check above guards these indexes: in 24 characters the date takes 0 to 9, the time 11
  // to 18, the milliseconds 20 to 22 and the Z 23.
  EXPECT_EQ(inbox.created_at[10], 'T');
  EXPECT_EQ(inbox.created_at[19], '.');
  EXPECT_EQ(inbox.created_at.back(), 'Z');
}

TEST_F(ReceiverStateTest, StoredSettingsReplaceTheDefaultsOnlyWhenReadable) {
  struct Case {
    std::optional<std::string> stored;  //!< nothing: no row
    WebhookServerSettings expected;
  };
  const WebhookServerSettings defaults;
  // An object or a positional array is read, and fields left out after the port keep their
  // defaults. A value that cannot be read is dropped whole: without a port even listen_all true is
  // lost, 70000 does not fit in 16 bits, and a repeated key counts as unreadable.
  const std::vector<Case> cases{
      {std::nullopt, defaults},
      {R"({"port":50000})", {50000, false, true}},
      {R"([46000,true])", {46000, true, true}},
      {R"({"port":46001,"listen_all":true,"autostart":false})", {46001, true, false}},
      {R"({"listen_all":true})", defaults},
      {R"({"port":70000})", defaults},
      {R"({"port":1,"port":2})", defaults},
      {"[]", defaults},
      {"not json", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no row)"));
    if (c.stored) store_webhook_settings_text(*c.stored);
    else exec_sql("DELETE FROM app_settings WHERE key = 'webhook.server'");
    // Each case needs a new receiver, since one that has loaded would keep the settings of an
    // earlier case.
    auto receiver = restarted_receiver();
    EXPECT_EQ(webhook_server_settings(*receiver), c.expected);
    EXPECT_EQ(webhook_server_status(*receiver).port, c.expected.port);
  }
}

TEST_F(ReceiverStateTest, CaptureUrlsNameTheLoopbackAndTheRunningPort) {
  store_webhook_settings_text(R"({"port":45125,"listen_all":true})");
  auto receiver = restarted_receiver();
  // With no listener attached, the URL takes the port from the settings, and it names the loopback
  // even though listen_all is true.
  EXPECT_EQ(inbox_capture_url(*receiver, "stripe-dev"), "http://127.0.0.1:45125/wh/stripe-dev");
  // Its slot bound on port 0 (on the loopback only; the status shows the settings'
  // interface): the status names the port the system chose.
  auto slot = new_webhook_listener_slot(engine.runtime, receiver);
  // The status learns the bound port through this slot; without it the URLs would stay on 45125.
  receiver->listener = slot;
  slot->set_port(0);
  const auto bound = slot->start();
  ASSERT_TRUE(bound.has_value()) << bound.error().message;
  const std::string base = "http://127.0.0.1:" + std::to_string(bound->port);
  const WebhookServerStatus status = webhook_server_status(*receiver);
  EXPECT_TRUE(status.running);
  EXPECT_TRUE(status.listen_all);
  EXPECT_EQ(status.base_url, base);
  EXPECT_EQ(inbox_capture_url(*receiver, "stripe-dev"), base + "/wh/stripe-dev");
  WebhookInbox inbox;
  // The space shows that the id goes into the URL as it is, without percent-encoding.
  inbox.id = "a b";
  inbox.name = "Spaced";
  EXPECT_EQ(inbox_link_object(*receiver, inbox).dump(),
            R"({"id":"a b","name":"Spaced","url":")" + base + R"(/wh/a b"})");
  slot->stop();
}

TEST_F(ReceiverStateTest, SavedSettingsAreStoredFirstAndKeptOnlyWhenStored) {
  WebhookServer& receiver = *engine.webhook;
  const WebhookServerSettings changed{46100, true, false};
  ASSERT_TRUE(save_webhook_server_settings(receiver, changed).has_value());
  EXPECT_EQ(webhook_server_settings(receiver), changed);
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'webhook.server'"),
            R"({"port":46100,"listen_all":true,"autostart":false})");
  // A new receiver can know these values only from the database, so this proves the write and not
  // just the copy in memory.
  EXPECT_EQ(webhook_server_settings(*restarted_receiver()), changed);

  // The trigger fires on updates only; it works here because the first save already left a row for
  // the second one to change.
  exec_sql("CREATE TRIGGER refuse_webhook_settings BEFORE UPDATE ON app_settings WHEN new.key = 'webhook.server' "
           "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
  const auto refused = save_webhook_server_settings(receiver, WebhookServerSettings{46200, false, true});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(refused.error().message, "settings are read-only");
  // The failed write leaves the settings in memory at 46100, so they still agree with the stored
  // row.
  EXPECT_EQ(webhook_server_settings(receiver), changed);
  EXPECT_EQ(webhook_server_status(receiver).port, 46100);
}

TEST_F(ReceiverStateTest, AStoredInboxTableIsLoadedAsItIs) {
  insert_inbox_row("zeta", "2026-12-28T01:00:00.000Z");
  insert_inbox_row("alpha", "2026-12-28T01:00:00.000Z");
  // A config that cannot be parsed does not cost the inbox: alpha is still loaded, with the
  // default response in place of its own.
  exec_sql("UPDATE webhook_inboxes SET config_json = 'not json' WHERE id = 'alpha'");
  auto receiver = restarted_receiver();
  load_webhook_server(*receiver);
  std::shared_lock lock(receiver->inboxes_mutex);
  ASSERT_EQ(receiver->inboxes.size(), 2u);  // no default inbox beside stored ones
  EXPECT_EQ(receiver->inboxes.at("alpha").response, default_response_template());
  // The config stored for zeta reads as a default-constructed template, not as the fallback that
  // alpha gets.
  WebhookResponseTemplate only_status;
  EXPECT_EQ(receiver->inboxes.at("zeta").response, only_status);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_inboxes"), 2);
}

TEST_F(ReceiverStateTest, ADefaultInboxThatCannotBeWrittenLeavesTheMapEmpty) {
  // Only inbox inserts are refused, so the settings still load and the status can give the default
  // port.
  exec_sql("CREATE TRIGGER refuse_inboxes BEFORE INSERT ON webhook_inboxes BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto receiver = restarted_receiver();
  const WebhookServerStatus status = webhook_server_status(*receiver);  // never fails
  EXPECT_EQ(status.port, 45125);
  std::shared_lock lock(receiver->inboxes_mutex);
  // An inbox that could not be stored is not kept in memory either, so the map never shows one the
  // table lacks.
  EXPECT_TRUE(receiver->inboxes.empty());
}

TEST_F(ReceiverStateTest, ConcurrentFirstCallersShareOneLoad) {
  auto receiver = restarted_receiver();
  std::vector<std::thread> callers;
  // Sized before the threads start, so each writes its own element without a lock; the joins come
  // before the read.
  std::vector<std::size_t> seen(8, 0);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    callers.emplace_back([&, i] {
      auto listed = webhook_list_inboxes(*receiver);
      seen[i] = listed ? listed->size() : 0;
    });
  }
  for (auto& caller : callers) caller.join();
  // A failed call or one that overtook the load would leave a 0 here.
  EXPECT_EQ(seen, std::vector<std::size_t>(8, 1));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_inboxes"), 1);

  // A coroutine's load joins on the blocking pool; a loaded receiver passes at once.
  auto fresh = new_webhook_server(clone_storage(engine.storage), dir.path());
  // The table already holds the default inbox from the load above, so this one finds it and the
  // map still ends with one entry.
  testing::run_sync(*engine.runtime, load_webhook_server(*fresh, engine.runtime->blocking_pool()));
  EXPECT_TRUE(fresh->loaded.load());
  std::shared_lock lock(fresh->inboxes_mutex);
  EXPECT_EQ(fresh->inboxes.size(), 1u);
}

TEST(WebhookJsonAnswer, CarriesTheValueAndTwoHeadersInOrder) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["error"] = "Unknown webhook inbox";
  value["inbox"] = "nope";
  const WebhookAnswer answer = json_response(404, value);
  EXPECT_EQ(answer.result_int(), 404u);
  EXPECT_EQ(answer.body(), R"({"error":"Unknown webhook inbox","inbox":"nope"})");
  std::vector<std::string> headers;
  for (const auto& field : answer) headers.push_back(std::string(field.name_string()) + ": " + std::string(field.value()));
  // Guards the two indexes below; further headers may follow, but these two must come first.
  ASSERT_GE(headers.size(), 2u);
  EXPECT_EQ(headers[0], "Content-Type: application/json");
  EXPECT_EQ(headers[1], "Access-Control-Allow-Origin: *");
}

}  // namespace
}  // namespace corvanite
