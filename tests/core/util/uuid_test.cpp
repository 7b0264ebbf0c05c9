// Random (version 4) UUIDs: their text form and that they do not repeat.

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/util/uuid.h"

namespace corvanite {
namespace {

TEST(UuidV4, HasTheVersionAndVariantBitsAndDoesNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = uuid_v4();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t at = 0; at < id.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        ASSERT_EQ(id[at], '-') << id;
      } else {
        ASSERT_NE(std::string("0123456789abcdef").find(id[at]), std::string::npos) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidV4, PrefixedFromHalvesSetsTheVersionAndVariantOverWhateverTheyHold) {
  struct Row {
    std::uint64_t high, low;
    const char* id;
  };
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
