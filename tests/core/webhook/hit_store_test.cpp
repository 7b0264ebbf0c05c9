// The hit store on the engine's real SQLite file: batches stored whole or not at all,
// each inbox cut to its newest hits by count and by body bytes, and the listing,
// deletion and clearing of an inbox's hits.

#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core/webhook/hit_store.h"
#include "tests/core/webhook/webhook_fixture.h"

namespace corvanite {
namespace {

// Stores batches of hits through a WebhookHitWriter, then reads the table back by listing and by
// SQL to see which hits were kept. Two inboxes, a and b, let a test change one and check that the
// other is left alone. The fixture's writer has the default limits, and tests of small counts or
// body budgets build their own. A writer carries what it knows of the rows from batch to batch, so
// several tests change the table between two stores.
class HitStoreTest : public testing::WebhookFixture {
 protected:
  HitStoreTest() {
    // Only these two inboxes are added; names such as "gone" and "no-such-inbox" are used later
    // because they have no row.
    insert_inbox_row("a");
    insert_inbox_row("b");
  }

  std::vector<std::string> ids_of(const std::vector<WebhookHitSummary>& summaries) {
    std::vector<std::string> ids;
    // The order is kept, so comparing the result checks the sorting as well as the selection.
    for (const auto& s : summaries) ids.push_back(s.id);
    return ids;
  }

  //! "<prefix>-<last>" down to "<prefix>-<first>": an inbox's hits newest first.
  static std::vector<std::string> ids_down(const std::string& prefix, int last, int first) {
    std::vector<std::string> ids;
    // Both ends are included: ("b", 2, 0) gives b-2, b-1, b-0. A last below first gives an empty
    // list.
    for (int n = last; n >= first; --n) ids.push_back(prefix + "-" + std::to_string(n));
    return ids;
  }

  // One writer serves the whole test, so its prepared statements and its knowledge of the inboxes
  // carry over between batches, as they would in a running receiver.
  WebhookHitWriter writer{clone_storage(engine.storage)};
};

TEST_F(HitStoreTest, EachInboxKeepsItsNewestTwoThousandHits) {
  // One hit over the limit of 2000: a-0 to a-2000 are stored and a-0 is pruned. The three hits of
  // b follow in the same batch and must not count against a.
  std::vector<CapturedHit> batch = hit_batch("a", "a", 2001);
  for (auto& hit : hit_batch("b", "b", 3)) batch.push_back(std::move(hit));
  auto stored = store_webhook_hits(writer, std::move(batch));
  ASSERT_TRUE(stored.has_value()) << stored.error().message;
  // Every hit of the batch is reported, the one pruned at its end too.
  ASSERT_EQ(stored->size(), 2004u);
  EXPECT_EQ(stored->front().id, "a-0");
  EXPECT_EQ(stored->back().id, "b-2");
  // Counting in SQL shows that the pruned row has left the table and is not just missing from a
  // listing.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_hits WHERE inbox_id = 'a'"), 2000);
  EXPECT_EQ(stored_hit_ids("a"), ids_down("a", 2000, 1));
  EXPECT_EQ(stored_hit_ids("b"), ids_down("b", 2, 0));

  // A later batch pushes the oldest out, one per new hit.
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "a", 2, 2001)).has_value());
  // The batch adds a-2001 and a-2002, so a-1 and a-2 go, and a-2002 down to a-3 are again 2000
  // hits.
  EXPECT_EQ(stored_hit_ids("a"), ids_down("a", 2002, 3));
}

// A full inbox loses exactly as many of its oldest hits as a batch adds, however its
// rows changed since the writer's last batch: deleted by a command on the same
// connection, by another connection to the file, by another writer, or left as they were
// by a batch that failed.
TEST_F(HitStoreTest, AFullInboxKeepsItsNewestHitsWhateverChangedItsRowsMeanwhile) {
  // The change is held as a function because it has to run between the batches that fill the inbox
  // and the one that is checked.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> kept;  //!< newest first
  };
  const auto newest_then = [](std::vector<std::string> newest, const std::string& prefix, int last, int first) {
    for (auto& id : ids_down(prefix, last, first)) newest.push_back(std::move(id));
    return newest;
  };
  // Each list follows from 2000 hits, the change and two new ones. With nothing changed, n-0 and
  // n-1 push out a-0 and a-1. After two deletions there is room for both, so a-0 stays. After
  // another writer's o-0 three have been added in all, and a-0 to a-2 go.
  const std::vector<Case> cases{
      {"nothing", [] {}, newest_then({"n-1", "n-0"}, "a", 1999, 2)},
      {"a command deletes two",
       [this] {
         ASSERT_EQ(delete_webhook_hit(engine.storage, "a-1500"), true);
         ASSERT_EQ(delete_webhook_hit(engine.storage, "a-1999"), true);
       },
       [&] {
         auto ids = newest_then({"n-1", "n-0"}, "a", 1998, 0);
         std::erase(ids, "a-1500");
         return ids;
       }()},
      {"another connection deletes two",
       [this] {
         // This connection bypasses the store's own functions and the engine's connection, so
         // nothing in the process is told of the deletion.
         SQLite::Database other((dir.path() / "corvanite.db").string(), SQLite::OPEN_READWRITE, 5000);
         other.exec("DELETE FROM webhook_hits WHERE id IN ('a-10', 'a-11')");
       },
       [&] {
         auto ids = newest_then({"n-1", "n-0"}, "a", 1999, 0);
         std::erase(ids, "a-10");
         std::erase(ids, "a-11");
         return ids;
       }()},
      {"another writer stores one",
       [this] {
         WebhookHitWriter other(clone_storage(engine.storage));
         ASSERT_TRUE(store_webhook_hits(other, hit_batch("a", "o", 1)).has_value());
       },
       newest_then({"n-1", "n-0", "o-0"}, "a", 1999, 3)},
      {"a batch fails",
       [this] {
         std::vector<CapturedHit> batch = hit_batch("a", "f", 3);
         // The repeated id comes last, so three inserts have already been made when the batch
         // fails and have to be undone.
         batch.push_back(captured_hit("a", "a-1999"));  // already stored
         ASSERT_FALSE(store_webhook_hits(writer, std::move(batch)).has_value());
       },
       newest_then({"n-1", "n-0"}, "a", 1999, 2)},
      {"the inbox is cleared", [this] { ASSERT_EQ(clear_webhook_hits(engine.storage, "a"), 2000u); },
       {"n-1", "n-0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(clear_webhook_hits(engine.storage, "a").has_value());
    // The writer knows the inbox's rows from its batches.
    ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "a", 1990)).has_value());
    // 1990 and 10 fill the inbox to exactly 2000, a-0 to a-1999, and the second batch meets an
    // inbox the writer already knows.
    ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "a", 10, 1990)).has_value());
    // An ASSERT that fails inside the change leaves only that function; the lines below still run.
    c.change();
    ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "n", 2)).has_value());
    EXPECT_EQ(stored_hit_ids("a"), c.kept);
  }
}

TEST_F(HitStoreTest, ListingBoundsItsLimit) {
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "a", 3)).has_value());
  struct Case {
    std::uint32_t limit;
    std::vector<std::string> ids;
  };
  // A limit of 0 is treated as 1. The last one is the largest 32-bit value: turned into a signed
  // 32-bit number it would be -1, which SQLite reads as no limit.
  const std::vector<Case> cases{
      {0, {"a-2"}}, {1, {"a-2"}}, {2, {"a-2", "a-1"}}, {5000, {"a-2", "a-1", "a-0"}}, {4294967295u, {"a-2", "a-1", "a-0"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto listed = list_webhook_hits(engine.storage, "a", c.limit);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(ids_of(*listed), c.ids);
  }
  // The store keeps 2000 of these 2100 hits, and a limit of 5000 returns them all.
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("b", "b", 2100)).has_value());
  EXPECT_EQ(list_webhook_hits(engine.storage, "b", 5000)->size(), 2000u);
  // An unknown inbox lists as empty and is not an error.
  EXPECT_TRUE(list_webhook_hits(engine.storage, "no-such-inbox", 10)->empty());
}

TEST_F(HitStoreTest, HitsOfADeletedInboxAreSkipped) {
  std::vector<CapturedHit> batch;
  batch.push_back(captured_hit("a", "h-1"));
  // The hit without an inbox stands between two good ones, so skipping it must neither end the
  // batch nor disturb the order of the rest.
  batch.push_back(captured_hit("gone", "h-2"));
  batch.push_back(captured_hit("b", "h-3"));
  batch.push_back(captured_hit("a", "h-4"));
  auto stored = store_webhook_hits(writer, std::move(batch));
  ASSERT_TRUE(stored.has_value());
  // The batch succeeds with fewer hits than it was given, so a caller has to go by the returned
  // list to know what was stored.
  EXPECT_EQ(ids_of(*stored), (std::vector<std::string>{"h-1", "h-3", "h-4"}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_hits WHERE id = 'h-2'"), 0);

  std::vector<CapturedHit> orphans;
  orphans.push_back(captured_hit("gone", "h-5"));
  orphans.push_back(captured_hit("also-gone", "h-6"));
  stored = store_webhook_hits(writer, std::move(orphans));
  // A batch with nothing left to store is still a success, with an empty list.
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->empty());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_hits"), 3);
}

TEST_F(HitStoreTest, ABatchWithARepeatedIdIsRolledBackWhole) {
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "a", 1)).has_value());
  struct Case {
    std::string what;
    std::vector<std::string> ids;
  };
  // The first case fails in the middle, after n-1 has gone in. Its clash is with a hit of inbox a
  // although the batch is for b, so ids are unique across inboxes.
  const std::vector<Case> cases{
      {"an id already stored", {"n-1", "a-0", "n-2"}},
      {"an id twice in the batch", {"n-3", "n-3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CapturedHit> batch;
    for (const auto& id : c.ids) batch.push_back(captured_hit("b", id));
    auto stored = store_webhook_hits(writer, std::move(batch));
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().kind, CoreErrorKind::StorageError);
    EXPECT_NE(stored.error().message.find("UNIQUE constraint failed: webhook_hits.id"), std::string::npos)
        << stored.error().message;
    // The one row left is a-0 from before the loop.
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_hits"), 1);
  }
  // The writer goes on with its prepared statements after a failed batch.
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("b", "n", 2)).has_value());
  EXPECT_EQ(stored_hit_ids("b"), (std::vector<std::string>{"n-1", "n-0"}));
}

// A full inbox loses the rows its new hits push out before they are inserted: what is
// kept, and what a batch is refused for, stay those of inserting first and cutting after.
TEST_F(HitStoreTest, AFullInboxKeepsTheSameHitsWhateverTheBatchBrings) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> batch;  //!< (inbox, id)
    std::vector<std::string> kept_a;                          //!< newest first; empty: the batch fails
    std::vector<std::string> kept_b;
  };
  // In the fifth case two new hits push out a-0 and a-1 before the inserts, which would free the
  // id a-0 for the batch's second hit. Inserting first would have refused it, so the batch must
  // fail here too.
  const std::vector<Case> cases{
      {"one new hit pushes the oldest out", {{"a", "n-0"}}, {"n-0", "a-2", "a-1"}, {"b-0"}},
      {"more new hits than the inbox keeps",
       {{"a", "n-0"}, {"a", "n-1"}, {"a", "n-2"}, {"a", "n-3"}},
       {"n-3", "n-2", "n-1"},
       {"b-0"}},
      {"hits of two inboxes, one of them not full",
       {{"b", "n-0"}, {"a", "n-1"}, {"b", "n-2"}, {"b", "n-3"}},
       {"n-1", "a-2", "a-1"},
       {"n-3", "n-2", "n-0"}},
      {"an inbox that is gone", {{"gone", "n-0"}, {"a", "n-1"}}, {"n-1", "a-2", "a-1"}, {"b-0"}},
      {"the id of the oldest hit, pushed out by the batch itself", {{"a", "n-0"}, {"a", "a-0"}}, {}, {"b-0"}},
      {"the id of a hit that stays", {{"a", "a-2"}}, {}, {"b-0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(clear_webhook_hits(engine.storage, "a").has_value());
    ASSERT_TRUE(clear_webhook_hits(engine.storage, "b").has_value());
    // Keeps three hits per inbox, while the two body budgets of 1 GiB are far too large to matter.
    // A new writer for each case starts without knowledge of the last one.
    WebhookHitWriter small(clone_storage(engine.storage), {3, std::uint64_t{1} << 30, std::uint64_t{1} << 30});
    ASSERT_TRUE(store_webhook_hits(small, hit_batch("a", "a", 3)).has_value());
    ASSERT_TRUE(store_webhook_hits(small, hit_batch("b", "b", 1)).has_value());
    std::vector<CapturedHit> batch;
    for (const auto& [inbox, id] : c.batch) batch.push_back(captured_hit(inbox, id));
    auto stored = store_webhook_hits(small, std::move(batch));
    // An empty kept_a marks a batch that has to fail, as a successful one leaves at least one hit
    // in the inbox.
    if (c.kept_a.empty()) {
      ASSERT_FALSE(stored.has_value());
      EXPECT_NE(stored.error().message.find("UNIQUE constraint failed: webhook_hits.id"), std::string::npos)
          << stored.error().message;
      // The rows pushed out ahead of the inserts must come back with the rollback.
      EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-2", "a-1", "a-0"}));
    } else {
      ASSERT_TRUE(stored.has_value()) << stored.error().message;
      EXPECT_EQ(stored_hit_ids("a"), c.kept_a);
    }
    EXPECT_EQ(stored_hit_ids("b"), c.kept_b);
    // The writer goes on after the batch, failed or not, with one more hit each.
    ASSERT_TRUE(store_webhook_hits(small, hit_batch("a", "m", 1)).has_value());
    const std::vector<std::string> after = stored_hit_ids("a");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "m-0");
    // After a failed batch the inbox holds a-2, a-1 and a-0 again, so m-0 pushes out one hit and
    // three remain. A writer that still counted the failed batch could prune the wrong number.
    EXPECT_EQ(after.size(), 3u);
  }
}

TEST_F(HitStoreTest, BodiesAreStoredAsBlobsAnEmptyOneWithZeroLength) {
  std::vector<CapturedHit> batch;
  batch.push_back(captured_hit("a", "empty", ""));
  CapturedHit no_buffer = captured_hit("a", "null-buffer", "");
  // A hit may have no body buffer at all. It must be stored as a zero-length blob like the empty
  // body, since a NULL would give "null" for typeof and no length.
  no_buffer.body.reset();
  batch.push_back(std::move(no_buffer));
  // The length is given because the bytes begin with a zero, at which a plain C string would end.
  batch.push_back(captured_hit("a", "bytes", std::string("\x00\xFF\r\n", 4)));
  ASSERT_TRUE(store_webhook_hits(writer, std::move(batch)).has_value());
  for (auto id : {"empty", "null-buffer"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(query_text(fmt::format("SELECT typeof(body) FROM webhook_hits WHERE id = '{}'", id)), "blob");
    EXPECT_EQ(query_int(fmt::format("SELECT length(body) FROM webhook_hits WHERE id = '{}'", id)), 0);
  }
  EXPECT_EQ(query_text("SELECT hex(body) FROM webhook_hits WHERE id = 'bytes'"), "00FF0D0A");
  // The columns of their own copy the summary.
  EXPECT_EQ(query_text("SELECT inbox_id || ' ' || received_at || ' ' || method || ' ' || path FROM webhook_hits "
                       "WHERE id = 'bytes'"),
            "a 2026-12-28T02:00:00.000Z POST /");
  auto summary = parse_stored_hit(query_text("SELECT summary_json FROM webhook_hits WHERE id = 'bytes'"));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->summary.body_size, 4u);
}

TEST_F(HitStoreTest, UnreadableRowsAreLeftOutOfTheListing) {
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "a", 2)).has_value());
  std::string kind_object = stored_hit_json(captured_hit("a", "kind-object").hit);
  // The 18 characters replaced are the whole "body_kind":"json" member. The object form that takes
  // its place must still be read as Json.
  kind_object.replace(kind_object.find(R"("body_kind":"json")"), 18, R"("body_kind":{"json":null})");
  std::string no_timing = stored_hit_json(captured_hit("a", "no-timing").hit);
  // Cuts from the timing member up to response_headers, so the text stays valid JSON and lacks
  // just that member. It depends on timing being written before response_headers.
  no_timing.erase(no_timing.find(R"(,"timing":)"), no_timing.find(R"(,"response_headers")") - no_timing.find(R"(,"timing":)"));
  for (const auto& [id, json] : std::vector<std::pair<std::string, std::string>>{
           {"not-json", "not json"}, {"kind-object", kind_object}, {"no-timing", no_timing}}) {
    // The rows go in by SQL because the store writes its own summary and could not produce these.
    exec_sql(fmt::format("INSERT INTO webhook_hits (id, inbox_id, received_at, method, path, summary_json, body) "
                         "VALUES ('{}', 'a', '', 'POST', '/', '{}', x'')",
                         id, json));
  }
  // The two unreadable rows are dropped without failing the listing. The row with an empty
  // received_at comes first, so the order follows insertion and not that column.
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"kind-object", "a-1", "a-0"}));
  EXPECT_EQ(list_webhook_hits(engine.storage, "a", 10)->front().body_kind, WebhookBodyKind::Json);
}

TEST_F(HitStoreTest, DeleteAndClear) {
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("a", "a", 3)).has_value());
  ASSERT_TRUE(store_webhook_hits(writer, hit_batch("b", "b", 1)).has_value());
  EXPECT_EQ(delete_webhook_hit(engine.storage, "a-1"), true);
  // Deleting a hit that is already gone, or that never existed, gives false and not an error.
  EXPECT_EQ(delete_webhook_hit(engine.storage, "a-1"), false);
  EXPECT_EQ(delete_webhook_hit(engine.storage, "wh-unknown"), false);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-2", "a-0"}));
  EXPECT_EQ(clear_webhook_hits(engine.storage, "a"), 2u);
  EXPECT_EQ(clear_webhook_hits(engine.storage, "a"), 0u);
  EXPECT_EQ(clear_webhook_hits(engine.storage, "no-such-inbox"), 0u);
  EXPECT_EQ(stored_hit_ids("b"), (std::vector<std::string>{"b-0"}));
  // Clearing removes the hits and keeps the inbox itself.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM webhook_inboxes WHERE id = 'a'"), 1);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

//! Stores one hit per batch, each with a body of `mib` MiB.
void store_one_by_one(WebhookHitWriter& writer, const std::vector<std::pair<std::string, std::string>>& hits,
                      std::size_t mib) {
  for (const auto& [inbox, id] : hits) {
    // A batch for each hit makes the writer apply its budgets after every one, where a single
    // batch would show just the final state.
    std::vector<CapturedHit> batch;
    batch.push_back(testing::WebhookFixture::captured_hit(inbox, id, std::string(mib * kMiB, 'x')));
    auto stored = store_webhook_hits(writer, std::move(batch));
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
  }
}

TEST_F(HitStoreTest, AnInboxPastItsBodyBudgetLosesItsOldestHits) {
  // The limits are hits per inbox, body bytes per inbox and body bytes in total. Only the second,
  // 10 MiB, can be reached here.
  WebhookHitWriter budgeted(clone_storage(engine.storage), {kMaxHitsPerInbox, 10 * kMiB, 1024 * kMiB});
  // Inbox a holds 8 MiB and keeps both hits; the 4 MiB of b are counted apart. The next hit brings
  // a to 12 MiB, so a-0 goes and 8 MiB remain.
  store_one_by_one(budgeted, {{"a", "a-0"}, {"a", "a-1"}, {"b", "b-0"}}, 4);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-1", "a-0"}));
  store_one_by_one(budgeted, {{"a", "a-2"}}, 4);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-2", "a-1"}));

  // In one batch: only the newest that fit stay.
  std::vector<CapturedHit> batch;
  // With the 8 MiB already there, four bodies of 3 MiB make 20. The newest three take 9 MiB and a
  // fourth would make 12, so a-3 goes although it came in this batch.
  for (int n = 3; n < 7; ++n) batch.push_back(captured_hit("a", "a-" + std::to_string(n), std::string(3 * kMiB, 'y')));
  ASSERT_TRUE(store_webhook_hits(budgeted, std::move(batch)).has_value());
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-6", "a-5", "a-4"}));

  // The newest hit stays however large it is; the other inbox is untouched.
  store_one_by_one(budgeted, {{"a", "a-big"}}, 12);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-big"}));
  EXPECT_EQ(stored_hit_ids("b"), (std::vector<std::string>{"b-0"}));
}

TEST_F(HitStoreTest, BodiesPastTheTotalBudgetLoseTheOldestHitsOfEveryInbox) {
  // The budgets are swapped: an inbox may hold 1 GiB, while all bodies together may take 10 MiB.
  WebhookHitWriter budgeted(clone_storage(engine.storage), {kMaxHitsPerInbox, 1024 * kMiB, 10 * kMiB});
  store_one_by_one(budgeted, {{"a", "a-0"}, {"a", "a-1"}}, 4);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-1", "a-0"}));
  store_one_by_one(budgeted, {{"b", "b-0"}}, 4);  // 12 MiB: the oldest goes
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-1"}));
  store_one_by_one(budgeted, {{"b", "b-1"}}, 4);  // a-1 is its inbox's newest, so b-0 goes
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-1"}));
  // Each inbox is left with its newest hit, 8 MiB together.
  EXPECT_EQ(stored_hit_ids("b"), (std::vector<std::string>{"b-1"}));
}

TEST_F(HitStoreTest, HitsDeletedElsewhereNeverMakeTheBudgetsPruneTooMuch) {
  WebhookHitWriter budgeted(clone_storage(engine.storage), {kMaxHitsPerInbox, 10 * kMiB, 1024 * kMiB});
  store_one_by_one(budgeted, {{"a", "a-0"}, {"a", "a-1"}}, 4);
  ASSERT_EQ(clear_webhook_hits(engine.storage, "a"), 2u);
  // The writer still counts 8 MiB for the inbox; the exact count finds room for both.
  store_one_by_one(budgeted, {{"a", "a-2"}, {"a", "a-3"}}, 4);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-3", "a-2"}));
  // Now the table itself reaches 12 MiB, so a-2 is pruned, which shows the budget still works
  // after the recount.
  store_one_by_one(budgeted, {{"a", "a-4"}}, 4);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-4", "a-3"}));
}

TEST_F(HitStoreTest, AWriterOverAnExistingStoreCountsWhatIsThere) {
  store_one_by_one(writer, {{"a", "a-0"}, {"a", "a-1"}}, 4);
  // This writer has stored nothing yet, but the table holds 8 MiB from the other one. Starting
  // from zero it would see 4 MiB after a-2 and keep all three hits; with the real 12 MiB it has to
  // drop a-0.
  WebhookHitWriter next_process(clone_storage(engine.storage), {kMaxHitsPerInbox, 10 * kMiB, 1024 * kMiB});
  store_one_by_one(next_process, {{"a", "a-2"}}, 4);
  EXPECT_EQ(stored_hit_ids("a"), (std::vector<std::string>{"a-2", "a-1"}));
}

}  // namespace
}  // namespace corvanite
