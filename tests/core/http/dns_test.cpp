// Name resolution: overrides, literals, localhost names and the name-server list.

#include <gtest/gtest.h>

#include "core/http/dns.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/run_sync.h"

namespace corvanite {
namespace {

// Checks name resolution in three layers: matching a host against override entries, parsing the
// name-server list, and the full resolve that draws on both. The first two are called as plain
// functions and answer at once, while the resolve is a coroutine that run_sync drives to its end
// on a small Runtime. The resolve cases compare the reported source along with the addresses, so
// they pin which rule won.
TEST(DnsOverrides, MatchByHostAndPort) {
  // The spaces belong to the entry, the capitals and the trailing dot to the query, so both sides
  // need normalising before they compare equal. Port 0 in an entry matches any port, here 443.
  const std::vector<HopDnsOverride> overrides{{" example.com ", 0, "10.0.0.5", true}};
  EXPECT_EQ(match_dns_override(overrides, "Example.COM.", 443)->value().to_string(), "10.0.0.5");
  const std::vector<HopDnsOverride> port_bound{{"example.com", 8443, "10.0.0.5", true}};
  EXPECT_FALSE(match_dns_override(port_bound, "example.com", 443)->has_value());
  EXPECT_TRUE(match_dns_override(port_bound, "example.com", 8443)->has_value());
  const std::vector<HopDnsOverride> disabled{{"example.com", 0, "10.0.0.5", false}};
  EXPECT_FALSE(match_dns_override(disabled, "example.com", 80)->has_value());
  const std::vector<HopDnsOverride> bad_first{{"example.com", 0, "none", true}, {"example.com", 0, "10.0.0.6", true}};
  auto bad = match_dns_override(bad_first, "example.com", 80);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(bad.error().message, "DNS override for 'example.com' has an invalid IP address 'none'");
  const std::vector<HopDnsOverride> bracketed{{"h", 0, " [::1] ", true}};
  EXPECT_EQ(match_dns_override(bracketed, "h", 1)->value().to_string(), "::1");
}

TEST(DnsServers, ParseSkipsBlanksAndRejectsPorts) {
  EXPECT_TRUE(parse_dns_servers({"", "   "})->empty());
  auto servers = parse_dns_servers({"[2606:4700:4700::1111]", " 1.1.1.1 "});
  ASSERT_TRUE(servers);
  EXPECT_EQ(servers->at(0).to_string(), "2606:4700:4700::1111");
  // A port suffix makes the whole call fail, unlike a blank entry, which is dropped.
  auto bad = parse_dns_servers({"1.1.1.1:53"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid DNS nameserver '1.1.1.1:53'. Use an IP address such as 1.1.1.1");
}

TEST(DnsResolve, SourcesInOrder) {
  Runtime runtime{1, 1};
  struct Case {
    std::string host;
    std::vector<HopDnsOverride> overrides;
    std::vector<std::string> servers;
    std::string source;
    std::vector<std::string> addresses;
  };
  const std::vector<Case> table{
      {"[::1]", {}, {}, "ip_literal", {"::1"}},
      {"10.0.0.1", {{"10.0.0.1", 0, "127.0.0.9", true}}, {}, "override", {"127.0.0.9"}},
      {"LOCALHOST", {}, {}, "localhost", {"127.0.0.1", "::1"}},
      {"api.localhost", {}, {}, "localhost", {"127.0.0.1", "::1"}},
      {"Foo.LocalHost", {}, {}, "localhost", {"127.0.0.1", "::1"}},
      // An invalid name server does not matter for a literal.
      {"127.0.0.1", {}, {"1.1.1.1:53"}, "ip_literal", {"127.0.0.1"}},
  };
  for (const auto& c : table) {
    auto resolved = testing::run_sync(runtime, resolve_target_host(runtime, c.host, 80, c.overrides, c.servers));
    ASSERT_TRUE(resolved) << c.host << ": " << resolved.error().message;
    EXPECT_EQ(resolved->source, c.source) << c.host;
    std::vector<std::string> texts;
    for (const auto& a : resolved->addresses) texts.push_back(ip_text(a));
    EXPECT_EQ(texts, c.addresses) << c.host;
  }
  // This host is no override, literal or localhost name, so the resolve reaches the server list,
  // and the entry that the literal row above ignored now fails it.
  auto bad_server = testing::run_sync(runtime, resolve_target_host(runtime, "needs.lookup.test", 80, {}, {"1.1.1.1:53"}));
  ASSERT_FALSE(bad_server);
  EXPECT_EQ(bad_server.error().kind, CoreErrorKind::InvalidConfig);
}

TEST(DnsResolve, OperatingSystemLookupFailureNamesTheHost) {
  Runtime runtime{1, 1};
  // The .invalid top-level domain is reserved and never resolves. Only the prefix is compared
  // because the rest of the text comes from the operating system.
  auto failed = testing::run_sync(runtime, resolve_target_host(runtime, "no-such-host.invalid", 80, {}, {}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError);
  EXPECT_TRUE(failed.error().message.starts_with("DNS lookup failed for 'no-such-host.invalid': "))
      << failed.error().message;
}

}  // namespace
}  // namespace corvanite
