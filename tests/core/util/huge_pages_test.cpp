// Faulting a buffer's pages in on a thread of its own: the bytes stay as they are, written
// before or while it runs, and an early stop returns at once.

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/util/huge_pages.h"

namespace corvanite {
namespace {

std::string patterned_text(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return bytes;
}

TEST(BackgroundPrefault, LeavesTheBytesAsTheyAre) {
  // Sizes under the threshold, around it, unaligned and large; offsets off page boundaries.
  for (const std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{4 * 1024 * 1024 - 1},
                                 std::size_t{4 * 1024 * 1024 + 4097}, std::size_t{21 * 1024 * 1024 + 3}}) {
    for (const std::size_t offset : {std::size_t{0}, std::size_t{17}}) {
      const std::string expected = patterned_text(size);
      std::string buffer = patterned_text(size + offset);
      std::memcpy(buffer.data() + offset, expected.data(), size);
      { const BackgroundPrefault prefault(buffer.data() + offset, size); }
      EXPECT_TRUE(buffer.compare(offset, size, expected) == 0) << size << "+" << offset;
    }
  }
}

TEST(BackgroundPrefault, WritesWhileItRunsAreKept) {
  // Fresh memory, filled front to back while the pages are being faulted in: what the
  // writer put anywhere is what stays.
  constexpr std::size_t kSize = 24 * 1024 * 1024 + 100;
  void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* bytes = static_cast<char*>(memory);
  const std::string expected = patterned_text(kSize);
  {
    const BackgroundPrefault prefault(bytes, kSize);
    for (std::size_t at = 0; at < kSize; at += 65'536) {
      std::memcpy(bytes + at, expected.data() + at, std::min<std::size_t>(65'536, kSize - at));
    }
  }
  EXPECT_EQ(std::memcmp(bytes, expected.data(), kSize), 0);
  ::munmap(memory, kSize);
}

TEST(BackgroundPrefault, NullOrEmptyRoomStartsNothing) {
  { const BackgroundPrefault none(nullptr, 64 * 1024 * 1024); }
  char one = 'x';
  { const BackgroundPrefault tiny(&one, 1); }
  EXPECT_EQ(one, 'x');
}

}  // namespace
}  // namespace corvanite
