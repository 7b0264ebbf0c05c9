#include <gtest/gtest.h>

#include "core/models/network_settings.h"
#include "core/util/json_text.h"
#include "tests/core/reader/read_case.h"

namespace corvanite {
namespace {

using testing::expect_cases;
using testing::read_ok;
using reader::ReadMode;

constexpr const char* kDefaultNetworkJson =
    R"({"resolve_overrides":[],"dns_servers":[],"allow_insecure_tls":false,"ca_bundle_path":"",)"
    R"("client_cert_path":"","client_key_path":"","client_cert_passphrase":"","http_version":"auto",)"
    R"("proxy_mode":"none","proxy_url":"","timeout_ms":30000,"follow_redirects":true,"max_redirects":10,)"
    R"("decompress":true,"use_cookie_jar":true})";

TEST(NetworkSettings, EmptyObjectAndArrayAreTheDefaultRecord) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    for (const char* text : {"{}", "[]"}) {
      auto n = read_ok<NetworkSettings>(text, mode);
      EXPECT_EQ(n, NetworkSettings{});
      EXPECT_EQ(dump_compact(reader::to_json(n)), kDefaultNetworkJson);
    }
  }
  NetworkSettings d;
  EXPECT_EQ(d.timeout_ms, 30000u);
  EXPECT_EQ(d.max_redirects, 10u);
  EXPECT_TRUE(d.follow_redirects && d.decompress && d.use_cookie_jar);
}

TEST(NetworkSettings, EdgeCasesInBothModes) {
  expect_cases<NetworkSettings>({
      {R"({"timeout_ms": 0})", ""},
      {R"({"timeout_ms": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"timeout_ms": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"timeout_ms": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"timeout_ms": 1500.5})", "invalid type: floating point `1500.5`, expected u32"},
      {R"({"timeout_ms": 1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"max_redirects": null})", "invalid type: null, expected u32"},
      {R"({"http_version": "HTTP2"})", "unknown variant `HTTP2`, expected one of `auto`, `http1`, `http2`"},
      {R"({"http_version": "h2"})", "unknown variant `h2`, expected one of `auto`, `http1`, `http2`"},
      {R"({"http_version": {"http2": null}})", ""},
      {R"({"http_version": {"http2": {}}})", "", "invalid type: map, expected unit"},
      {R"({"http_version": {"http2": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"http_version": {}})", "invalid value: map, expected map with a single key"},
      {R"({"http_version": 2})", "invalid type: integer `2`, expected string or map"},
      {R"({"http_version": null})", "invalid type: null, expected string or map"},
      {R"({"proxy_mode": {"socks5": null}})", ""},
      {R"({"proxy_mode": "system"})", "unknown variant `system`, expected one of `none`, `http`, `socks5`"},
      {R"({"proxy_mode": "Socks5"})", "unknown variant `Socks5`, expected one of `none`, `http`, `socks5`"},
      {R"({"dns_servers": null})", "invalid type: null, expected a sequence"},
      {R"({"dns_servers": ["1.1.1.1", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"ca_bundle_path": null})", "invalid type: null, expected a string"},
      {R"({"allow_insecure_tls": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"url": {"a": [1, 2]}, "other": [{}]})", ""},
      {R"({"decompress": true, "decompress": true})", "duplicate field `decompress`", ""},
      {R"(null)", "invalid type: null, expected struct NetworkSettings"},
      {R"("x")", "invalid type: string \"x\", expected struct NetworkSettings"},
      {R"([[], [], false, "", "", "", "", "auto", "none", "", 0, true, 10, true, true, 1])",
       "invalid length 16, expected 15 elements in sequence", "invalid length 16, expected fewer elements in array"},
      {R"([[], [], false, "", "", "", "", "auto", "none", "", -1, true, 10, true, true, 1])",
       "invalid value: integer `-1`, expected u32"},
      {R"([[], [], false, "", "", "", "", "auto", "none", "", 0])", ""},
  });
  EXPECT_EQ(read_ok<NetworkSettings>(R"({"timeout_ms": 0})").timeout_ms, 0u);
  auto socks = read_ok<NetworkSettings>(R"({"proxy_mode": {"socks5": null}})", ReadMode::Command);
  EXPECT_EQ(socks.proxy_mode, ProxyMode::Socks5);
  EXPECT_EQ(socks.timeout_ms, 30000u);
  auto no_follow = read_ok<NetworkSettings>(R"({"follow_redirects": false})");
  EXPECT_FALSE(no_follow.follow_redirects);
  EXPECT_EQ(no_follow.max_redirects, 10u);
  auto eleven = read_ok<NetworkSettings>(R"([[], ["9.9.9.9"], true, "ca", "", "", "", "http2", "http", "p", 5])");
  EXPECT_EQ(eleven.dns_servers, std::vector<std::string>{"9.9.9.9"});
  EXPECT_EQ(eleven.http_version, HttpVersionPref::Http2);
  EXPECT_EQ(eleven.timeout_ms, 5u);
  EXPECT_TRUE(eleven.follow_redirects && eleven.decompress && eleven.use_cookie_jar);
  EXPECT_EQ(eleven.max_redirects, 10u);
}

TEST(DnsOverride, EdgeCasesInBothModes) {
  using List = std::vector<DnsOverride>;
  expect_cases<List>({
      {R"([{"host": "a", "ip": "1.2.3.4"}])", ""},
      {R"([{"id": "x", "port": 1}])", "missing field `host`"},
      {R"([{}])", "missing field `host`"},
      {R"([{"host": "a"}])", "missing field `ip`"},
      {R"([["r1", "a", 443, "1.2.3.4"]])", ""},
      {R"([["r1", "a"]])", "invalid length 3, expected struct DnsOverride with 5 elements"},
      {R"([["r1", "a", 443]])", "invalid length 3, expected struct DnsOverride with 5 elements"},
      {R"([["r1", "a", -1]])", "invalid value: integer `-1`, expected u16"},
      {R"([["r1"]])", "invalid length 1, expected struct DnsOverride with 5 elements"},
      {R"([[]])", "invalid length 1, expected struct DnsOverride with 5 elements"},
      {R"([["r1", "a", 443, "1.2.3.4", true, 1]])", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      {R"([{"host": "a", "ip": "b", "port": 65535}])", ""},
      {R"([{"host": "a", "ip": "b", "port": 65536}])", "invalid value: integer `65536`, expected u16"},
      {R"([{"host": "a", "ip": "b", "port": null}])", "invalid type: null, expected u16"},
      {R"([{"host": "a", "host": "b", "ip": "c"}])", "duplicate field `host`", ""},
      {R"([{"host": "a", "ip": "b", "url": [1]}])", ""},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"([{"host": "a", "ip": "b"}, {"host": "c"}])", "missing field `ip`"},
      {R"([7])", "invalid type: integer `7`, expected struct DnsOverride"},
  });
  auto rows = read_ok<List>(R"([{"host": "a", "ip": "1.2.3.4"}, ["r1", "b", 443, "5.6.7.8"]])");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (DnsOverride{"", "a", 0, "1.2.3.4", true}));
  EXPECT_EQ(rows[1], (DnsOverride{"r1", "b", 443, "5.6.7.8", true}));
  // Inside the whole record the same errors pass through unchanged.
  EXPECT_EQ(testing::outcome<NetworkSettings>(R"({"resolve_overrides": [{"host": "a"}]})", ReadMode::Command),
            "missing field `ip`");
}

TEST(NetworkSettings, WrittenThenReadGivesAnEqualRecord) {
  NetworkSettings n;
  n.resolve_overrides.push_back({"r", "example.test", 8443, "127.0.0.1", false});
  n.dns_servers = {"1.1.1.1"};
  n.client_cert_passphrase = "$keychain:netcert:global";
  n.http_version = HttpVersionPref::Http1;
  n.proxy_mode = ProxyMode::Http;
  n.proxy_url = "http://127.0.0.1:8888";
  n.timeout_ms = 0;
  n.max_redirects = 4294967295u;
  std::string text = dump_compact(reader::to_json(n));
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    EXPECT_EQ(read_ok<NetworkSettings>(text, mode), n);
  }
  EXPECT_EQ(read_ok<NetworkSettings>(kDefaultNetworkJson), NetworkSettings{});
  EXPECT_EQ(clone_network_settings(n), n);
}

TEST(NetworkSettings, Matchers) {
  EXPECT_EQ(match_network_settings_field("resolve_overrides"), 0u);
  EXPECT_EQ(match_network_settings_field("use_cookie_jar"), 14u);
  EXPECT_EQ(match_network_settings_field("timeoutMs"), 15u);
  EXPECT_EQ(match_network_settings_field("timeout_ms "), 15u);
  EXPECT_EQ(match_dns_override_field("ip"), 3u);
  EXPECT_EQ(match_dns_override_field("IP"), 5u);
}

}  // namespace
}  // namespace corvanite
