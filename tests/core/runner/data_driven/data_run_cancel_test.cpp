// The watch of a data run's cancel: called once when the cancel comes while it is kept, at
// once when the cancel came before it, never once it is dropped; a cancel from another
// thread reaches it too.

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/runner/data_driven/data_run_cancel.h"

namespace corvanite {
namespace {

TEST(DataRunCancelWatch, CallsEachKeptWatchOnceAndNoDroppedOne) {
  struct Case {
    const char* name;
    bool cancel_first;   //!< the cancel comes before the watch is made
    bool drop_first;     //!< the watch is dropped before the cancel
    int cancels;         //!< how often request() is called
    int expected_calls;
  };
  const Case cases[] = {
      {"kept, then cancelled", false, false, 1, 1},
      {"kept, cancelled twice", false, false, 2, 1},
      {"cancelled before the watch", true, false, 1, 1},
      {"dropped before the cancel", false, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataRunCancel cancel;
    int calls = 0;
    if (c.cancel_first) cancel.request();
    auto watch = cancel.watch([&calls] { ++calls; });
    if (c.drop_first) watch.reset();
    for (int i = 0; i < c.cancels; ++i) cancel.request();
    EXPECT_EQ(calls, c.expected_calls);
    EXPECT_TRUE(cancel.requested());
  }
}

TEST(DataRunCancelWatch, ACancelFromAnotherThreadReachesTheWatch) {
  DataRunCancel cancel;
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto watch = cancel.watch([calls] { calls->fetch_add(1); });
  std::thread other([&cancel] { cancel.request(); });
  other.join();
  EXPECT_EQ(calls->load(), 1);
  watch.reset();
  EXPECT_EQ(calls->load(), 1);
}

}  // namespace
}  // namespace corvanite
