// Stops registered with stop_on_shutdown: shutdown calls them before it waits for the
// blocking workers, so a job that waits until it is told to end does not hold shutdown;
// a stop whose handle was dropped is not called, and one registered once shutdown has
// begun is called at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

//! A flag a blocking job waits on, as a script phase waits on its host.
struct StopFlag {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
  }
  //! Waits until stopped, at most `limit`; true when stopped.
  bool wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [this] { return stopped; });
  }
};

TEST(ShutdownStops, ShutdownStopsBlockingWorkBeforeWaitingForIt) {
  auto runtime = std::make_unique<Runtime>(2, 2);
  auto flag = std::make_shared<StopFlag>();
  std::promise<void> started;
  std::promise<bool> ended;
  ShutdownStop registration = runtime->stop_on_shutdown([flag] { flag->stop(); });
  boost::asio::post(runtime->blocking_pool(), [&, flag] {
    started.set_value();
    ended.set_value(flag->wait(std::chrono::seconds(30)));
  });
  started.get_future().wait();

  // A dropped registration is never called.
  std::atomic<int> dropped_calls{0};
  { ShutdownStop dropped = runtime->stop_on_shutdown([&] { ++dropped_calls; }); }

  const auto began = std::chrono::steady_clock::now();
  runtime->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));  // not the job's 30 s
  auto was_stopped = ended.get_future();
  ASSERT_EQ(was_stopped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(was_stopped.get());
  EXPECT_EQ(dropped_calls.load(), 0);

  // Once shutdown has begun, a stop is called as it is registered.
  std::atomic<int> late_calls{0};
  ShutdownStop late = runtime->stop_on_shutdown([&] { ++late_calls; });
  EXPECT_EQ(late_calls.load(), 1);
  registration.reset();
  late.reset();
  runtime.reset();
}

TEST(ShutdownStops, AHandleMayOutliveItsRuntime) {
  std::atomic<int> calls{0};
  ShutdownStop kept;
  {
    Runtime runtime(1, 1);
    kept = runtime.stop_on_shutdown([&] { ++calls; });
  }
  EXPECT_EQ(calls.load(), 1);
  kept.reset();  // the list it names is shared: nothing is left dangling
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace corvanite
