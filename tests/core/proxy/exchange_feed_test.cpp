// The capture log's live feed: changes gathered in one window leave as one `exchanges`
// event holding each exchange once, newest copy, first-queued order; the `cleared` event;
// and the subscriber list's ids and deliveries. The feed runs on the engine's runtime; the
// tests that need several changes inside one window give it a long window.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/store/exchange_feed.h"
#include "core/proxy/store/exchange_store.h"
#include "tests/core/proxy/exchange_samples.h"
#include "tests/core/proxy/proxy_fixture.h"

namespace corvanite {
namespace {

using testing::ProxyFixture;
using testing::record_sample_exchange;

//! A window long enough that the changes a test makes one after the other share it.
constexpr FeedLimits kLongWindowLimits{std::chrono::milliseconds(1000), kCaptureFeedLimits.max_entries,
                                       kCaptureFeedLimits.max_bytes};

//! What one subscriber heard, in order. The callback shares the record, so a delivery
//! that comes after the test's end finds it still there.
class HeardEvents {
 public:
  SubscriberList<ProxyEvent>::Callback callback() {
    return [heard = heard_](ProxyEvent event) {
      std::lock_guard lock(heard->mutex);
      heard->events.push_back(std::move(event));
      heard->arrived.notify_all();
      return true;
    };
  }
  //! Waits (bounded) until `count` events were heard and returns them all.
  std::vector<ProxyEvent> wait_for(std::size_t count) {
    std::unique_lock lock(heard_->mutex);
    EXPECT_TRUE(heard_->arrived.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return heard_->events.size() >= count; }))
        << "heard " << heard_->events.size() << " of " << count << " events";
    return heard_->events;
  }
  std::size_t count() {
    std::lock_guard lock(heard_->mutex);
    return heard_->events.size();
  }

 private:
  struct Heard {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<ProxyEvent> events;
  };
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

//! The summaries of an `exchanges` event (the test fails for another kind).
std::vector<ProxyExchangeSummary> exchanges_of(const ProxyEvent& event) {
  const auto* changed = std::get_if<ProxyExchangesEvent>(&event);
  EXPECT_NE(changed, nullptr) << proxy_event_json(event);
  return changed ? changed->exchanges : std::vector<ProxyExchangeSummary>{};
}

class ExchangeFeed : public ProxyFixture {
 protected:
  ProxyServer& proxy() { return *engine.proxy; }
  std::uint64_t subscribe(HeardEvents& heard) {
    return subscribe_proxy_events(proxy(), engine.runtime, heard.callback());
  }
};

TEST(ExchangeFeedBatch, EachExchangeOnceWithItsNewestCopyInFirstQueuedOrder) {
  auto summary = [](std::string id, std::uint32_t size) {
    ProxyExchangeSummary s;
    s.id = std::move(id);
    s.response_size = size;
    return s;
  };
  struct Case {
    std::vector<ProxyExchangeSummary> batch;
    std::vector<std::pair<std::string, std::uint32_t>> expected;
  };
  const std::vector<Case> cases{
      {{}, {}},
      {{summary("a", 1), summary("a", 2), summary("a", 3)}, {{"a", 3}}},
      {{summary("a", 1), summary("b", 1), summary("a", 2)}, {{"a", 2}, {"b", 1}}},
      {{summary("b", 1), summary("a", 1), summary("c", 1), summary("b", 9), summary("c", 8)},
       {{"b", 9}, {"a", 1}, {"c", 8}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& s : newest_summary_per_exchange(c.batch)) got.emplace_back(s.id, s.response_size);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ExchangeFeed, ThreeChangesOfOneExchangeInOneWindowLeaveAsOneEventWithTheLastCopy) {
  start_exchange_notifier(proxy(), engine.runtime, kLongWindowLimits);
  HeardEvents heard;
  subscribe(heard);
  const std::string id = record_sample_exchange(proxy());
  update_exchange(proxy(), id, [](ProxyExchangeRecord& r) { r.summary.status = 200; });
  update_exchange(proxy(), id, [](ProxyExchangeRecord& r) { r.summary.state = ProxyExchangeState::Complete; });
  heard.wait_for(1);
  // A later change is the next event: nothing else was sent in between.
  const std::string later = record_sample_exchange(proxy());
  const auto both = heard.wait_for(2);
  ASSERT_EQ(both.size(), 2u);
  const auto changed = exchanges_of(both[0]);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].id, id);
  EXPECT_EQ(changed[0].status, 200);
  EXPECT_EQ(changed[0].state, ProxyExchangeState::Complete);
  const auto next = exchanges_of(both[1]);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].id, later);
}

TEST_F(ExchangeFeed, TwoExchangesKeepTheOrderInWhichEachWasFirstQueued) {
  start_exchange_notifier(proxy(), engine.runtime, kLongWindowLimits);
  HeardEvents heard;
  subscribe(heard);
  const std::string a = record_sample_exchange(proxy(), "/a");
  const std::string b = record_sample_exchange(proxy(), "/b");
  update_exchange(proxy(), b, [](ProxyExchangeRecord& r) { r.summary.status = 201; });
  update_exchange(proxy(), a, [](ProxyExchangeRecord& r) { r.summary.status = 202; });
  const auto events = heard.wait_for(1);
  const auto changed = exchanges_of(events[0]);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].id, a);
  EXPECT_EQ(changed[0].status, 202);
  EXPECT_EQ(changed[1].id, b);
  EXPECT_EQ(changed[1].status, 201);
}

TEST_F(ExchangeFeed, AfterAClearAnOldExchangesUpdateSendsNothing) {
  HeardEvents heard;
  subscribe(heard);  // the capture feeds' own 60 ms window
  const std::string old_id = record_sample_exchange(proxy());
  ASSERT_EQ(exchanges_of(heard.wait_for(1)[0]).size(), 1u);
  clear_exchanges(proxy());
  const auto cleared = heard.wait_for(2);
  EXPECT_TRUE(std::holds_alternative<ProxyClearedEvent>(cleared[1]));
  EXPECT_EQ(proxy_event_json(cleared[1]), R"({"type":"cleared"})");

  update_exchange(proxy(), old_id, [](ProxyExchangeRecord& r) { r.summary.status = 200; });
  fail_exchange(proxy(), old_id, "gone", std::chrono::steady_clock::now());
  const std::string fresh = record_sample_exchange(proxy());
  const auto events = heard.wait_for(3);
  const auto changed = exchanges_of(events[2]);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].id, fresh);
  EXPECT_EQ(changed[0].seq, 2u);
}

TEST_F(ExchangeFeed, ChangesThatLeaveTheSummaryAsItWasQueueNothing) {
  HeardEvents heard;
  subscribe(heard);  // the capture feeds' own 60 ms window
  const std::string id = record_sample_exchange(proxy());
  ASSERT_EQ(exchanges_of(heard.wait_for(1)[0]).size(), 1u);

  // A timing and a request without a body: the record changes, its summary does not.
  update_exchange_detail(proxy(), id, [](ProxyExchangeRecord& r) { r.timing.connect_ms = 7; });
  store_request_body(proxy(), id, CapturedBody{"", std::nullopt, 0});
  const std::string marker = record_sample_exchange(proxy(), "/marker");
  const auto events = heard.wait_for(2);
  const auto changed = exchanges_of(events[1]);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].id, marker);
  const auto record = get_exchange_record(proxy(), id);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->timing.connect_ms, 7u);

  // A body that has a size changes the summary, which is queued.
  store_request_body(proxy(), id, CapturedBody{"abc", std::nullopt, 3});
  const auto later = heard.wait_for(3);
  const auto sized = exchanges_of(later[2]);
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_EQ(sized[0].id, id);
  EXPECT_EQ(sized[0].request_size, 3u);
  EXPECT_EQ(heard.count(), 3u);
}

TEST_F(ExchangeFeed, AChangeWaitsOutTheSixtyMillisecondWindow) {
  HeardEvents heard;
  subscribe(heard);
  const auto pushed = std::chrono::steady_clock::now();
  record_sample_exchange(proxy());
  heard.wait_for(1);
  EXPECT_GE(std::chrono::steady_clock::now() - pushed, std::chrono::milliseconds(60));
}

TEST_F(ExchangeFeed, ChangesBeforeTheFeedStartsAreDropped) {
  record_sample_exchange(proxy());  // nobody could hear it: the feed has not started
  HeardEvents heard;
  subscribe(heard);
  const std::string later = record_sample_exchange(proxy());
  const auto events = heard.wait_for(1);
  const auto changed = exchanges_of(events[0]);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].id, later);
}

TEST_F(ExchangeFeed, SubscriptionIdsAreNeverReusedAndANewSubscriberHearsOnlyLaterEvents) {
  HeardEvents first;
  HeardEvents second;
  HeardEvents third;
  EXPECT_EQ(subscribe(first), 1u);
  EXPECT_EQ(subscribe(second), 2u);
  unsubscribe_proxy_events(proxy(), 1);
  unsubscribe_proxy_events(proxy(), 99);  // nobody holds it: nothing changes
  EXPECT_EQ(subscribe(third), 3u);
  EXPECT_EQ(proxy().subscribers.ids(), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(third.count(), 0u);

  clear_exchanges(proxy());
  EXPECT_EQ(second.wait_for(1).size(), 1u);
  EXPECT_EQ(third.wait_for(1).size(), 1u);
  EXPECT_EQ(first.count(), 0u);
}

TEST_F(ExchangeFeed, ASubscriberThatCanReceiveNoMoreIsDropped) {
  HeardEvents kept;
  subscribe(kept);
  int refused = 0;
  subscribe_proxy_events(proxy(), engine.runtime, [&refused](ProxyEvent) {
    ++refused;
    return false;
  });
  clear_exchanges(proxy());
  clear_exchanges(proxy());
  EXPECT_EQ(kept.wait_for(2).size(), 2u);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(proxy().subscribers.ids(), (std::vector<std::uint64_t>{1}));
}

}  // namespace
}  // namespace corvanite
