// The hit feed: batches of at most 500 in queue order while the store is busy, hits the
// database refuses lost one by one, subscribers that leave, one feed across restarts,
// and captures over many connections at once, each stored once, in the order of its
// connection, and told only once its batch is in the database file.

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "tests/core/webhook/receiver_fixture.h"

namespace corvanite::testing {
namespace {

class WebhookFeedTest : public ReceiverFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(start().has_value()); }

  //! Queues one hit while the store is held busy, waits until the feed is storing it,
  //! then queues `hits` behind it and lets the store go.
  void queue_behind_a_busy_store(std::vector<CapturedHit> hits) {
    {
      auto held = lock_db(engine.storage);
      ASSERT_TRUE(held.has_value());
      const std::uint64_t before = hit_batches_started(*engine.webhook);
      ASSERT_TRUE(queue_captured_hit(*engine.webhook, captured_hit("default", "wh-first")));
      ASSERT_TRUE(poll_until([&] { return hit_batches_started(*engine.webhook) == before + 1; }));
      for (auto& hit : hits) ASSERT_TRUE(queue_captured_hit(*engine.webhook, std::move(hit)));
    }
  }

  //! The ids of each `hits` event, in the order heard.
  std::vector<std::vector<std::string>> batches_heard(std::size_t hits) {
    (void)announced_hits(hits);
    std::vector<std::vector<std::string>> batches;
    for (auto& event : hit_events()) {
      std::vector<std::string> ids;
      for (auto& hit : event["hits"]) ids.push_back(hit["id"]);
      batches.push_back(std::move(ids));
    }
    return batches;
  }
};

TEST_F(WebhookFeedTest, HitsQueuedDuringAStoreArriveInBatchesOfFiveHundred) {
  queue_behind_a_busy_store(hit_batch("default", "wh-burst", 1200));
  const auto batches = batches_heard(1201);
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[0], std::vector<std::string>{"wh-first"});
  std::vector<std::string> heard;
  for (std::size_t i = 1; i < batches.size(); ++i) heard.insert(heard.end(), batches[i].begin(), batches[i].end());
  EXPECT_EQ(batches[1].size(), 500u);
  EXPECT_EQ(batches[2].size(), 500u);
  EXPECT_EQ(batches[3].size(), 200u);
  std::vector<std::string> queued;
  for (int n = 0; n < 1200; ++n) queued.push_back(fmt::format("wh-burst-{}", n));
  EXPECT_EQ(heard, queued);
  EXPECT_EQ(stored_hit_ids("default").size(), 1201u);
}

TEST_F(WebhookFeedTest, AHitTheDatabaseRefusesIsTheOnlyOneLost) {
  exec_sql("CREATE TRIGGER refuse_one BEFORE INSERT ON webhook_hits WHEN NEW.id = 'wh-b-1' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  queue_behind_a_busy_store(hit_batch("default", "wh-b", 3));
  const auto batches = batches_heard(3);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1], (std::vector<std::string>{"wh-b-0", "wh-b-2"}));
  EXPECT_EQ(stored_hit_ids("default").size(), 3u);
  // The feed goes on.
  ASSERT_TRUE(queue_captured_hit(*engine.webhook, captured_hit("default", "wh-after")));
  EXPECT_EQ(batches_heard(4).back(), std::vector<std::string>{"wh-after"});
}

TEST_F(WebhookFeedTest, SubscribersLeaveByUnsubscribingOrRefusing) {
  std::atomic<int> refusing_calls{0};
  std::atomic<int> leaving_calls{0};
  const std::uint64_t refusing = subscribe_webhook_events(*engine.webhook, [&](WebhookEvent) {
    ++refusing_calls;
    return false;
  });
  const std::uint64_t leaving = subscribe_webhook_events(*engine.webhook, [&](WebhookEvent) {
    ++leaving_calls;
    return true;
  });
  EXPECT_NE(refusing, leaving);
  ASSERT_TRUE(queue_captured_hit(*engine.webhook, captured_hit("default", "wh-one")));
  (void)announced_hits(1);
  // The fixture's own subscriber hears the hit first; these two hear it after it, on the
  // feed's thread, and the refusing one leaves once its call has returned.
  EXPECT_TRUE(testing::poll_until([&] {
    const auto now = engine.webhook->subscribers.ids();
    return leaving_calls.load() == 1 && std::count(now.begin(), now.end(), refusing) == 0;
  }));
  EXPECT_EQ(refusing_calls.load(), 1);
  EXPECT_EQ(leaving_calls.load(), 1);
  const auto ids = engine.webhook->subscribers.ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), refusing), 0);

  unsubscribe_webhook_events(*engine.webhook, leaving);
  unsubscribe_webhook_events(*engine.webhook, 999'999);  // an unknown id changes nothing
  ASSERT_TRUE(queue_captured_hit(*engine.webhook, captured_hit("default", "wh-two")));
  (void)announced_hits(2);
  EXPECT_EQ(refusing_calls.load(), 1);
  EXPECT_EQ(leaving_calls.load(), 1);
}

TEST_F(WebhookFeedTest, ConcurrentCapturesAreStoredOnceInConnectionOrderAndToldOnlyOnceStored) {
  const std::uint16_t port = started_port();
  ASSERT_NE(port, 0);
  // Each `hits` event is checked against the database file through a connection of its
  // own: a hit told before its batch committed would be missing from it.
  const std::string db_path = (dir.path() / "corvanite.db").string();
  std::atomic<int> told_before_stored{0};
  std::atomic<int> events_checked{0};
  subscribe_webhook_events(*engine.webhook, [db_path, &told_before_stored, &events_checked](WebhookEvent event) {
    const auto* hits = std::get_if<WebhookHitsEvent>(&event);
    if (hits == nullptr) return true;
    SQLite::Database db(db_path, SQLite::OPEN_READONLY);
    SQLite::Statement find(db, "SELECT count(*) FROM webhook_hits WHERE id = ?");
    for (const auto& hit : hits->hits) {
      find.reset();
      find.bind(1, hit.id);
      if (!find.executeStep() || find.getColumn(0).getInt() != 1) ++told_before_stored;
    }
    ++events_checked;
    return true;
  });

  constexpr int kConnections = 8;
  constexpr int kPostsEach = 40;
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (int c = 0; c < kConnections; ++c) {
    senders.emplace_back([&, c] {
      RawConnection connection(port);
      for (int n = 0; n < kPostsEach; ++n) {
        const std::string body = fmt::format(R"({{"connection":{},"n":{}}})", c, n);
        const std::string request = fmt::format(
            "POST /wh/default/c{}/{} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: {}\r\n\r\n{}",
            c, n, body.size(), body);
        if (!connection.send(request)) return;
        auto answer = connection.read_answer();
        if (!answer || answer->status != 200) return;
        ++answered;
      }
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_EQ(answered.load(), kConnections * kPostsEach);

  const auto told = announced_hits(kConnections * kPostsEach);
  EXPECT_EQ(told.size(), static_cast<std::size_t>(kConnections * kPostsEach));
  std::set<std::string> told_ids;
  for (const auto& hit : told) told_ids.insert(hit["id"].get<std::string>());
  EXPECT_EQ(told_ids.size(), told.size()) << "a hit was told twice";
  EXPECT_GT(events_checked.load(), 0);
  EXPECT_EQ(told_before_stored.load(), 0);

  // The file holds every hit once, each connection's in the order it sent them.
  const std::string rows = sqlite3_text("SELECT path FROM webhook_hits ORDER BY rowid");
  std::map<int, std::vector<int>> stored_order;
  std::size_t stored = 0;
  for (std::string_view rest = rows; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    int c = -1;
    int n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "/c%d/%d", &c, &n), 2) << line;
    stored_order[c].push_back(n);
    ++stored;
  }
  EXPECT_EQ(stored, static_cast<std::size_t>(kConnections * kPostsEach));
  std::vector<int> in_order(kPostsEach);
  for (int n = 0; n < kPostsEach; ++n) in_order[n] = n;
  for (int c = 0; c < kConnections; ++c) EXPECT_EQ(stored_order[c], in_order) << "connection " << c;
}

TEST_F(WebhookFeedTest, ARestartKeepsTheOneFeed) {
  ASSERT_TRUE(stop().has_value());
  ASSERT_TRUE(start().has_value());
  EXPECT_EQ(engine.webhook->feed_tasks->size(), 1u);
  ASSERT_TRUE(queue_captured_hit(*engine.webhook, captured_hit("default", "wh-restarted")));
  const auto hits = announced_hits(1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["id"], "wh-restarted");
  EXPECT_EQ(stored_hit_ids("default"), std::vector<std::string>{"wh-restarted"});
}

}  // namespace
}  // namespace corvanite::testing
