// The hit feed: batches of at most 500 in queue order while the store is busy, hits the
// database refuses lost one by one, subscribers that leave, and one feed across restarts.

#include <string>
#include <vector>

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
