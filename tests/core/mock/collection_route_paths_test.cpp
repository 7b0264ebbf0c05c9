// The path templates and parameter names that routes built from saved requests get.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/mock/import/collection_routes.h"

namespace corvanite {
namespace {

// Two tables drive the two pure functions, with the failing input streamed into each message. A
// URL without a leading slash loses its text up to the first slash as the host, so `orders/{{
// order id }}` becomes `/:orderid`; unclosed braces give no template at all, while an empty path
// gives `/`.
TEST(CollectionRoutePaths, RequestUrlsBecomeTemplates) {
  const struct {
    std::string url;
    std::optional<std::string> path;
  } cases[] = {
      {"{{baseUrl}}/users/{{userId}}/posts?limit=5", "/users/:userId/posts"},
      {"{{scheme}}://{{host}}:8080/api/orders/", "/api/orders"},
      {"{{host}}:8080/api//items", "/api/items"},
      {"{{baseUrl}}", "/"},
      {"orders/{{ order id }}", "/:orderid"},
      {"?page=1", "/"},
      {"  https://example.org/a#frag  ", "/a"},
      {"/users/{{}}", "/users/:param"},
      {"{{baseUrl/users", std::nullopt},
      {"https://example.org", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(route_template_of_url(c.url), c.path) << c.url;
}

// Names come back in path order, from both the `:name` and the `{name}` form, even two in one
// segment; an unclosed brace names nothing.
TEST(CollectionRoutePaths, TemplatesNameTheirParameters) {
  const struct {
    std::string path;
    std::vector<std::string> names;
  } cases[] = {
      {"/users/:id/posts/:postId", {"id", "postId"}},
      {"/files/{name}.{ext}", {"name", "ext"}},
      {"/a/:path", {"path"}},
      {"/open/{never", {}},
      {"/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(route_template_params(c.path), c.names) << c.path;
}

}  // namespace
}  // namespace corvanite
