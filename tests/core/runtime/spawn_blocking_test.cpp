// Blocking jobs awaited from coroutines on the io threads, including callers that are
// cancelled while their job runs.

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

Result<int> run_on_io(Runtime& runtime, asio::awaitable<Result<int>> work) {
  std::promise<Result<int>> done;
  auto future = done.get_future();
  asio::co_spawn(runtime.executor(), std::move(work), [&done](std::exception_ptr error, Result<int> value) {
    if (error) value = std::unexpected(CoreError{CoreErrorKind::Internal, "coroutine threw"});
    done.set_value(std::move(value));
  });
  return future.get();
}

TEST(SpawnBlocking, ReturnsTheJobsResultAndTurnsAThrowIntoAnError) {
  Runtime runtime(2, 2);
  auto value = run_on_io(runtime, [&runtime]() -> asio::awaitable<Result<int>> {
    auto job = [] { return Result<int>(41 + 1); };
    co_return co_await spawn_blocking(runtime.blocking_pool(), std::move(job));
  }());
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42);

  auto thrown = run_on_io(runtime, [&runtime]() -> asio::awaitable<Result<int>> {
    auto job = []() -> Result<int> { throw std::runtime_error("disk on fire"); };
    co_return co_await spawn_blocking(runtime.blocking_pool(), std::move(job));
  }());
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "Worker task failed: disk on fire");
}

// A cancellation that races the job's end must neither crash nor lose the caller: the
// caller always resumes once, with the job's result.
TEST(SpawnBlocking, CancellingTheCallerWhileTheJobRunsIsSafe) {
  Runtime runtime(2, 2);
  for (int round = 0; round < 300; ++round) {
    asio::cancellation_signal signal;
    // The caller and its cancellation share one strand, as an engine task and its
    // cancel do: a signal is not safe to emit while its coroutine runs elsewhere.
    auto strand = asio::make_strand(runtime.executor());
    std::promise<Result<int>> done;
    auto future = done.get_future();
    auto caller = [&runtime, &signal, strand, round]() -> asio::awaitable<Result<int>> {
      // As the engine's tasks do: a cancelled wait reports through the result.
      co_await asio::this_coro::throw_if_cancelled(false);
      // The job itself asks for the cancellation, so it lands while the caller waits or
      // just after.
      auto job = [&signal, strand, round] {
        asio::post(strand, [&signal] { signal.emit(asio::cancellation_type::terminal); });
        if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return Result<int>(round);
      };
      co_return co_await spawn_blocking(runtime.blocking_pool(), std::move(job));
    };
    asio::co_spawn(strand, caller(),
                   asio::bind_cancellation_slot(signal.slot(), [&done](std::exception_ptr error, Result<int> value) {
                     if (error) value = std::unexpected(CoreError{CoreErrorKind::Cancelled, "cancelled"});
                     done.set_value(std::move(value));
                   }));
    auto value = future.get();
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(*value, round);
  }
}

}  // namespace
}  // namespace corvanite
