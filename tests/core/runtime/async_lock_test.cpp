// The lock coroutines hold across waits: one holder at a time, across real waits on
// several io threads, handed on in the order the waiters came, and never holding a thread.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/async_lock.h"
#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

TEST(AsyncLock, OneHolderAtATimeAcrossWaitsOnSeveralThreads) {
  Runtime runtime(4, 1);
  AsyncLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  constexpr int kHolders = 40;
  std::vector<std::future<void>> done;
  for (int i = 0; i < kHolders; ++i) {
    done.push_back(asio::co_spawn(
        asio::make_strand(runtime.io()),
        [&]() -> asio::awaitable<void> {
          AsyncLock::Guard guard = co_await lock.lock();
          const int now = inside.fetch_add(1) + 1;
          int seen = most_inside.load();
          while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
          }
          // A real wait while the lock is held: the other holders must still wait.
          asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
          (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
          inside.fetch_sub(1);
        },
        asio::use_future));
  }
  for (auto& d : done) ASSERT_EQ(d.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(most_inside.load(), 1);
  // Released by the last holder: a new caller takes it at once.
  auto again = asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<bool> {
        AsyncLock::Guard guard = co_await lock.lock();
        co_return true;
      },
      asio::use_future);
  ASSERT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(AsyncLock, WaitersTakeTheLockInTheOrderTheyCame) {
  // One io thread: the waiters start in the order they were spawned.
  Runtime runtime(1, 1);
  AsyncLock lock;
  std::mutex order_mutex;
  std::vector<int> order;
  std::promise<void> release;
  auto released = release.get_future().share();
  // The first holder keeps the lock until the test lets it go, so every other one queues.
  auto first = asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<void> {
        AsyncLock::Guard guard = co_await lock.lock();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
          timer.expires_after(std::chrono::milliseconds(2));
          (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
      },
      asio::use_future);
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 8; ++i) {
    waiters.push_back(asio::co_spawn(
        runtime.io(),
        [&, i]() -> asio::awaitable<void> {
          AsyncLock::Guard guard = co_await lock.lock();
          std::lock_guard keep(order_mutex);
          order.push_back(i);
        },
        asio::use_future));
  }
  release.set_value();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  for (auto& w : waiters) ASSERT_EQ(w.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace corvanite
