// The text view of an HTTP/2 request head.

#include <gtest/gtest.h>

#include "core/http/http2/h2_request_head.h"

namespace corvanite {
namespace {

// Checks that h2_request_head_text writes the four pseudo-headers first and then the given rows in
// their order, one line each. The URLs go through url::parse_url, so the cases also pin that a
// fragment is dropped, port 443 is left out for https, and a missing path becomes "/".
TEST(H2RequestHead, PseudoHeadersThenRows) {
  struct Case {
    const char* url;
    const char* expected_pseudo;
  };
  const Case cases[] = {
      {"https://h/p?q=1#frag", ":method: GET\n:scheme: https\n:authority: h\n:path: /p?q=1\n"},
      {"https://h:8443/p?q=1", ":method: GET\n:scheme: https\n:authority: h:8443\n:path: /p?q=1\n"},
      {"https://h:443/", ":method: GET\n:scheme: https\n:authority: h\n:path: /\n"},
      {"http://[::1]:8080/a/b", ":method: GET\n:scheme: http\n:authority: [::1]:8080\n:path: /a/b\n"},
      {"http://h", ":method: GET\n:scheme: http\n:authority: h\n:path: /\n"},
  };
  for (const auto& c : cases) {
    const auto url = url::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(h2_request_head_text("GET", *url, {{"x-a", "1"}, {"accept", "*/*"}}),
              std::string(c.expected_pseudo) + "x-a: 1\naccept: */*\n");
  }
}

}  // namespace
}  // namespace corvanite
