#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/transfer/path_variable.h"

namespace corvanite::transfer {
namespace {

TEST(PathVariable, FindsOnlyWholeSegmentsAfterASlash) {
  struct Case {
    std::string url;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases{
      {"{{baseUrl}}/users/:id", 18},
      {"/users/:id/posts", 7},
      {"/users/:id?x=1", 7},
      {"/users/:id#top", 7},
      {"/files/:id.json", 7},
      {":id/users", std::nullopt},        // at the very start
      {"/users/:idx", std::nullopt},      // a longer name
      {"/users/:id\xC3\xA9", std::nullopt},  // followed by a non-ASCII letter
      {"/a:id/b/:id", 8},                 // the first one follows no slash
      {"/users/:idx/:id", 12},
      {"/users", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_path_variable(c.url, ":id"), c.expected) << c.url;
}

}  // namespace
}  // namespace corvanite::transfer
