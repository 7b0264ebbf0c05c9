// A connection's second task (joinable_task.h) on a strand of a real io_context, a
// coroutine or an operation whose handler ends it: a join returns once the task has
// ended, whether it ended before the join, while the join waited, or while a cancelled
// first wait of the join was under way, and however often its owner is cancelled.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "core/proxy/joinable_task.h"
#include "core/runtime/awaitable_tuple.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

//! How the owner meets the task's end.
enum class EndCourse {
  BeforeJoin,          //!< the task ends before the owner joins it
  DuringJoin,          //!< the task ends while the join waits
  AfterCancelledWait,  //!< the owner's first wait is cancelled; the task ends after it
};

struct EndCase {
  const char* name;
  EndCourse course;
  bool by_handler = false;  //!< the task is an operation whose handler ends it, not a coroutine
};

class JoinableTaskEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(JoinableTaskEnd, TheJoinReturnsOnlyOnceTheTaskHasEnded) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  std::vector<std::string> steps;
  asio::steady_timer release(strand);
  release.expires_at(asio::steady_timer::time_point::max());
  asio::cancellation_signal cancel_join;
  const EndCourse course = GetParam().course;

  auto task = [&]() -> asio::awaitable<void> {
    if (course != EndCourse::BeforeJoin) co_await release.async_wait(kTuple);
    steps.push_back("task ended");
  };
  auto owner = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    std::optional<JoinableTask> task_slot;
    if (GetParam().by_handler) {
      task_slot.emplace(executor);
      auto end_task = [&steps, ending = task_slot->ending()](auto&&...) {
        steps.push_back("task ended");
        ending();
      };
      if (course == EndCourse::BeforeJoin) asio::post(executor, end_task);
      else release.async_wait(end_task);
    } else {
      task_slot.emplace(executor, task());
    }
    JoinableTask& joined = *task_slot;
    if (course == EndCourse::BeforeJoin) {
      // Turns of the strand for the task to run to its end.
      for (int turn = 0; turn < 4 && !joined.ended(); ++turn) co_await asio::post(executor, asio::use_awaitable);
      EXPECT_TRUE(joined.ended());
    } else if (course == EndCourse::DuringJoin) {
      asio::post(executor, [&] { release.cancel(); });
    } else {
      asio::post(executor, [&] {
        cancel_join.emit(asio::cancellation_type::all);
        asio::post(strand, [&] { release.cancel(); });
      });
    }
    steps.push_back("join");
    co_await joined.join();
    EXPECT_TRUE(joined.ended());
    steps.push_back("joined");
  };
  bool done = false;
  asio::co_spawn(strand, owner(), asio::bind_cancellation_slot(cancel_join.slot(), [&](std::exception_ptr e) {
                   EXPECT_FALSE(e);
                   done = true;
                 }));
  io.run_for(5s);
  ASSERT_TRUE(done);
  const std::vector<std::string> expected = course == EndCourse::BeforeJoin
                                                ? std::vector<std::string>{"task ended", "join", "joined"}
                                                : std::vector<std::string>{"join", "task ended", "joined"};
  EXPECT_EQ(steps, expected);
}

INSTANTIATE_TEST_SUITE_P(Courses, JoinableTaskEnd,
                         ::testing::Values(EndCase{"BeforeJoin", EndCourse::BeforeJoin},
                                           EndCase{"DuringJoin", EndCourse::DuringJoin},
                                           EndCase{"AfterCancelledWait", EndCourse::AfterCancelledWait},
                                           EndCase{"HandlerBeforeJoin", EndCourse::BeforeJoin, true},
                                           EndCase{"HandlerDuringJoin", EndCourse::DuringJoin, true},
                                           EndCase{"HandlerAfterCancelledWait", EndCourse::AfterCancelledWait, true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST(JoinableTask, AnOwnerCancelledOverAndOverStillWaitsForItsTask) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  asio::steady_timer release(strand);
  release.expires_at(asio::steady_timer::time_point::max());
  asio::cancellation_signal cancel_owner;
  std::vector<std::string> steps;
  // What the owner lets go of after its join; the task writes into it once released (an
  // early join would free it first, which ASan reports).
  auto task = [&](std::vector<int>& shared) -> asio::awaitable<void> {
    co_await release.async_wait(kTuple);
    shared.assign(4096, 7);
    steps.push_back("task ended");
  };
  auto owner = [&]() -> asio::awaitable<void> {
    auto shared = std::make_unique<std::vector<int>>();
    JoinableTask joined(co_await asio::this_coro::executor, task(*shared));
    steps.push_back("join");
    co_await joined.join();
    EXPECT_TRUE(joined.ended());
    EXPECT_EQ(shared->size(), 4096u);
    steps.push_back("joined");
  };
  // Cancels the owner eight times while the task still waits, each once the join waits
  // again, then releases the task.
  constexpr int kCancels = 8;
  int cancels = 0;
  auto canceller = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < kCancels; ++i) {
      for (int turn = 0; turn < 4; ++turn) co_await asio::post(strand, asio::use_awaitable);
      cancel_owner.emit(asio::cancellation_type::all);
      ++cancels;
    }
    for (int turn = 0; turn < 4; ++turn) co_await asio::post(strand, asio::use_awaitable);
    release.cancel();
  };
  bool done = false;
  asio::co_spawn(strand, owner(), asio::bind_cancellation_slot(cancel_owner.slot(), [&](std::exception_ptr e) {
                   EXPECT_FALSE(e);
                   done = true;
                 }));
  asio::co_spawn(strand, canceller(), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  io.run_for(5s);
  ASSERT_TRUE(done);
  EXPECT_EQ(cancels, kCancels);
  EXPECT_EQ(steps, (std::vector<std::string>{"join", "task ended", "joined"}));
}

TEST(JoinableTask, ATaskThatThrowsIsEndedForItsJoin) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  bool joined_after_throw = false;
  auto task = []() -> asio::awaitable<void> {
    throw std::runtime_error("the task failed");
    co_return;
  };
  auto owner = [&]() -> asio::awaitable<void> {
    JoinableTask joined(co_await asio::this_coro::executor, task());
    co_await joined.join();
    joined_after_throw = joined.ended();
  };
  asio::co_spawn(strand, owner(), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  io.run_for(5s);
  EXPECT_TRUE(joined_after_throw);
}

}  // namespace
}  // namespace corvanite
