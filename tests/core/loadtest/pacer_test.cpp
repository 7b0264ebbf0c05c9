// The rate schedule on a fake clock: an unset rate, the catch-up after a stall, and the
// wait for a slot that lies ahead; and slots claimed from many threads at once.

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/run/pacer.h"

namespace corvanite {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

TEST(LoadPacerClaims, UnsetIntervalAsksToLookAgainWithoutTakingASlot) {
  LoadPacer pacer;
  const LoadRateClaim claim = claim_rate_slot_at(pacer, 5 * kMs);
  EXPECT_TRUE(claim.unset);
  EXPECT_EQ(pacer.next_slot_ns.load(), 0u);
  EXPECT_EQ(LoadPacer::kUnsetRetry, std::chrono::milliseconds(20));
}

TEST(LoadPacerClaims, AfterAStallElevenGoAtOnceThenOneMillisecondApart) {
  LoadPacer pacer;
  pacer.interval_ns = 1 * kMs;
  const std::uint64_t now = 1000 * kMs;  // a 1 s stall since the first slot
  for (int i = 0; i < 11; ++i) EXPECT_EQ(claim_rate_slot_at(pacer, now).wait_ns, 0u) << "claim " << i;
  for (std::uint64_t k = 1; k <= 5; ++k) EXPECT_EQ(claim_rate_slot_at(pacer, now).wait_ns, k * kMs);
}

TEST(LoadPacerClaims, SlowRateMakesTheSecondClaimWaitTheRestOfTheInterval) {
  LoadPacer pacer;
  pacer.interval_ns = 100 * kMs;
  EXPECT_EQ(claim_rate_slot_at(pacer, 0).wait_ns, 0u);
  EXPECT_EQ(claim_rate_slot_at(pacer, 10 * kMs).wait_ns, 90 * kMs);
}

TEST(LoadPacerConcurrency, ClaimsFromManyThreadsTakeDistinctSlots) {
  LoadPacer pacer;
  pacer.interval_ns = 1000;
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::vector<std::vector<std::uint64_t>> waits(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) waits[t].push_back(claim_rate_slot_at(pacer, 0).wait_ns);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> all;
  for (const auto& w : waits) all.insert(w.begin(), w.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach)) << "every slot claimed once";
  EXPECT_EQ(pacer.next_slot_ns.load(), static_cast<std::uint64_t>(kThreads * kEach) * 1000);
}

}  // namespace
}  // namespace corvanite
