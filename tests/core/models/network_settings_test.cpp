/*
 * Checks how NetworkSettings and its DnsOverride rows are read from JSON, written back and matched
 * by field name. Tables of input text and expected error go through expect_cases, and texts whose
 * values matter are read again with read_ok and compared field by field. The default JSON constant
 * serves both directions: it is what a default record must write and what must read back as one.
 */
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

// The framework's own rules (empty forms, integer ranges, enumeration forms, lengths,
// duplicates) are checked for every record by the conformance test; these are the
// record's own facts.

TEST(NetworkSettings, TheDefaultRecord) {
  // Compares the whole text, so key order counts too; the checks below look at the struct itself,
  // which tells a changed default from a changed writer.
  EXPECT_EQ(dump_compact(reader::to_json(NetworkSettings{})), kDefaultNetworkJson);
  NetworkSettings d;
  EXPECT_EQ(d.timeout_ms, 30000u);
  EXPECT_EQ(d.max_redirects, 10u);
  EXPECT_TRUE(d.follow_redirects && d.decompress && d.use_cookie_jar);
}

// Variant names match exactly, case included: `Socks5` is refused although the enumerator is
// spelled that way. The error quotes the given name and lists the accepted ones in order.
TEST(NetworkSettings, EdgeCasesInBothModes) {
  expect_cases<NetworkSettings>({
      {R"({"timeout_ms": 0})", ""},
      {R"({"http_version": "HTTP2"})", "unknown variant `HTTP2`, expected one of `auto`, `http1`, `http2`"},
      {R"({"http_version": "h2"})", "unknown variant `h2`, expected one of `auto`, `http1`, `http2`"},
      {R"({"proxy_mode": "system"})", "unknown variant `system`, expected one of `none`, `http`, `socks5`"},
      {R"({"proxy_mode": "Socks5"})", "unknown variant `Socks5`, expected one of `none`, `http`, `socks5`"},
      {R"([[], [], false, "", "", "", "", "auto", "none", "", 0])", ""},
  });
  // An explicit zero is kept and not replaced by the default 30000.
  EXPECT_EQ(read_ok<NetworkSettings>(R"({"timeout_ms": 0})").timeout_ms, 0u);
  // A variant may also be written as an object with the name as its one key and null as its
  // content.
  auto socks = read_ok<NetworkSettings>(R"({"proxy_mode": {"socks5": null}})", ReadMode::Command);
  EXPECT_EQ(socks.proxy_mode, ProxyMode::Socks5);
  EXPECT_EQ(socks.timeout_ms, 30000u);
  auto no_follow = read_ok<NetworkSettings>(R"({"follow_redirects": false})");
  EXPECT_FALSE(no_follow.follow_redirects);
  EXPECT_EQ(no_follow.max_redirects, 10u);
  // Array elements fill fields by position: "p" lands in proxy_url and 5, the eleventh, in
  // timeout_ms. The four fields after it keep their defaults, so moving a field changes what such
  // arrays mean.
  auto eleven = read_ok<NetworkSettings>(R"([[], ["9.9.9.9"], true, "ca", "", "", "", "http2", "http", "p", 5])");
  EXPECT_EQ(eleven.dns_servers, std::vector<std::string>{"9.9.9.9"});
  EXPECT_EQ(eleven.http_version, HttpVersionPref::Http2);
  EXPECT_EQ(eleven.timeout_ms, 5u);
  EXPECT_TRUE(eleven.follow_redirects && eleven.decompress && eleven.use_cookie_jar);
  EXPECT_EQ(eleven.max_redirects, 10u);
}

TEST(DnsOverride, ObjectAndArrayRowsMixAndKeepTheirDefaults) {
  using List = std::vector<DnsOverride>;
  auto rows = read_ok<List>(R"([{"host": "a", "ip": "1.2.3.4"}, ["r1", "b", 443, "5.6.7.8"]])");
  // Stops the test here on a wrong count, since the next lines index both rows.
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
  n.proxy_url = "http://127.0.0.1:3128";
  n.timeout_ms = 0;
  n.max_redirects = 4294967295u;
  std::string text = dump_compact(reader::to_json(n));
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    // One written text must be readable in both modes, with the zero timeout and the maximum
    // redirect count intact.
    EXPECT_EQ(read_ok<NetworkSettings>(text, mode), n);
  }
  EXPECT_EQ(read_ok<NetworkSettings>(kDefaultNetworkJson), NetworkSettings{});
  EXPECT_EQ(clone_network_settings(n), n);
}

// A matcher returns the field's position, or the number of fields when nothing matches: 15 here, 5
// for DnsOverride. Adding a field therefore shifts the expected miss values as well.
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
