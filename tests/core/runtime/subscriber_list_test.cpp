// The subscribers of an event feed: ids, order, refusers dropped after the round, and
// callbacks that change the list while a broadcast runs.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/subscriber_list.h"

namespace corvanite {
namespace {

TEST(SubscriberList, IdsStartAtOneAndAreNeverReused) {
  SubscriberList<int> list;
  const auto first = list.add([](int) { return true; });
  const auto second = list.add([](int) { return true; });
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_TRUE(list.remove(first));
  EXPECT_FALSE(list.remove(first));
  EXPECT_EQ(list.add([](int) { return true; }), 3u);
  EXPECT_EQ(list.ids(), (std::vector<std::uint64_t>{2, 3}));
}

TEST(SubscriberList, ARefuserIsCalledThenDroppedWhileTheOthersKeepReceiving) {
  SubscriberList<std::string> list;
  std::vector<std::string> log;
  list.add([&log](std::string event) {
    log.push_back("a:" + event);
    return true;
  });
  list.add([&log](std::string event) {
    log.push_back("b:" + event);
    return false;
  });
  list.add([&log](std::string event) {
    log.push_back("c:" + event);
    return true;
  });
  list.broadcast("one");
  list.broadcast("two");
  EXPECT_EQ(log, (std::vector<std::string>{"a:one", "b:one", "c:one", "a:two", "c:two"}));
  EXPECT_EQ(list.ids(), (std::vector<std::uint64_t>{1, 3}));
}

// The callbacks run outside the lock: one may subscribe or unsubscribe during the round.
// The newcomer first sees the next event; the one removed still gets the current one.
TEST(SubscriberList, CallbacksMayChangeTheListDuringABroadcast) {
  SubscriberList<int> list;
  std::vector<std::string> log;
  std::uint64_t later = 0;
  list.add([&](int event) {
    log.push_back("first:" + std::to_string(event));
    if (event == 1) {
      list.remove(later);
      list.add([&log](int e) {
        log.push_back("new:" + std::to_string(e));
        return true;
      });
    }
    return true;
  });
  later = list.add([&log](int event) {
    log.push_back("later:" + std::to_string(event));
    return true;
  });
  list.broadcast(1);
  list.broadcast(2);
  EXPECT_EQ(log, (std::vector<std::string>{"first:1", "later:1", "first:2", "new:2"}));
}

// Broadcasts from several threads while others subscribe and unsubscribe (run under the
// thread sanitizer): every delivery reaches a live subscriber and nothing is lost.
TEST(SubscriberList, ConcurrentBroadcastsAndChangesStayConsistent) {
  SubscriberList<int> list;
  std::atomic<int> delivered{0};
  const auto steady = list.add([&delivered](int) {
    delivered.fetch_add(1);
    return true;
  });
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&list] {
      for (int i = 0; i < kRounds; ++i) list.broadcast(i);
    });
  }
  threads.emplace_back([&list] {
    for (int i = 0; i < kRounds; ++i) {
      const auto id = list.add([i](int) { return i % 2 == 0; });
      if (i % 3 == 0) list.remove(id);
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(delivered.load(), 3 * kRounds);
  const auto ids = list.ids();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), steady);
}

}  // namespace
}  // namespace corvanite
