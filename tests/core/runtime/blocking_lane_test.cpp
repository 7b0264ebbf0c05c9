// A lane of the blocking pool: it never takes every worker, and a cancelled caller
// stops its job instead of waiting for it to end on its own.

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "core/runtime/blocking_lane.h"
#include "core/runtime/runtime.h"

#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(BlockingLane, StalledJobsOfOneKindLeaveOtherWorkRunning) {
  Runtime runtime(2, 4);
  BlockingLane lane(runtime.blocking_pool(), 4, 2);
  std::latch release(1);
  std::atomic<int> started{0};
  for (int i = 0; i < 6; ++i) {
    lane.post([&] {
      ++started;
      release.wait();
    });
  }
  // Two of the lane's jobs hold their places; the other four wait in the lane.
  corvanite::testing::poll_until([&] { return started.load() >= 2; }, std::chrono::seconds(1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started.load(), 2);

  std::promise<void> other;
  asio::post(runtime.blocking_pool(), [&other] { other.set_value(); });
  EXPECT_EQ(other.get_future().wait_for(5s), std::future_status::ready);

  release.count_down();
  corvanite::testing::poll_until([&] { return started.load() >= 6; }, std::chrono::seconds(2));
  EXPECT_EQ(started.load(), 6);
}

TEST(BlockingLane, CancellingTheCallerStopsTheJob) {
  Runtime runtime(2, 2);
  asio::cancellation_signal signal;
  auto strand = asio::make_strand(runtime.executor());
  std::promise<Result<int>> done;
  auto future = done.get_future();
  std::atomic<bool> job_running{false};
  auto caller = [&runtime, &job_running]() -> asio::awaitable<Result<int>> {
    co_await asio::this_coro::throw_if_cancelled(false);
    // Bounded: a job that never saw the stop would end after 20 s and fail the check.
    auto job = [&job_running](const std::atomic<bool>& stop) -> Result<int> {
      job_running = true;
      for (int step = 0; step < 4000; ++step) {
        if (stop.load()) return make_error(CoreErrorKind::Cancelled, "stopped");
        std::this_thread::sleep_for(5ms);
      }
      return 1;
    };
    co_return co_await spawn_stoppable(runtime.body_file_reads(), std::move(job));
  };
  asio::co_spawn(strand, caller(),
                 asio::bind_cancellation_slot(signal.slot(), [&done](std::exception_ptr error, Result<int> value) {
                   if (error) value = std::unexpected(CoreError{CoreErrorKind::Internal, "threw"});
                   done.set_value(std::move(value));
                 }));
  corvanite::testing::poll_until([&] { return job_running.load(); }, std::chrono::seconds(2));
  ASSERT_TRUE(job_running.load());
  const auto cancelled_at = std::chrono::steady_clock::now();
  asio::post(strand, [&signal] { signal.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 2s);
  auto value = future.get();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "stopped");
}

}  // namespace
}  // namespace corvanite
