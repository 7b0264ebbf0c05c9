// The SHA-256 of a buffer taken while a writer fills it front to back: the digest of the
// whole, whatever the steps; an abandoned fill gives none and the thread is gone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/background_sha256.h"
#include "core/util/sha256.h"

namespace corvanite {
namespace {

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 0x9e3779b9u;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct FillCase {
  const char* name;
  std::size_t size;
  std::size_t already;              //!< bytes in place before the hasher starts
  std::vector<std::size_t> steps;   //!< repeated until the buffer is full
  std::size_t last = 0;             //!< when set, the final step is exactly this long
};

TEST(BackgroundSha256, DigestIsTheWholeBuffersForAnySteps) {
  const std::vector<FillCase> cases = {
      {"one step", 3 * 1024 * 1024 + 5, 0, {3 * 1024 * 1024 + 5}},
      {"already full", 1024 * 1024, 1024 * 1024, {}},
      {"many uneven steps", 3 * 1024 * 1024 + 17, 0, {1, 7, 4096, 65'537, 333, 1'048'577}},
      {"a prefix in place, then steps", 2 * 1024 * 1024 + 3, 1000, {70'001, 9}},
      {"last step of one byte", 2 * 1024 * 1024, 0, {65'536}, 1},
      {"empty", 0, 0, {}},
  };
  for (const auto& c : cases) {
    const std::string expected = patterned(c.size);
    // Bytes not yet written hold something else: a hash that read ahead would differ.
    std::string buffer(c.size, '\xAA');
    std::memcpy(buffer.data(), expected.data(), c.already);
    BackgroundSha256 hasher(buffer.data(), buffer.size(), c.already);
    std::size_t filled = c.already;
    const std::size_t stop = c.size - std::min(c.size - c.already, c.last);
    for (std::size_t i = 0; filled < stop; ++i) {
      const std::size_t step = std::min(c.steps[i % c.steps.size()], stop - filled);
      std::memcpy(buffer.data() + filled, expected.data() + filled, step);
      filled += step;
      hasher.filled(filled);
    }
    if (filled < c.size) {
      std::memcpy(buffer.data() + filled, expected.data() + filled, c.size - filled);
      hasher.filled(c.size);
    }
    EXPECT_EQ(hasher.finish(), sha256_hex(expected)) << c.name;
  }
}

TEST(BackgroundSha256, AnAbandonedFillGivesNoDigest) {
  const std::string expected = patterned(4 * 1024 * 1024);
  std::string buffer(expected.size(), '\0');
  {
    // The read failed half way: no digest, and the buffer may change at once.
    BackgroundSha256 hasher(buffer.data(), buffer.size(), 0);
    std::memcpy(buffer.data(), expected.data(), expected.size() / 2);
    hasher.filled(expected.size() / 2);
    hasher.abandon();
    buffer.assign(16, 'x');
    EXPECT_EQ(hasher.finish(), std::nullopt);
  }
  buffer.assign(expected.size(), '\0');
  {
    // Finished without being reported full: no digest rather than a wait for bytes that never come.
    BackgroundSha256 hasher(buffer.data(), buffer.size(), 0);
    hasher.filled(4096);
    EXPECT_EQ(hasher.finish(), std::nullopt);
  }
  {
    // Dropped while waiting for more: the destructor stops the thread and waits for it.
    BackgroundSha256 hasher(buffer.data(), buffer.size(), 1024);
  }
}

}  // namespace
}  // namespace corvanite
