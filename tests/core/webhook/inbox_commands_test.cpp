// The inbox commands on the engine's real SQLite file: the first listing's default
// inbox (checked with the sqlite3 tool), the ids derived from names or given as slugs,
// templates, updates and deletions, with the receiver's inbox map kept in step.

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/reader/record_reader.h"
#include "core/webhook/inbox_commands.h"
#include "core/webhook/inbox_ids.h"
#include "tests/core/webhook/webhook_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

// Calls the webhook_* commands against the receiver of the fixture's engine and compares what they
// return with what they leave behind. Rows are read back by SQL, and the in-memory map is read
// through in_map or under its mutex, so a command that changes only one of the two is noticed.
// GoogleTest builds a new fixture object per test, but within a test the state accumulates, and
// several expectations depend on the order of the earlier calls. The last test needs no engine: it
// passes derive_inbox_id a predicate that says which ids are taken.
class InboxCommandsTest : public testing::WebhookFixture {
 protected:
  WebhookServer& receiver() { return *engine.webhook; }

  // Takes the mutex shared, since the map belongs to the running receiver. The lock ends with the
  // call, so the answer describes that moment only.
  bool in_map(const std::string& id) {
    std::shared_lock lock(receiver().inboxes_mutex);
    return receiver().inboxes.contains(id);
  }

  // Reads the database file through a separate read-only process, so it sees what another program
  // would see. The tool ends its output with a newline, which expected texts must include.
  std::string sqlite3_text(const std::string& sql) {
    return testing::shell_output("sqlite3 -readonly " + testing::shell_quote((dir.path() / "corvanite.db").string()) +
                                 " " + testing::shell_quote(sql));
  }
};

TEST_F(InboxCommandsTest, FirstListingOfAnEmptyDataDirectoryGivesTheDefaultInbox) {
  auto listed = webhook_list_inboxes(receiver());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  const WebhookInbox& inbox = listed->front();
  EXPECT_EQ(inbox.id, "default");
  EXPECT_EQ(inbox.name, "Default Inbox");
  EXPECT_EQ(inbox.url, "http://127.0.0.1:45125/wh/default");
  EXPECT_EQ(inbox.hit_count, 0u);
  EXPECT_FALSE(inbox.last_hit_at.has_value());
  const std::string reply = reader::to_json_text(inbox);
  // The fragment ends with the closing brace, so it also fixes the field order: url comes last,
  // and an inbox without hits shows last_hit_at as null instead of leaving the key out.
  EXPECT_NE(reply.find(R"("hit_count":0,"last_hit_at":null,"url":"http://127.0.0.1:45125/wh/default"})"),
            std::string::npos)
      << reply;
  // The stored text is compared byte for byte, so a changed key order or a new template field
  // fails here even if the JSON still means the same.
  EXPECT_EQ(sqlite3_text("SELECT config_json FROM webhook_inboxes WHERE id = 'default'"),
            R"({"status":200,"headers":[{"id":"h-content-type","key":"Content-Type","value":"application/json",)"
            R"("description":"","enabled":true}],"body":"{\"received\": true}","delay_ms":0,"cors":true})"
            "\n");
}

TEST_F(InboxCommandsTest, IdsAreDerivedFromNamesOrGivenAsSlugs) {
  // Longer than the 48 characters an id may have, so ids derived from it must be cut.
  const std::string sixty(60, 'q');
  struct Case {
    std::string name;
    std::string slug;
    std::string id;     //!< expected id; "<hex>" for 10 random hexadecimal digits
    std::string error;  //!< expected InvalidConfig message instead
    std::string shown;  //!< expected name; empty: the trimmed name as given
  };
  // The rows run in order against one database, so moving one can change the ids expected later.
  // The second "Stripe Dev" becomes stripe-dev-2 because the first exists, and the last row needs
  // that first inbox for its message. Sixty q's are cut to 48; the next time the stem is cut to 46
  // so that "-2" still fits in 48. Bytes outside ASCII act as separators and a run of separators
  // gives one dash, hence caf-au-lait. Underscores at the ends survive in a derived id, while a
  // given slug may not start with one.
  const std::vector<Case> cases{
      {"Stripe Dev", "", "stripe-dev", "", "Stripe Dev"},
      {"Stripe Dev", "", "stripe-dev-2", "", ""},
      {"Stripe Dev", "", "stripe-dev-3", "", ""},
      {"  Order Events! 2024 ", "", "order-events-2024", "", "Order Events! 2024"},
      {"__Hooks__", "", "__hooks__", "", ""},
      {"\xC3\x84rger", "", "rger", "", ""},
      {"caf\xC3\xA9 au lait", "", "caf-au-lait", "", ""},
      {"a--b", "", "a-b", "", ""},
      {"!!!", "", "<hex>", "", ""},
      {"", "", "<hex>", "", "<id>"},
      {sixty, "", std::string(48, 'q'), "", ""},
      {sixty, "", std::string(46, 'q') + "-2", "", ""},
      {std::string(47, 'r') + "-x", "", std::string(47, 'r'), "", ""},  // cut at 48, the dash dropped
      {"Given", "a", "a", "", ""},
      {"Given", " a_b-c ", "a_b-c", "", ""},
      {"", "named-by-slug", "named-by-slug", "", "named-by-slug"},
      {"Given", "Stripe", "", "'Stripe' is not a valid URL path: use lowercase letters, digits and dashes (e.g. stripe-dev)", ""},
      {"Given", "-a", "", "'-a' is not a valid URL path: use lowercase letters, digits and dashes (e.g. stripe-dev)", ""},
      {"Given", "a-", "", "'a-' is not a valid URL path: use lowercase letters, digits and dashes (e.g. stripe-dev)", ""},
      {"Given", "_a", "", "'_a' is not a valid URL path: use lowercase letters, digits and dashes (e.g. stripe-dev)", ""},
      {"Given", "a/b", "", "'a/b' is not a valid URL path: use lowercase letters, digits and dashes (e.g. stripe-dev)", ""},
      {"Given", std::string(49, 'z'), "", "The URL path must be 1 to 48 characters", ""},
      {"Given", std::string(48, 'z'), std::string(48, 'z'), "", ""},
      {"Given", "stripe-dev", "", "/wh/stripe-dev is already used by the inbox 'Stripe Dev'", ""},
  };
  // Used with regex_match, which must match the whole id, so exactly ten digits pass and a longer
  // id does not.
  const std::regex hex10("[0-9a-f]{10}");
  for (const auto& c : cases) {
    SCOPED_TRACE("name '" + c.name + "' slug '" + c.slug + "'");
    auto created = webhook_create_inbox(receiver(), c.name, c.slug, std::nullopt);
    if (!c.error.empty()) {
      ASSERT_FALSE(created.has_value());
      EXPECT_EQ(created.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(created.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(created.has_value()) << created.error().message;
    std::string expected_id = c.id;
    if (c.id == "<hex>") {
      EXPECT_TRUE(std::regex_match(created->id, hex10)) << created->id;
      // A random id cannot stand in the table, so the returned one becomes the expectation once
      // its form has been checked.
      expected_id = created->id;
    }
    EXPECT_EQ(created->id, expected_id);
    EXPECT_LE(created->id.size(), 48u);
    // "<id>" stands for an inbox named after its own id, and an empty entry means the name comes
    // back exactly as given. Only rows whose name is trimmed need to spell out the result.
    const std::string shown = c.shown == "<id>" ? created->id : c.shown.empty() ? c.name : c.shown;
    EXPECT_EQ(created->name, shown);
    EXPECT_EQ(created->url, "http://127.0.0.1:45125/wh/" + created->id);
    EXPECT_TRUE(in_map(created->id));
    EXPECT_EQ(query_text("SELECT name FROM webhook_inboxes WHERE id = '" + created->id + "'"), shown);
  }
}

TEST_F(InboxCommandsTest, ConcurrentCreatesOfOneNameGetDistinctIds) {
  std::vector<std::thread> creators;
  // Sized before the threads start, so each writes its own element and nothing reallocates. A
  // failed create leaves an empty string, which makes the comparison below fail.
  std::vector<std::string> ids(8);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    creators.emplace_back([&, i] {
      auto created = webhook_create_inbox(receiver(), "Stripe Dev", "", std::nullopt);
      if (created) ids[i] = created->id;
    });
  }
  for (auto& creator : creators) creator.join();
  // Which thread gets which suffix is not fixed, so the ids are sorted first. Text order equals
  // number order only up to -9: with ten or more creators, stripe-dev-10 would sort before
  // stripe-dev-2.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"stripe-dev", "stripe-dev-2", "stripe-dev-3", "stripe-dev-4",
                                           "stripe-dev-5", "stripe-dev-6", "stripe-dev-7", "stripe-dev-8"}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_inboxes WHERE id LIKE 'stripe-dev%'"), 8);
}

TEST_F(InboxCommandsTest, TemplatesAreValidatedBeforeAnythingIsWritten) {
  auto response = [](std::uint16_t status, std::uint32_t delay, std::vector<KeyValueRow> headers = {}) {
    WebhookResponseTemplate t;
    t.status = status;
    t.delay_ms = delay;
    t.headers = std::move(headers);
    return t;
  };
  struct Case {
    WebhookResponseTemplate response;
    std::string error;  //!< empty: created
  };
  // Both sides of each limit are tried: 99 and 100, 999 and 1000, 60000 and 60001. The last two
  // rows differ only in the header's enabled flag: a name with a space is refused when the header
  // is enabled and accepted when it is disabled.
  const std::vector<Case> cases{
      {response(99, 0), "99 is not a valid HTTP status code (100-999)"},
      {response(1000, 0), "1000 is not a valid HTTP status code (100-999)"},
      {response(100, 0), ""},
      {response(999, 60000), ""},
      {response(201, 60001), "The delay can be at most 60000 ms"},
      {response(201, 0, {{"h1", "X Y", "v", "", true}}), "'X Y' is not a valid header name"},
      {response(201, 0, {{"h1", "X Y", "v", "", false}}), ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(response_template_json(c.response));
    // Each case has its own slug, t-0, t-1 and so on, so the checks after a refusal cannot find a
    // row left by an earlier case.
    const std::string slug = "t-" + std::to_string(n++);
    auto created = webhook_create_inbox(receiver(), "Templated", slug, c.response);
    EXPECT_EQ(created.has_value(), c.error.empty());
    if (!created) {
      EXPECT_EQ(created.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(created.error().message, c.error);
      EXPECT_FALSE(in_map(slug));
      EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_inboxes WHERE id = '" + slug + "'"), 0);
      continue;
    }
    EXPECT_EQ(created->response, c.response);
    EXPECT_EQ(query_text("SELECT config_json FROM webhook_inboxes WHERE id = '" + slug + "'"),
              response_template_json(c.response));
  }
  // No template: the default one is stored.
  auto plain = webhook_create_inbox(receiver(), "Plain", "", std::nullopt);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(query_text("SELECT config_json FROM webhook_inboxes WHERE id = 'plain'"),
            response_template_json(default_response_template()));
}

TEST_F(InboxCommandsTest, UpdatesChangeNameAndTemplateOfAnInboxInTheMap) {
  auto created = webhook_create_inbox(receiver(), "Shop", "shop", std::nullopt);
  ASSERT_TRUE(created.has_value());
  WebhookResponseTemplate teapot;
  teapot.status = 418;
  teapot.body = "short and stout";

  auto renamed = webhook_update_inbox(receiver(), "shop", "  Shopify  ", teapot);
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
  EXPECT_EQ(renamed->name, "Shopify");
  EXPECT_EQ(renamed->response, teapot);
  EXPECT_EQ(renamed->created_at, created->created_at);
  EXPECT_EQ(renamed->url, "http://127.0.0.1:45125/wh/shop");

  // A blank name keeps the stored one, but the template in the same call is still replaced.
  auto kept = webhook_update_inbox(receiver(), "shop", " ", default_response_template());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->name, "Shopify");
  EXPECT_EQ(query_text("SELECT name || ' ' || created_at FROM webhook_inboxes WHERE id = 'shop'"),
            "Shopify " + created->created_at);
  {
    // The enclosing block releases this lock before the next command runs; holding it longer could
    // make that command wait for its own thread.
    std::shared_lock lock(receiver().inboxes_mutex);
    EXPECT_EQ(receiver().inboxes.at("shop").response, default_response_template());
  }

  WebhookResponseTemplate bad;
  bad.status = 99;
  // The new name is valid, but the bad template refuses the whole update, so the stored name must
  // stay Shopify.
  auto refused = webhook_update_inbox(receiver(), "shop", "Renamed", bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "99 is not a valid HTTP status code (100-999)");
  EXPECT_EQ(query_text("SELECT name FROM webhook_inboxes WHERE id = 'shop'"), "Shopify");

  // Both the id and the template are wrong here, and the missing inbox is the error reported.
  auto unknown = webhook_update_inbox(receiver(), "x", "X", bad);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "Webhook inbox 'x' does not exist");
}

TEST_F(InboxCommandsTest, ListingCountsHitsAndOrdersByCreation) {
  ASSERT_TRUE(webhook_list_inboxes(receiver()).has_value());  // the default inbox first
  // Both rows carry the same creation time, and same-b goes in first. It must also be listed
  // first, which shows that ties follow insertion and not the id.
  insert_inbox_row("same-b", "2999-01-01T00:00:00.000Z");
  insert_inbox_row("same-a", "2999-01-01T00:00:00.000Z");
  std::vector<CapturedHit> batch;
  batch.push_back(captured_hit("same-a", "wh-1", "{}", "2999-01-02T00:00:00.000Z"));
  batch.push_back(captured_hit("same-a", "wh-2", "{}", "2999-01-03T00:00:00.000Z"));
  // Stored last but the earliest of the three, so last_hit_at must be the greatest time, that of
  // wh-2, and not the time of the last row written.
  batch.push_back(captured_hit("same-a", "wh-3", "{}", "2999-01-01T12:00:00.000Z"));
  ASSERT_TRUE(store_webhook_hits(receiver().hit_writer, std::move(batch)).has_value());

  auto listed = webhook_list_inboxes(receiver());
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> ids;
  for (const auto& inbox : *listed) ids.push_back(inbox.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"default", "same-b", "same-a"}));
  EXPECT_EQ((*listed)[2].hit_count, 3u);
  EXPECT_EQ((*listed)[2].last_hit_at, "2999-01-03T00:00:00.000Z");
  EXPECT_EQ((*listed)[1].hit_count, 0u);
  EXPECT_FALSE((*listed)[1].last_hit_at.has_value());
}

TEST_F(InboxCommandsTest, DeletingAnInboxRemovesItsHitsAndItsMapEntry) {
  ASSERT_TRUE(webhook_create_inbox(receiver(), "Doomed", "doomed", std::nullopt).has_value());
  ASSERT_TRUE(store_webhook_hits(receiver().hit_writer, hit_batch("doomed", "d", 3)).has_value());

  // True means an inbox was deleted and false that there was none. Deleting it again, or naming an
  // unknown id, is therefore not an error.
  EXPECT_EQ(webhook_delete_inbox(receiver(), "doomed"), true);
  EXPECT_FALSE(in_map("doomed"));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_hits WHERE inbox_id = 'doomed'"), 0);
  EXPECT_EQ(webhook_delete_inbox(receiver(), "doomed"), false);
  EXPECT_EQ(webhook_delete_inbox(receiver(), "never-was"), false);
  auto listed = webhook_list_inboxes(receiver());
  ASSERT_TRUE(listed.has_value());
  for (const auto& inbox : *listed) EXPECT_NE(inbox.id, "doomed");
  // Its slug is free again.
  EXPECT_EQ(webhook_create_inbox(receiver(), "Doomed", "", std::nullopt).value().id, "doomed");
}

TEST_F(InboxCommandsTest, ADeleteThatFailsLeavesInboxHitsAndMapEntry) {
  ASSERT_TRUE(webhook_create_inbox(receiver(), "Kept", "kept", std::nullopt).has_value());
  ASSERT_TRUE(store_webhook_hits(receiver().hit_writer, hit_batch("kept", "k", 2)).has_value());
  // The trigger makes SQLite abort the deletion of any inbox row, and its text comes back as the
  // error message. For the checks below to hold, the hits must not be lost when that step fails,
  // and the map entry may go only after the database has succeeded.
  exec_sql("CREATE TRIGGER keep_inboxes BEFORE DELETE ON webhook_inboxes "
           "BEGIN SELECT RAISE(ABORT, 'inboxes are kept'); END");
  auto deleted = webhook_delete_inbox(receiver(), "kept");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(deleted.error().message, "inboxes are kept");
  EXPECT_TRUE(in_map("kept"));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_inboxes WHERE id = 'kept'"), 1);
  EXPECT_EQ(stored_hit_ids("kept"), (std::vector<std::string>{"k-1", "k-0"}));
}

TEST(InboxIds, SuffixesStayWithinTheLimit) {
  const std::set<std::string> taken{std::string(48, 'a'), std::string(46, 'a') + "-2"};
  // The set has no transparent comparator, so the view must be turned into a string for the
  // lookup.
  auto is_taken = [&](std::string_view id) { return taken.contains(std::string(id)); };
  // The 60 characters are cut to 48, which is taken; 46 plus "-2" is taken too, so "-3" follows on
  // the same stem.
  EXPECT_EQ(derive_inbox_id(std::string(60, 'a'), is_taken), std::string(46, 'a') + "-3");
  // A cut that ends in a dash drops it before the suffix.
  const std::string dashed = std::string(45, 'b') + "-" + std::string(10, 'b');
  // The plain cut at 48 gives 45 b's and "-bb", which is taken. Making room for "-2" cuts at 46,
  // right after the dash; dropping it gives an id of 47 characters instead of one with a double
  // dash.
  const std::set<std::string> first{std::string(45, 'b') + "-bb"};
  EXPECT_EQ(derive_inbox_id(dashed, [&](std::string_view id) { return first.contains(std::string(id)); }),
            std::string(45, 'b') + "-2");
  // One character is enough for a given slug, and digits may stand at either end.
  EXPECT_TRUE(check_given_inbox_slug("a").has_value());
  EXPECT_TRUE(check_given_inbox_slug("0-9").has_value());
}

}  // namespace
}  // namespace corvanite
