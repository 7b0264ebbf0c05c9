// The host texts the capture proxy reads: hosts and patterns normalised for comparison,
// the include/exclude decision, the cleaning of pattern lists, CONNECT targets and the
// targets of the requests that reach it.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/filter/connect_target.h"
#include "core/proxy/filter/host_patterns.h"
#include "core/proxy/filter/normalize_host.h"
#include "core/proxy/request_target.h"

namespace corvanite {
namespace {

TEST(ProxyHostText, NormalisingKeepsOnlyTheComparableHostName) {
  struct Case {
    std::string text;
    std::string host;
  };
  const std::vector<Case> cases{
      {"example.com", "example.com"},
      {"  EXAMPLE.COM.  ", "example.com"},
      {"example.com...", "example.com"},
      {"https://Example.com:8443/path?q=1#frag", "example.com"},
      {"Example.com:8443", "example.com"},
      {"example.com?x=1", "example.com"},
      {"example.com#top", "example.com"},
      {"[::1]:8080", "::1"},
      {"[::1]", "::1"},
      {"[2001:DB8::1", "2001:db8::1"},  // no "]": to the end
      {"::1", "::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"http://[::1]:80/", "::1"},
      {"/path", ""},
      {"", ""},
      {"   ", ""},
      {"http://", ""},
      {"\xC3\x89xample.com", "\xC3\x89xample.com"},  // no Unicode case folding
      {"\xE2\x80\x83" "example.com\xE2\x80\x83", "example.com"},  // Unicode white space trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_host(c.text), c.host) << "'" << c.text << "'";
}

TEST(ProxyHostFilter, ExcludeWinsAndAnEmptyIncludeListLetsEveryHostThrough) {
  struct Case {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::string host;
    bool captured;
  };
  const std::vector<Case> cases{
      {{"*"}, {"*.corp.example"}, "api.corp.example", false},
      {{"*"}, {"*.corp.example"}, "corp.example", false},
      {{"*"}, {"*.corp.example"}, "example.org", true},
      {{"*"}, {"*.corp.example"}, "notcorp.example", true},
      {{"example.com"}, {"*"}, "example.com", false},
      {{}, {"*"}, "anything.test", false},
      {{"", "  "}, {}, "anything.test", true},
      {{"", "  "}, {"anything.test"}, "anything.test", false},
      {{}, {}, "anything.test", true},
      {{"example.com"}, {}, "example.com", true},
      {{"example.com"}, {}, "EXAMPLE.COM.", true},
      {{"example.com"}, {}, "api.example.com", true},
      {{"example.com"}, {}, "example.com:8443", true},
      {{"example.com"}, {}, "badexample.com", false},
      {{"example.com"}, {}, "example.com.evil.test", false},
      {{"*.example.com"}, {}, "example.com", true},
      {{"*.example.com"}, {}, "a.b.example.com", true},
      {{"https://Example.com:8443/path?q#f"}, {}, "example.com", true},
      {{"[::1]:8080"}, {}, "::1", true},
      {{"::1"}, {}, "::1", true},
      {{"::1"}, {}, "[::1]", true},
      {{"/only-a-path"}, {}, "example.com", false},  // matches nothing, so nothing is included
      {{"*."}, {}, "example.com", false},
      {{"other.test", "example.com"}, {}, "example.com", true},
  };
  for (const auto& c : cases) {
    ProxySettings settings;
    settings.include_hosts = c.include;
    settings.exclude_hosts = c.exclude;
    EXPECT_EQ(proxy_host_filter_allows(settings, c.host), c.captured)
        << c.host << " include " << ::testing::PrintToString(c.include) << " exclude "
        << ::testing::PrintToString(c.exclude);
  }
}

TEST(ProxyHostFilter, PatternsMatchTheirHostAndTheNamesUnderItOnAnyPort) {
  struct Case {
    std::string pattern;
    std::string host;
    bool matches;
  };
  const std::vector<Case> cases{
      {"*", "", true},           {" * ", "x.test", true},      {"example.com", "example.com:1", true},
      {"", "example.com", false}, {"*.", "example.com", false}, {"/", "example.com", false},
      {"com", "example.com", true}, {"ample.com", "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_matches_pattern(c.pattern, c.host), c.matches) << c.pattern << " ~ " << c.host;
}

// An address pattern is compared as an address: every spelling a URL's host may take of
// the same address is excluded with it, another address or a name is not.
TEST(ProxyHostFilter, AnAddressPatternMatchesEverySpellingOfItsAddress) {
  struct Case {
    std::string host;
    bool excluded;
  };
  const std::vector<Case> loopback{
      {"127.0.0.1", true},
      {"127.1", true},
      {"127.0.1", true},
      {"2130706433", true},
      {"0x7f000001", true},
      {"0x7F.1", true},
      {"0177.0.0.1", true},
      {"127.0.0.1.", true},
      {"127.1:8080", true},
      {"%31%32%37.0.0.1", true},
      {"[::ffff:127.0.0.1]", true},
      {"::ffff:7f00:1", true},
      {"[0:0:0:0:0:ffff:7f00:0001]:443", true},
      {"127.0.0.2", false},
      {"10.127.0.0.1", false},  // no address: five parts
      {"0127.0.0.1", false},    // octal 0127 is 87
      {"::1", false},
      {"localhost", false},
      {"127.0.0.1.example", false},
  };
  for (const std::string pattern : {"127.0.0.1", "127.1", "2130706433", "[::ffff:127.0.0.1]", "*.127.0.0.1"}) {
    ProxySettings settings;
    settings.exclude_hosts = {pattern};
    for (const auto& c : loopback) {
      EXPECT_EQ(proxy_host_filter_allows(settings, c.host), !c.excluded) << c.host << " against " << pattern;
    }
  }
  const std::vector<std::pair<std::string, std::vector<Case>>> others{
      {"::1", {{"[0:0:0:0:0:0:0:1]", true}, {"0::1", true}, {"::0.0.0.1", true}, {"127.0.0.1", false}}},
      {"0.1", {{"10.0.0.1", false}, {"0.0.0.1", true}, {"0x0.0.1", true}}},  // an address, not a suffix
      {"example.com", {{"api.example.com", true}, {"93.184.216.34", false}}},
      {"10.0.0.1", {{"10.0.0.1.nip.io", false}, {"a.10.0.0.1", false}, {"167772161", true}}},
  };
  for (const auto& [pattern, cases] : others) {
    for (const auto& c : cases) {
      EXPECT_EQ(host_matches_pattern(pattern, c.host), c.excluded) << c.host << " against " << pattern;
    }
  }
}

TEST(ProxyHostFilter, CleaningTrimsDropsBlanksAndLaterRepeatsInOrder) {
  EXPECT_EQ(clean_host_patterns({"  Example.com  ", "example.COM", "", "api.test"}),
            (std::vector<std::string>{"Example.com", "api.test"}));
  EXPECT_EQ(clean_host_patterns({"\t", "b.test", "a.test", "B.TEST ", "*.a.test"}),
            (std::vector<std::string>{"b.test", "a.test", "*.a.test"}));
  EXPECT_EQ(clean_host_patterns({}), (std::vector<std::string>{}));
}

TEST(ProxyConnectTarget, HostAndPortOrNothing) {
  struct Case {
    std::string text;
    std::optional<ConnectTarget> target;
  };
  const std::vector<Case> cases{
      {"example.com", ConnectTarget{"example.com", 443}},
      {"example.com:8443", ConnectTarget{"example.com", 8443}},
      {"example.com:+443", ConnectTarget{"example.com", 443}},
      {" example.com:0 ", ConnectTarget{"example.com", 0}},
      {"example.com:65535", ConnectTarget{"example.com", 65535}},
      {"[2001:db8::1]:443", ConnectTarget{"2001:db8::1", 443}},
      {"[2001:db8::1]", ConnectTarget{"2001:db8::1", 443}},
      {"2001:db8::1", ConnectTarget{"2001:db8::1", 443}},
      {"[::1]x", ConnectTarget{"::1", 443}},
      {"[::1]/anything", ConnectTarget{"::1", 443}},
      {":8443", ConnectTarget{"", 8443}},
      {"example.com:", std::nullopt},
      {"example.com:+", std::nullopt},
      {"example.com:-", std::nullopt},
      {"example.com:-1", std::nullopt},
      {"example.com:++1", std::nullopt},
      {"example.com:0x1bb", std::nullopt},
      {"example.com:65536", std::nullopt},
      {"example.com:99999999999", std::nullopt},
      {"[::1]:", std::nullopt},
      {"[::1]:x", std::nullopt},
      {"[::1", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto target = parse_connect_target(c.text);
    EXPECT_EQ(target, c.target) << "'" << c.text << "'";
  }
}

TEST(ProxyRequestTargets, OriginAndAbsoluteFormsAreRead) {
  struct Case {
    std::string text;
    bool readable;
    std::string host;
    std::uint16_t port;
    std::string path;
    std::string path_and_query;
  };
  const std::vector<Case> cases{
      {"/", true, "", 80, "/", "/"},
      {"/ca.pem?x=1", true, "", 80, "/ca.pem", "/ca.pem?x=1"},
      {"*", true, "", 80, "*", "*"},
      {"http://example.com", true, "example.com", 80, "/", "/"},
      {"http://example.com?q=1", true, "example.com", 80, "/", "/?q=1"},
      {"HTTPS://Example.com/a/b?c#d", true, "Example.com", 443, "/a/b", "/a/b?c"},
      {"http://example.com:8080/x", true, "example.com", 8080, "/x", "/x"},
      {"http://user:pw@example.com:81/", true, "example.com", 81, "/", "/"},
      {"http://[::1]:8080/ca", true, "::1", 8080, "/ca", "/ca"},
      {"http://[::1]/", true, "::1", 80, "/", "/"},
      {"ws://h.test/", true, "h.test", 80, "/", "/"},
      {"example.com:80", false, "", 0, "", ""},
      {"http:///path", false, "", 0, "", ""},
      {"http://example.com:99999/", false, "", 0, "", ""},
      {"http://example.com:8x/", false, "", 0, "", ""},
      {"http://[::1/", false, "", 0, "", ""},
      {"http://[::1]x/", false, "", 0, "", ""},
      {"://example.com/", false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto target = read_proxy_request_target(c.text);
    ASSERT_EQ(target.has_value(), c.readable);
    if (!target) continue;
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->has_host(), !c.host.empty());
    if (target->has_host()) {
      EXPECT_EQ(target->effective_port(), c.port);
    }
    EXPECT_EQ(target->path, c.path);
    EXPECT_EQ(target->path_and_query, c.path_and_query);
  }
}

}  // namespace
}  // namespace corvanite
