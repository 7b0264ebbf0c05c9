// The parser's reasons in words, as they appear inside "Invalid URL '…': {}" messages.

#include <gtest/gtest.h>

#include "core/url/url.h"

namespace corvanite::url {
namespace {

// Reasons are compared as exact text, so a changed wording fails here. Different inputs can share
// a reason: 65536 is one past the largest 16-bit port and 8o holds a letter, yet both give
// "invalid port number".
TEST(UrlParser, FailureReasonsNameTheFault) {
  struct Case {
    const char* input;
    const char* reason;
  };
  const Case table[] = {
      {"example.com/path", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:8o/", "invalid port number"},
      {"http://256.1.1.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://a b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"foo://a b/", "invalid domain character"},
  };
  for (const auto& c : table) {
    auto url = parse_url(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url.error(), c.reason) << c.input;
  }
  // A base with an opaque path has no segments to resolve a/b against, so passing a base still
  // fails, with a reason of its own.
  Url opaque = *parse_url("mailto:x@y");
  auto relative = parse_url("a/b", &opaque);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "relative URL with a cannot-be-a-base base");
}

// The target leaves out the fragment but keeps the question mark of an empty query, as /p? shows.
// An input without a path gets a slash.
TEST(UrlParser, RequestTargetAndDefaultPorts) {
  struct Case {
    const char* input;
    const char* target;
    std::uint16_t port;
  };
  const Case table[] = {
      {"http://h", "/", 80},
      {"http://h/a?b=1#frag", "/a?b=1", 80},
      {"https://h:8443/p?", "/p?", 8443},
      {"https://h:443/", "/", 443},
      {"ws://h/x", "/x", 80},
  };
  for (const auto& c : table) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->path_and_query(), c.target) << c.input;
    EXPECT_EQ(url->port_or_default(), c.port) << c.input;
  }
  // Port 80 is the default for http, so it disappears from the written address together with the
  // fragment.
  EXPECT_EQ(parse_url("http://h:80/a#f")->href_without_fragment(), "http://h/a");
}

}  // namespace
}  // namespace corvanite::url
