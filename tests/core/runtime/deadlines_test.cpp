// The io_context's shared limits: each passed limit is called once, a cancelled one
// never, and a limit sooner than those already kept is not held back by them.

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "core/runtime/deadlines.h"
#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using Clock = Deadlines::Clock;

TEST(Deadlines, PassedLimitsAreCalledOnceAndCancelledOnesNever) {
  Runtime runtime(2, 1);
  Deadlines& deadlines = deadlines_of(runtime);
  std::atomic<int> calls{0};
  std::atomic<int> cancelled_calls{0};
  std::promise<void> called;
  const auto dropped = deadlines.add(Clock::now() + 1ms, [&] { ++cancelled_calls; });
  EXPECT_TRUE(deadlines.cancel(dropped));
  EXPECT_FALSE(deadlines.cancel(dropped));
  const auto kept = deadlines.add(Clock::now() + 1ms, [&] {
    ++calls;
    called.set_value();
  });
  ASSERT_EQ(called.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(deadlines.cancel(kept));  // already called
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(cancelled_calls.load(), 0);
  EXPECT_FALSE(deadlines.cancel(Deadlines::Handle{}));
}

TEST(Deadlines, ASoonerLimitIsNotHeldBackByLaterOnes) {
  Runtime runtime(2, 1);
  Deadlines& deadlines = deadlines_of(runtime);
  std::atomic<bool> late_called{false};
  std::promise<void> soon_called;
  const auto late = deadlines.add(Clock::now() + 1h, [&] { late_called = true; });
  // Added after the later one, due before it: the shared timer is set again for it.
  const auto soon = deadlines.add(Clock::now() + 5ms, [&] { soon_called.set_value(); });
  ASSERT_EQ(soon_called.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(late_called.load());
  EXPECT_TRUE(deadlines.cancel(late));
  EXPECT_FALSE(deadlines.cancel(soon));
}

TEST(Deadlines, ManyLimitsInAnyOrderAreEachCalledOnce) {
  Runtime runtime(2, 1);
  Deadlines& deadlines = deadlines_of(runtime);
  constexpr int kCount = 200;
  auto calls = std::make_shared<std::array<std::atomic<int>, kCount>>();
  std::atomic<int> done{0};
  std::promise<void> all_called;
  const auto base = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    // Interleaved due times: every other limit sooner than the one before it.
    const auto at = base + std::chrono::microseconds((i % 2 == 0 ? i : kCount - i) * 50);
    deadlines.add(at, [calls, i, &done, &all_called] {
      ++(*calls)[i];
      if (++done == kCount) all_called.set_value();
    });
  }
  ASSERT_EQ(all_called.get_future().wait_for(10s), std::future_status::ready);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ((*calls)[i].load(), 1) << i;
}

TEST(Deadlines, LimitsStillKeptWhenTheRuntimeStopsAreDroppedUncalled) {
  std::atomic<bool> called{false};
  auto held = std::make_shared<int>(1);
  {
    Runtime runtime(2, 1);
    deadlines_of(runtime).add(Clock::now() + 1h, [&called, held] { called = true; });
  }
  EXPECT_FALSE(called.load());
  EXPECT_EQ(held.use_count(), 1);  // the limit's function is gone with the runtime
}

}  // namespace
}  // namespace corvanite
