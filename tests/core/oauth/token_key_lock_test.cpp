// The per-key lock of token requests: a second task waits for the first to let go, other
// keys never wait, and a cancelled wait holds nothing.

#include <future>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include "core/oauth/token_key_lock.h"
#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

// Coroutines on the runtime's threads write here at once, so add() takes the mutex. The test reads
// lines without it, but only after the futures of the writers are ready.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
};

// The key and the name are taken by value because the coroutine outlives the call that starts it;
// log and locked must outlive the coroutine. The guard lives to the end of the body, so "releases"
// is logged while the key is still held, and a later "locked" of the same key cannot come before
// it.
asio::awaitable<void> hold(std::string key, std::string name, Log& log, std::promise<void>* locked,
                           std::chrono::milliseconds for_how_long) {
  auto guard = co_await lock_token_key(key);
  EXPECT_TRUE(guard);
  log.add(name + " locked");
  if (locked) locked->set_value();
  asio::steady_timer timer(co_await asio::this_coro::executor, for_how_long);
  co_await timer.async_wait(asio::use_awaitable);
  log.add(name + " releases");
}

TEST(TokenKeyLock, SecondHolderWaitsForTheFirstOfTheSameKeyOnly) {
  Runtime runtime{2, 1};
  Log log;
  std::promise<void> a_locked;
  auto a_done = asio::co_spawn(runtime.io(), hold("k", "a", log, &a_locked, std::chrono::milliseconds(200)),
                               asio::use_future);
  // Without this wait "b" could take "k" before "a" does, and the order checked below would be
  // left to chance.
  a_locked.get_future().wait();
  auto other_done = asio::co_spawn(runtime.io(), hold("other", "c", log, nullptr, std::chrono::milliseconds(0)),
                                   asio::use_future);
  auto b_done = asio::co_spawn(runtime.io(), hold("k", "b", log, nullptr, std::chrono::milliseconds(0)),
                               asio::use_future);
  for (auto* done : {&a_done, &b_done, &other_done}) {
    // The time limit turns a lock that is never released into a failed test instead of a hang.
    ASSERT_EQ(done->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  const auto at = [&](const std::string& line) {
    return std::find(log.lines.begin(), log.lines.end(), line) - log.lines.begin();
  };
  EXPECT_LT(at("a releases"), at("b locked"));
  EXPECT_LT(at("c releases"), at("a releases"));  // another key never waits
}

TEST(TokenKeyLock, ACancelledWaitHoldsNothing) {
  Runtime runtime{2, 1};
  Log log;
  std::promise<void> a_locked;
  auto a_done = asio::co_spawn(runtime.io(), hold("k", "a", log, &a_locked, std::chrono::milliseconds(300)),
                               asio::use_future);
  a_locked.get_future().wait();
  asio::cancellation_signal cancel;
  auto waiting = asio::co_spawn(runtime.io(), lock_token_key("k"),
                                asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  // Gives the second task time to start waiting on "k", well inside the 300 ms for which "a" holds
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  asio::post(runtime.io(), [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Cancellation comes back as an error in the result, so get() has a value to return here.
  auto outcome = waiting.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, CoreErrorKind::Cancelled);
  ASSERT_EQ(a_done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The key is free again: the cancelled waiter did not keep it.
  auto next = asio::co_spawn(runtime.io(), lock_token_key("k"), asio::use_future);
  ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(next.get());
}

}  // namespace
}  // namespace corvanite
