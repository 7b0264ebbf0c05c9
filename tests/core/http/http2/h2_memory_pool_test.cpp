// The HTTP/2 library's memory pool: blocks used again, contents kept across a resize,
// zeroed blocks zero even when used again, and what it keeps bounded.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/http/http2/h2_memory_pool.h"

namespace corvanite {
namespace {

// Exercises H2MemoryPool through allocate, reallocate, allocate_zeroed and release, with
// kept_bytes() showing how much the pool holds back for later. Each test builds its own pool, so
// the kept count starts at zero, and gives its blocks back before that pool goes out of scope.
// This helper checks that an address suits the strictest fundamental alignment, as memory from
// malloc would.
bool aligned(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t) == 0; }

TEST(H2MemoryPool, AFreedBlockIsHandedOutAgainForTheNextOfItsSize) {
  if (!H2MemoryPool::kKeepsFreeBlocks) GTEST_SKIP() << "sanitizer builds give every block to malloc";
  H2MemoryPool pool;
  void* first = pool.allocate(100);
  ASSERT_NE(first, nullptr);
  pool.release(first);
  EXPECT_GT(pool.kept_bytes(), 0u);
  // 100 and 120 bytes fall in one class, so the same pointer must come back and the kept count
  // must drop to zero.
  EXPECT_EQ(pool.allocate(120), first);  // the same size class
  EXPECT_EQ(pool.kept_bytes(), 0u);
  pool.release(first);
  pool.release(nullptr);
}

TEST(H2MemoryPool, ResizingKeepsTheContentsAcrossClassesAndLargeBlocks) {
  struct Case {
    std::size_t from;
    std::size_t to;
  };
  const Case cases[] = {{10, 50},   {10, 200},   {200, 10},  {200, 1024},  {1024, 1025},
                        {300, 2000}, {2000, 5000}, {5000, 100}, {0, 64}};
  H2MemoryPool pool;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    auto* block = static_cast<unsigned char*>(pool.allocate(c.from));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(aligned(block));
    // The step of 7 makes the pattern repeat only after 256 bytes (1, 8, 15, ...), so contents
    // copied to a slightly wrong offset do not match.
    for (std::size_t i = 0; i < c.from; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
    auto* resized = static_cast<unsigned char*>(pool.reallocate(block, c.to));
    ASSERT_NE(resized, nullptr);
    EXPECT_TRUE(aligned(resized));
    for (std::size_t i = 0; i < std::min(c.from, c.to); ++i) {
      ASSERT_EQ(resized[i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
    }
    std::memset(resized, 0xab, c.to);  // the whole new size is writable
    pool.release(resized);
  }
  void* fresh = pool.reallocate(nullptr, 40);
  ASSERT_NE(fresh, nullptr);
  pool.release(fresh);
}

TEST(H2MemoryPool, ZeroedBlocksAreZeroWhenUsedAgainAndOverflowIsRefused) {
  H2MemoryPool pool;
  auto* dirty = static_cast<unsigned char*>(pool.allocate(256));
  std::memset(dirty, 0xff, 256);
  pool.release(dirty);
  // 32 * 8 is the 256 bytes just filled with 0xff, so a block used again without clearing would
  // show them.
  auto* zeroed = static_cast<unsigned char*>(pool.allocate_zeroed(32, 8));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zeroed[i], 0) << "byte " << i;
  pool.release(zeroed);
  // The product does not fit in size_t, so it must be refused, not wrapped.
  EXPECT_EQ(pool.allocate_zeroed(std::numeric_limits<std::size_t>::max() / 2, 4), nullptr);
  // Only 4 bytes remain below the maximum, so adding more than that to the size would wrap to a
  // tiny request.
  EXPECT_EQ(pool.allocate(std::numeric_limits<std::size_t>::max() - 4), nullptr);
}

TEST(H2MemoryPool, WhatItKeepsStaysWithinItsBound) {
  H2MemoryPool pool;
  std::vector<void*> blocks;
  // All 2,000 blocks, 100 to 999 bytes each and 1,029,000 bytes together, are live at once, so the
  // releases below come as one burst.
  for (int i = 0; i < 2'000; ++i) blocks.push_back(pool.allocate(static_cast<std::size_t>(100 + i % 900)));
  for (void* block : blocks) pool.release(block);
  EXPECT_LE(pool.kept_bytes(), H2MemoryPool::kMostKeptBytes);
  if (H2MemoryPool::kKeepsFreeBlocks) {
    // The lower bound shows that the pool really keeps blocks; keeping nothing would also pass the
    // upper one.
    EXPECT_GT(pool.kept_bytes(), H2MemoryPool::kMostKeptBytes / 2);
  }
}

}  // namespace
}  // namespace corvanite
