// The newest-first cache: at most its capacity of entries and, given a budget, at most
// that many bytes together; the entry stored longest ago goes first, a value over the
// budget on its own stays while it is the newest.

#include "core/util/newest_first_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanite {
namespace {

using SmallCache = NewestFirstCache<std::string, 4>;

std::shared_ptr<const std::string> text(std::string value) { return std::make_shared<const std::string>(value); }

TEST(NewestFirstCache, TheOldestGoFirstByCountAndByBytes) {
  struct Put {
    std::string key;
    std::uint64_t bytes;
  };
  struct Case {
    std::string what;
    std::vector<Put> puts;
    std::vector<std::string> keys;  //!< newest first
    std::uint64_t held;
  };
  const Case cases[] = {
      {"within both", {{"a", 10}, {"b", 20}, {"c", 30}}, {"c", "b", "a"}, 60},
      {"past the count", {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}, {"e", "d", "c", "b"}, 4},
      {"past the bytes", {{"a", 40}, {"b", 40}, {"c", 40}}, {"c", "b"}, 80},
      {"one over the budget alone stays while newest", {{"a", 10}, {"big", 500}}, {"big"}, 500},
      {"and goes once something newer comes", {{"big", 500}, {"a", 10}}, {"a"}, 10},
      {"a key stored again replaces its bytes", {{"a", 60}, {"b", 30}, {"a", 5}}, {"a", "b"}, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallCache cache(100);
    for (const Put& put : c.puts) cache.put(put.key, text(put.key), put.bytes);
    EXPECT_EQ(cache.keys(), c.keys);
    EXPECT_EQ(cache.held_bytes(), c.held);
  }
  SmallCache unbounded;
  for (int i = 0; i < 3; ++i) unbounded.put(std::to_string(i), text("x"), 1ull << 40);
  EXPECT_EQ(unbounded.keys().size(), 3u);
}

}  // namespace
}  // namespace corvanite
