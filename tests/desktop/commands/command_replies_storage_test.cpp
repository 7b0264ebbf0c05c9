// The real commands through the dispatcher (command_replies_fixture.h): environments and history.

#include <gtest/gtest.h>

#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, EnvironmentFamily) {
  // The variables come in two shapes: an object with named members, and an array with the same
  // values in field order (id, key, value, storage_value, is_secret, enabled, description). Both
  // must be read, hence the size of 2 below.
  const json variables = json::parse(R"([
      {"id":"v1","key":"API_TOKEN","value":"s3cret","storage_value":"","is_secret":true,"enabled":true,
       "description":"token"},
      ["v2","BASE_URL","http://127.0.0.1:9","",false,true,""]])");
  auto saved = call("upsert_environment", {{"envId", nullptr}, {"name", "Replies"}, {"isActive", false},
                                           {"variables", variables}, {"color", "#112233"}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  const std::string env_id = saved["ok"]["id"];
  EXPECT_EQ(saved["ok"]["variables"].size(), 2u);

  // An unknown environment is an error from the command, while a missing argument is refused
  // before the command runs.
  const ReplyCase cases[] = {
      {"list_environment_details", json::object(), "ok"},
      {"inspect_environment_secret", {{"envId", "no-such-env"}, {"varKey", "X"}}, "error"},
      {"inspect_environment_secret", {{"envId", env_id}}, "refused"},
      {"get_raw_environment_sqlite_json", {{"envId", "no-such-env"}}, "error"},
      {"upsert_environment", {{"envId", nullptr}, {"name", "No variables"}}, "refused"},
  };
  expect_replies(cases);
  auto inspected = call("inspect_environment_secret", {{"envId", env_id}, {"varKey", "API_TOKEN"}});
  ASSERT_TRUE(inspected.contains("ok")) << inspected.dump();
  EXPECT_EQ(inspected["ok"]["resolved_keychain_value"], "s3cret");
  auto raw = call("get_raw_environment_sqlite_json", {{"envId", env_id}});
  ASSERT_TRUE(raw["ok"].is_string());
  // The secret is found through the keychain above, and its plain text must not be in the stored
  // row.
  EXPECT_EQ(raw["ok"].get<std::string>().find("s3cret"), std::string::npos);
  auto remaining = call("delete_environment", {{"envId", env_id}});
  ASSERT_TRUE(remaining.contains("ok")) << remaining.dump();
  // Deleting answers with the environments that are left.
  for (const auto& environment : remaining["ok"]) EXPECT_NE(environment["id"], env_id);
}

TEST_F(CommandRepliesTest, HistoryFamily) {
  // Entries already in the table would upset the exact counts below.
  exec_sql("DELETE FROM history_entries");
  HistoryInsert insert;
  insert.method = HttpMethod::Post;
  insert.url = "http://127.0.0.1:9/orders";
  insert.status_code = 201;
  KeyValueRow accept;
  accept.key = "Accept";
  accept.value = "application/json";
  insert.request_headers = {accept};
  insert.response_body = R"({"order":"ord_1"})";
  auto entry = insert_history_entry(storage(), insert);
  ASSERT_TRUE(entry) << entry.error().message;

  // The query matches on the URL of the entry, which ends in /orders.
  auto found = call("search_history", {{"query", "orders"}, {"limit", 10}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  ASSERT_EQ(found["ok"]["entries"].size(), 1u);
  EXPECT_EQ(found["ok"]["entries"][0]["method"], "POST");
  // The cases run in order on one engine: the first delete finds the entry, the second no longer
  // does.
  const ReplyCase cases[] = {
      {"search_history", {{"query", "orders"}, {"limit", -1}}, "refused"},
      {"search_history", {{"limit", 10}}, "refused"},
      {"delete_history_entry", {{"entryId", entry->id}}, json({{"ok", true}})},
      {"delete_history_entry", {{"entryId", entry->id}}, json({{"ok", false}})},
  };
  expect_replies(cases);
  // The same insert twice makes two entries, as nothing is merged. The first clearing therefore
  // counts 2 and the next one 0.
  ASSERT_TRUE(insert_history_entry(storage(), insert));
  ASSERT_TRUE(insert_history_entry(storage(), insert));
  const ReplyCase clearing[] = {
      {"clear_history", json::object(), json({{"ok", 2}})},
      {"clear_history", json::object(), json({{"ok", 0}})},
  };
  expect_replies(clearing);
}

}  // namespace
}  // namespace corvanite::desktop
