// Random (version 4) UUIDs: their text form and that they do not repeat.

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/uuid.h"

namespace corvanite {
namespace {

//! Whether `id` is the hyphenated text of a version 4 UUID.
::testing::AssertionResult is_v4_text(const std::string& id) {
  // Comes first so that the fixed positions read below, up to 23, exist.
  if (id.size() != 36u) return ::testing::AssertionFailure() << id << " has " << id.size() << " characters";
  for (std::size_t at = 0; at < id.size(); ++at) {
    // The groups have 8, 4, 4, 4 and 12 digits, which puts the hyphens at these places. The digits
    // must be lower case.
    const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
    if (hyphen ? id[at] != '-' : std::string("0123456789abcdef").find(id[at]) == std::string::npos) {
      return ::testing::AssertionFailure() << id << ": character " << at;
    }
  }
  if (id[14] != '4') return ::testing::AssertionFailure() << id << ": version";
  // The variant is the top two bits of the fourth group, binary 10, which leaves 8, 9, a or b as
  // its first digit.
  if (std::string("89ab").find(id[19]) == std::string::npos) return ::testing::AssertionFailure() << id << ": variant";
  return ::testing::AssertionSuccess();
}

TEST(UuidV4, HasTheVersionAndVariantBitsAndDoesNotRepeat) {
  // The system's source read each time, and the thread's buffered generator: 1,000 ids
  // take the buffer through many refills.
  for (auto* make : {&uuid_v4, &thread_uuid_v4}) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
      const std::string id = make();
      ASSERT_TRUE(is_v4_text(id));
      seen.insert(id);
    }
    // A set drops duplicates, so a repeated id would leave it short of 1,000.
    EXPECT_EQ(seen.size(), 1000u);
  }
}

TEST(UuidV4, ThreadsDrawIdsOfTheirOwn) {
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  // Sized before the threads start and not resized after, so each thread can append to its own
  // inner vector without a lock.
  std::vector<std::vector<std::string>> drawn(kThreads);
  {
    // A jthread joins when destroyed, so the end of this block waits for all of them before
    // `drawn` is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&drawn, t] {
        for (int i = 0; i < kEach; ++i) drawn[t].push_back(thread_uuid_v4());
      });
    }
  }
  std::set<std::string> seen;
  for (const auto& ids : drawn) {
    for (const auto& id : ids) {
      ASSERT_TRUE(is_v4_text(id));
      seen.insert(id);
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(UuidV4, PrefixedFromHalvesSetsTheVersionAndVariantOverWhateverTheyHold) {
  struct Row {
    std::uint64_t high, low;
    const char* id;
  };
  // The two literals of an id are the high and the low half. In the last row the high half ends in
  // cdef and its c becomes the version 4, while the low half's leading f, binary 1111, becomes
  // 1011, a b. Those six bits are overwritten and the others pass through unchanged.
  for (const Row& row : {
           Row{0, 0, "px-0000000000004000" "8000000000000000"},
           Row{~0ull, ~0ull, "px-ffffffffffff4fff" "bfffffffffffffff"},
           Row{0x0123456789abcdefull, 0xfedcba9876543210ull, "px-0123456789ab4def" "bedcba9876543210"},
       }) {
    EXPECT_EQ(prefixed_uuid_v4_hex("px-", row.high, row.low), row.id);
  }
  EXPECT_EQ(prefixed_uuid_v4_hex("", 0, 0), "00000000000040008000000000000000");
}

}  // namespace
}  // namespace corvanite
