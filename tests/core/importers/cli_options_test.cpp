// The shared command-line reader and the small steps importers share.

#include <gtest/gtest.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/cli/cli_options.h"
#include "core/util/base64.h"

namespace corvanite::importers {
namespace {

constexpr CliOptionSpec kTable[] = {{"header", 'H', true}, {"no-check", 'n', false}, {"connect", 'c', true}};

std::vector<CliArg> read_words(std::vector<std::string> words) { return read_cli_options(words, kTable); }

CliArg option(std::string name, std::optional<std::string> value = std::nullopt) {
  return CliOption{std::move(name), std::move(value)};
}

TEST(CliOptionsTest, ReadsClustersValuesAndPositionals) {
  struct Case {
    std::vector<std::string> words;
    std::vector<CliArg> expected;
  };
  const Case cases[] = {
      {{"-nH", "X:1", "-c", "ws://h"}, {option("no-check"), option("header", "X:1"), option("connect", "ws://h")}},
      {{"-Hx"}, {option("header", "x")}},
      {{"-H=x"}, {option("header", "x")}},
      {{"-zn"}, {CliUnknown{"-z"}, option("no-check")}},
      {{"-\xC3\xA9"}, {CliUnknown{"-\xC3\xA9"}}},
      {{"--header=A:b"}, {option("header", "A:b")}},
      {{"--header="}, {option("header", "")}},
      {{"--no-check=x"}, {option("no-check", "x")}},
      {{"--bogus=1"}, {CliUnknown{"--bogus=1"}}},
      {{"--Header", "x"}, {CliUnknown{"--Header"}, CliPositional{"x"}}},
      {{"--", "-n", "--"}, {CliPositional{"-n"}, CliPositional{"--"}}},
      {{"-H"}, {option("header")}},
      {{"-c", "-n"}, {option("connect", "-n")}},
      {{"-", "", "url", "-n"}, {CliPositional{"-"}, CliPositional{""}, CliPositional{"url"}, option("no-check")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_words(c.words), c.expected) << ::testing::PrintToString(c.words);
  }
}

TEST(CliHelpersTest, CredentialsQueriesProxiesSeconds) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(split_credentials("alice"), (P{"alice", ""}));
  EXPECT_EQ(split_credentials("a:b:c"), (P{"a", "b:c"}));
  EXPECT_EQ(split_credentials(":p"), (P{"", "p"}));

  EXPECT_EQ(append_query_to_url("http://h/p#top", "a=1"), "http://h/p?a=1#top");
  EXPECT_EQ(append_query_to_url("http://h/p?", "a=1"), "http://h/p?a=1");
  EXPECT_EQ(append_query_to_url("http://h/p?x=1&", "a=1"), "http://h/p?x=1&a=1");
  EXPECT_EQ(append_query_to_url("http://h/p?x=1", "a=1"), "http://h/p?x=1&a=1");
  EXPECT_EQ(append_query_to_url("http://h/p", ""), "http://h/p");

  NetworkSettings n;
  EXPECT_TRUE(apply_proxy_argument(n, " SOCKS5h://127.0.0.1:1080 "));
  EXPECT_EQ(n.proxy_mode, ProxyMode::Socks5);
  EXPECT_EQ(n.proxy_url, "SOCKS5h://127.0.0.1:1080");
  EXPECT_TRUE(apply_proxy_argument(n, "proxy.local:3128"));
  EXPECT_EQ(n.proxy_mode, ProxyMode::Http);
  EXPECT_EQ(n.proxy_url, "http://proxy.local:3128");
  NetworkSettings untouched;
  EXPECT_FALSE(apply_proxy_argument(untouched, "ftp://p:21"));
  EXPECT_EQ(untouched, NetworkSettings{});

  const std::pair<std::string_view, std::optional<std::uint32_t>> seconds[] = {
      {"1.5", 1500},   {" 30s ", 30000}, {"10ss", 10000}, {"0", 0},           {"-0", 0},
      {"0.0004", 0},   {"0.0005", 1},    {"1e10", 4294967295u}, {"-1", std::nullopt},
      {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, ms] : seconds) EXPECT_EQ(parse_seconds_as_ms(text), ms) << text;

  EXPECT_EQ(json_string_literal("a\"b\\c\td\x01/\xC3\xA9"), "\"a\\\"b\\\\c\\td\\u0001/\xC3\xA9\"");
  EXPECT_TRUE(new_header_row("K", " v ").id.starts_with("h-"));
  EXPECT_EQ(new_header_row("K", " v ").value, " v ");
}

TEST(CliHelpersTest, AuthorizationHeaderBecomesAuthentication) {
  auto with = [](std::vector<KeyValueRow> headers, AuthType type = AuthType::Inherit) {
    RequestTabState r;
    r.auth.type = type;
    r.headers = std::move(headers);
    auth_from_authorization_header(r);
    return r;
  };
  const RequestTabState bearer = with({{"1", " authorization ", "Bearer  tok123 ", "", true}, {"2", "X", "y", "", true}});
  EXPECT_EQ(bearer.auth.type, AuthType::Bearer);
  EXPECT_EQ(bearer.auth.bearer.token, "tok123");
  ASSERT_EQ(bearer.headers.size(), 1u);
  EXPECT_EQ(bearer.headers[0].id, "2");
  const RequestTabState basic = with({{"1", "Authorization", "basic " + base64_encode("al:ice:pw"), "", true}});
  EXPECT_EQ(basic.auth.type, AuthType::Basic);
  EXPECT_EQ(basic.auth.basic.username, "al");
  EXPECT_EQ(basic.auth.basic.password, "ice:pw");
  EXPECT_TRUE(basic.headers.empty());
  // Each of these leaves request and headers as they were.
  const std::vector<std::vector<KeyValueRow>> unchanged = {
      {{"1", "Authorization", "Basic " + base64_encode("nocolon"), "", true}},
      {{"1", "Authorization", "Basic not*base64", "", true}},
      {{"1", "Authorization", "Token abc", "", true}},
      {{"1", "Authorization", "Bearer", "", true}},
      {{"1", "Authorization", "Bearer a", "", true}, {"2", "authorization", "Bearer b", "", true}},
      {{"1", "Authorization", "Bearer a", "", false}},
  };
  for (const auto& headers : unchanged) {
    const RequestTabState r = with(headers);
    EXPECT_EQ(r.auth.type, AuthType::Inherit);
    EXPECT_EQ(r.headers, headers);
  }
  const RequestTabState kept = with({{"1", "Authorization", "Bearer a", "", true}}, AuthType::Basic);
  EXPECT_EQ(kept.auth.type, AuthType::Basic);
  EXPECT_EQ(kept.headers.size(), 1u);
  EXPECT_EQ(with({{"1", "Authorization", "Bearer a", "", true}}, AuthType::None).auth.type, AuthType::Bearer);
}

}  // namespace
}  // namespace corvanite::importers
