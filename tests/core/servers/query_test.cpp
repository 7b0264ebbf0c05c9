/*
 * Checks how the test server reads its request targets: finding and decoding a query parameter,
 * turning its text into a bounded number, and deriving response sizes and the routing path from
 * it. The number tests run from lenient parsing, which answers bad text with a fallback, to strict
 * parsing, which answers it with nothing. The sizing tests then cover the defaults and limits
 * built on such numbers. Each table prints the failing input beside the mismatch.
 */
#include <gtest/gtest.h>

#include "core/demo_servers/test_server/query.h"
#include "core/demo_servers/test_server/router.h"

namespace corvanite {
namespace {

// An absent name gives nullopt, while a bare name gives an empty string. Names are decoded before
// they are compared, so interval%5Fms matches interval_ms, and case matters. Malformed escapes
// stay as written; a decoded byte that is not UTF-8 becomes the replacement character.
TEST(TestServerQuery, FirstDecodedPairWins) {
  struct Case {
    std::string_view target;
    std::string_view name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/x", "a", std::nullopt},
      {"/x?", "a", std::nullopt},
      {"/x?a=1&a=2", "a", "1"},
      {"/x?&&a=1", "a", "1"},
      {"/x?interval%5Fms=5", "interval_ms", "5"},
      {"/x?a", "a", ""},
      {"/x?a=b=c", "a", "b=c"},
      {"/x?q=a+b%20c", "q", "a b c"},
      {"/x?q=%zz%4", "q", "%zz%4"},
      {"/x?q=%FF", "q", "\xEF\xBF\xBD"},
      {"/x?A=1", "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.target, c.name), c.expected) << c.target;
}

TEST(TestServerQuery, ClampedNumbersNeverFail) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint64_t fallback, min, max, expected;
  };
  // As the maximum this sets no limit below the type's own, so 1e30, beyond 64 bits, must saturate
  // rather than wrap.
  constexpr std::uint64_t kMax = UINT64_MAX;
  const Case cases[] = {
      {"700", 200, 100, 599, 599},          // status above the range
      {"201.9", 200, 100, 599, 201},        // fractions truncate
      {"2.5e2", 200, 100, 599, 250},        // exponents
      {"-5", 200, 100, 599, 200},           // negative: default
      {"abc", 200, 100, 599, 200},          // not a number: default
      {std::nullopt, 200, 100, 599, 200},   // absent: default
      {"999999", 0, 0, 60000, 60000},       // delay_ms: 60 s at most
      {"0", 500, 1, 60000, 1},              // interval_ms 0: 1 ms
      {"+7", 0, 0, kMax, 7},                // leading plus
      {"-0", 9, 0, kMax, 0},                // minus zero is zero
      {"inf", 9, 0, kMax, 9},               // infinity: default
      {"nan", 9, 0, kMax, 9},               // not a number: default
      {"1e30", 0, 0, kMax, kMax},           // saturates
      {"", 1000, 1, 60000, 1000},           // empty: default
      {" 5", 1000, 1, 60000, 1000},         // no white space
      {"0x10", 1000, 1, 60000, 1000},       // no hex
      {"2.9", 1000, 1, 60000, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_u64_clamped(c.text, c.fallback, c.min, c.max), c.expected) << c.text.value_or("(absent)");
  }
  EXPECT_EQ(query_u64_clamped("/__debug/fast-ok?delay_ms=999999", "delay_ms", 0, 0, 60000), 60000u);
}

// Nothing is clamped here: the largest 64-bit value is accepted, and one more is refused instead
// of saturating.
TEST(TestServerQuery, WholeNumbers) {
  EXPECT_EQ(parse_whole_u64("+12"), 12u);
  EXPECT_EQ(parse_whole_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_whole_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_whole_u64(""), std::nullopt);
  EXPECT_EQ(parse_whole_u64("+"), std::nullopt);
  EXPECT_EQ(parse_whole_u64("1.0"), std::nullopt);
  EXPECT_EQ(parse_whole_u64("-1"), std::nullopt);
}

// A readable size_kb wins over size_mb, and an unreadable one gives way to it. Results run from
// 1024 bytes to 250 MiB, with 120 MiB as the default; the largest 64-bit size_kb must reach that
// cap without overflowing when scaled by 1024.
TEST(TestServerSizing, HugeJsonTargets) {
  struct Case {
    std::string_view target;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"/h?size_kb=abc&size_mb=1", 1048576},  {"/h?size_kb=0", 1024},
      {"/h?size_kb=999999999", 262144000},    {"/h?size_mb=-3", 125829120},
      {"/h?size_mb=nan", 125829120},          {"/h?size_mb=inf", 262144000},
      {"/h?size_kb=2&size_mb=100", 2048},     {"/h", 125829120},
      {"/h?size_kb=18446744073709551615", 262144000},
  };
  for (const auto& c : cases) EXPECT_EQ(huge_json_target(c.target), c.bytes) << c.target;
}

TEST(TestServerSizing, DownloadSizes) {
  struct Case {
    std::string_view target;
    // Bytes first, then the rate in bytes per second: size_mb=0.1 is 104857.6 bytes, truncated to
    // 104857. A zero size means the 50 MiB default, but a zero rate stays zero.
    DownloadSizing sizing;
  };
  const Case cases[] = {
      {"/d?size_mb=0", {52428800, 20971520}},         {"/d?size_mb=inf", {52428800, 20971520}},
      {"/d?size_mb=0.0000001", {1, 20971520}},        {"/d?size_mb=1000", {262144000, 20971520}},
      {"/d?size_mb=0.1&rate_mbps=0", {104857, 0}},    {"/d?rate_mbps=-1", {52428800, 20971520}},
      {"/d?rate_mbps=-0", {52428800, 0}},             {"/d?rate_mbps=1", {52428800, 1048576}},
  };
  for (const auto& c : cases) EXPECT_EQ(download_sizing(c.target), c.sizing) << c.target;
}

// The query is cut off before the slashes are trimmed, so a slash inside it does not count, and
// the root becomes an empty path.
TEST(TestServerRouting, RoutingPathDropsTrailingSlashes) {
  EXPECT_EQ(debug_routing_path("/"), "");
  EXPECT_EQ(debug_routing_path("//"), "");
  EXPECT_EQ(debug_routing_path("/__debug///?x=/"), "/__debug");
  EXPECT_EQ(debug_routing_path("/__debug/nope/"), "/__debug/nope");
}

}  // namespace
}  // namespace corvanite
