// Things handed to the release thread are dropped there, not on the caller's thread, and
// none outlives the releaser.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/deferred_release.h"

namespace corvanite {
namespace {

//! Where each dropped thing's destructor ran.
struct Drops {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return threads.size();
  }
};

std::shared_ptr<const void> tracked(Drops& drops) {
  return std::shared_ptr<const int>(new int(7), [&drops](const int* value) {
    {
      std::lock_guard lock(drops.mutex);
      drops.threads.push_back(std::this_thread::get_id());
    }
    delete value;
  });
}

//! Things handed over by move: a braced list would leave copies in its own array, which the
//! caller drops after the hand-over, so that the caller could hold the last owner.
template <class... Things>
std::vector<std::shared_ptr<const void>> moved(Things&&... things) {
  std::vector<std::shared_ptr<const void>> out;
  (out.push_back(std::forward<Things>(things)), ...);
  return out;
}

//! Waits (at most 10 s) until `count` things were dropped.
bool dropped(Drops& drops, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (drops.count() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(DeferredRelease, DropsWhatItIsHandedOnItsOwnThread) {
  Drops drops;
  DeferredRelease release;
  release.release(moved(tracked(drops), nullptr, tracked(drops)));
  ASSERT_TRUE(dropped(drops, 2));
  release.release(moved(tracked(drops)));
  ASSERT_TRUE(dropped(drops, 3));
  std::lock_guard lock(drops.mutex);
  for (const auto& thread : drops.threads) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(drops.threads[0], drops.threads[2]);  // one thread for every hand-over
}

TEST(DeferredRelease, AThingStillHeldElsewhereLivesOnAndNothingOutlivesTheReleaser) {
  Drops drops;
  std::shared_ptr<const void> kept = tracked(drops);
  {
    DeferredRelease release;
    release.release({kept});
    std::vector<std::shared_ptr<const void>> many;
    for (int i = 0; i < 100; ++i) many.push_back(tracked(drops));
    release.release(std::move(many));
    release.release({});  // nothing: no thread woken for it
  }
  EXPECT_EQ(drops.count(), 100u);  // every one handed over, except the one kept here
  kept.reset();
  EXPECT_EQ(drops.count(), 101u);
}

}  // namespace
}  // namespace corvanite
