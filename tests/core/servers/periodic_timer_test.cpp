// The test server's periodic timer under a server's stop: a stream that is between two
// ticks when its task is cancelled (the cancellation then ends no wait) still ends at its
// next tick instead of waiting out its period.

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/runtime/task_group.h"
#include "core/demo_servers/test_server/periodic_timer.h"

#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

//! Ticks once, then keeps its strand busy with steps that take no cancellation (as a
//! stream formatting and handing over an event does) until the cancellation has been
//! delivered between two of them, then waits for its next tick, an hour away.
asio::awaitable<void> stream_between_ticks(std::atomic<bool>& busy, std::atomic<int>& ticks) {
  PeriodicTimer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  if (co_await timer.tick()) ++ticks;
  busy = true;
  for (int step = 0; step < 10'000'000; ++step) {
    if (co_await task_cancelled()) break;
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  if (co_await timer.tick()) ++ticks;
}

TEST(PeriodicTimer, ACancellationBetweenTicksEndsTheNextOne) {
  Runtime runtime(2, 1);
  auto group = TaskGroup::create();
  std::atomic<bool> busy{false};
  std::atomic<int> ticks{0};
  group->spawn(asio::make_strand(runtime.io()), stream_between_ticks(busy, ticks));
  corvanite::testing::poll_until([&] { return busy.load(); }, std::chrono::seconds(2));
  ASSERT_TRUE(busy);
  group->stop();  // lands while the stream is between two steps, with no wait to end
  EXPECT_TRUE(group->wait_empty(5s)) << "the stream waited out its hour-long tick";
  EXPECT_EQ(ticks.load(), 1);
}

}  // namespace
}  // namespace corvanite
