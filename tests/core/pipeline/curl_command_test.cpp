// The curl command of a prepared request, as exact texts.

#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "core/code_snippet/curl_command.h"

namespace corvanite::pipeline {
namespace {

//! The parts as build_curl_command joins them.
std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " \\\n  ") + part;
  return out;
}

//! A GET of http://api.test/x with every network option that writes a part turned off.
PreparedRequest plain_request() {
  PreparedRequest prepared;
  prepared.tab = new_request_tab("t", "T");
  prepared.tab.url = "http://api.test/x";
  prepared.tab.auth.type = AuthType::None;
  auto& network = prepared.tab.network;
  network.follow_redirects = false;
  network.decompress = false;
  network.timeout_ms = 0;
  return prepared;
}

KeyValueRow row(std::string key, std::string value, bool enabled = true) {
  return {"", std::move(key), std::move(value), "", enabled};
}

struct Case {
  std::string name;
  std::function<void(PreparedRequest&)> edit;
  std::string expected;
};

TEST(CurlCommand, WritesEachPartAsTheEngineSendsIt) {
  const std::string url = "'http://api.test/x'";
  const std::string json_type = "--header 'Content-Type: application/json'";
  auto raw = [](RequestTabState& t, HttpMethod method, std::string body) {
    t.method = method;
    t.body_mode = BodyMode::Raw;
    t.body = std::move(body);
  };
  const Case cases[] = {
      {"GET without a body", [](auto&) {}, joined({"curl", url})},
      {"GET with a raw body", [&](auto& p) { raw(p.tab, HttpMethod::Get, "{}"); },
       joined({"curl", "--request GET", url, json_type, "--data-raw '{}'"})},
      {"POST with a raw body", [&](auto& p) { raw(p.tab, HttpMethod::Post, "{}"); },
       joined({"curl", url, json_type, "--data-raw '{}'"})},
      {"POST with an empty raw body", [&](auto& p) { raw(p.tab, HttpMethod::Post, ""); },
       joined({"curl", "--request POST", url})},
      {"POST without a body", [](auto& p) { p.tab.method = HttpMethod::Post; }, joined({"curl", "--request POST", url})},
      {"DELETE without a body", [](auto& p) { p.tab.method = HttpMethod::Delete; },
       joined({"curl", "--request DELETE", url})},
      {"DELETE with a body", [&](auto& p) { raw(p.tab, HttpMethod::Delete, "x"); },
       joined({"curl", "--request DELETE", url, json_type, "--data-raw 'x'"})},
      {"HEAD without data", [](auto& p) { p.tab.method = HttpMethod::Head; }, joined({"curl", "--head", url})},
      {"HEAD in raw mode with an empty body", [&](auto& p) { raw(p.tab, HttpMethod::Head, ""); },
       joined({"curl", "--head", url})},
      {"HEAD with data", [&](auto& p) { raw(p.tab, HttpMethod::Head, "x"); },
       joined({"curl", "--request HEAD", url, json_type, "--data-raw 'x'"})},
      {"the user's own content type",
       [&](auto& p) {
         raw(p.tab, HttpMethod::Post, "{\"a\": 1}");
         p.tab.headers = {row(" content-type ", "text/plain")};
       },
       joined({"curl", url, "--header 'content-type: text/plain'", "--data-raw '{\"a\": 1}'"})},
      {"raw languages",
       [&](auto& p) {
         raw(p.tab, HttpMethod::Post, "<a/>");
         p.tab.raw_language = RawBodyLanguage::Xml;
       },
       joined({"curl", url, "--header 'Content-Type: application/xml'", "--data-raw '<a/>'"})},
      {"headers: disabled and blank rows left out, keys trimmed, values as typed",
       [](auto& p) {
         p.tab.headers = {row(" X-A ", " v "), row("X-Off", "1", false), row("  ", "blank"), row("X-Q", "it's")};
       },
       joined({"curl", url, "--header 'X-A:  v '", "--header 'X-Q: it'\\''s'"})},
      {"a single quote in the URL", [](auto& p) { p.tab.url = "http://api.test/it's"; },
       joined({"curl", "'http://api.test/it'\\''s'"})},
      {"the URL as the engine serialises it",
       [](auto& p) { p.tab.url = "  api.test/a b/\xC3\xA9?q=x y#frag "; },
       joined({"curl", "'http://api.test/a%20b/%C3%A9?q=x%20y'"})},
      {"a URL the engine cannot read is written trimmed", [](auto& p) { p.tab.url = " http://[::1/x "; },
       joined({"curl", "'http://[::1/x'"})},
      {"form-data: text values and file paths quoted for curl",
       [](auto& p) {
         p.tab.method = HttpMethod::Post;
         p.tab.body_mode = BodyMode::FormData;
         p.tab.form_data = {{"1", "k", "say \"hi\" \\", false, "", true},
                            {"2", "f", "C:\\dir\\", true, "", true},
                            {"3", "off", "x", false, "", false},
                            {"4", "", "no key", false, "", true}};
       },
       joined({"curl", url, "--form 'k=\"say \\\"hi\\\" \\\\\"'", "--form 'f=@\"C:\\\\dir\\\\\"'"})},
      {"form-data without a keyed row has no data",
       [](auto& p) {
         p.tab.method = HttpMethod::Post;
         p.tab.body_mode = BodyMode::FormData;
         p.tab.form_data = {{"1", "", "v", false, "", true}};
       },
       joined({"curl", "--request POST", url})},
      {"url-encoded: the key encoded as the engine sends it, the value left to curl",
       [](auto& p) {
         p.tab.method = HttpMethod::Put;
         p.tab.body_mode = BodyMode::UrlEncoded;
         p.tab.url_encoded = {row("a@b=c d", "x y&z"), row("", "v"), row("off", "v", false), row("e", "")};
       },
       joined({"curl", "--request PUT", url, "--data-urlencode 'a%40b%3Dc+d=x y&z'", "--data-urlencode 'e='"})},
      {"binary",
       [](auto& p) {
         p.tab.method = HttpMethod::Post;
         p.tab.body_mode = BodyMode::Binary;
         p.tab.body = "/tmp/x.bin";
       },
       joined({"curl", url, "--header 'Content-Type: application/octet-stream'", "--data-binary '@/tmp/x.bin'"})},
      {"graphql: unreadable variables and a blank operation left out",
       [](auto& p) {
         p.tab.method = HttpMethod::Post;
         p.tab.body_mode = BodyMode::Graphql;
         p.tab.body = "{ a }";
         p.tab.graphql_variables = "{ broken";
       },
       joined({"curl", url, json_type, "--data-raw '{\"query\":\"{ a }\"}'"})},
      {"graphql with variables and an operation",
       [](auto& p) {
         p.tab.method = HttpMethod::Post;
         p.tab.body_mode = BodyMode::Graphql;
         p.tab.body = "query Op { a }";
         p.tab.graphql_variables = " {\"id\": 1, \"s\": \"it's\"} ";
         p.tab.graphql.operation_name = " Op ";
       },
       joined({"curl", url, json_type,
               "--data-raw '{\"query\":\"query Op { a }\",\"variables\":{\"id\":1,\"s\":\"it'\\''s\"},"
               "\"operationName\":\"Op\"}'"})},
      {"digest",
       [](auto& p) {
         p.tab.auth.type = AuthType::Digest;
         p.tab.auth.digest = {" u ", "p w"};
       },
       joined({"curl", url, "--digest", "--user ' u :p w'"})},
      {"digest left out with an auth warning",
       [](auto& p) {
         p.tab.auth.type = AuthType::Digest;
         p.auth_warning = "no password";
       },
       joined({"curl", url})},
      {"AWS Signature V4",
       [](auto& p) {
         p.tab.auth.type = AuthType::AwsSigV4;
         p.tab.auth.aws = {" AK ", " SK ", " TOK ", " us-east-1 ", " s3 "};
       },
       joined({"curl", url, "--aws-sigv4 'aws:amz:us-east-1:s3'", "--user 'AK:SK'",
               "--header 'x-amz-security-token: TOK'"})},
      {"redirects", [](auto& p) { p.tab.network.follow_redirects = true, p.tab.network.max_redirects = 5; },
       joined({"curl", "--location", "--max-redirs 5", url})},
      {"h2c by prior knowledge", [](auto& p) { p.tab.network.http_version = HttpVersionPref::Http2; },
       joined({"curl", url, "--http2-prior-knowledge"})},
      {"HTTP/2 over TLS",
       [](auto& p) {
         p.tab.network.http_version = HttpVersionPref::Http2;
         p.tab.url = "https://api.test/x";
       },
       joined({"curl", "'https://api.test/x'", "--http2"})},
      {"a DNS override with port 0 gives ports 80 and 443",
       [](auto& p) {
         p.tab.network.resolve_overrides = {{"1", "api", 0, "10.0.0.1", true},
                                            {"2", "off", 0, "10.0.0.2", false},
                                            {"3", "", 8080, "10.0.0.3", true},
                                            {"4", "svc", 8443, "::1", true}};
       },
       joined({"curl", url, "--resolve 'api:80:10.0.0.1'", "--resolve 'api:443:10.0.0.1'",
               "--resolve 'svc:8443:::1'"})},
      {"an override for any port also covers the URL's own port",
       [](auto& p) {
         p.tab.url = "http://API:8080/x";
         p.tab.network.resolve_overrides = {{"1", "api", 0, "10.0.0.1", true}};
       },
       joined({"curl", "'http://api:8080/x'", "--resolve 'api:80:10.0.0.1'", "--resolve 'api:443:10.0.0.1'",
               "--resolve 'api:8080:10.0.0.1'"})},
      {"SOCKS5 proxy without a scheme",
       [](auto& p) {
         p.tab.network.proxy_mode = ProxyMode::Socks5;
         p.tab.network.proxy_url = " 127.0.0.1:1080 ";
       },
       joined({"curl", url, "--proxy 'socks5h://127.0.0.1:1080'"})},
      {"SOCKS5 proxy with a scheme of its own",
       [](auto& p) {
         p.tab.network.proxy_mode = ProxyMode::Socks5;
         p.tab.network.proxy_url = " socks5://127.0.0.1:1080 ";
       },
       joined({"curl", url, "--proxy 'socks5://127.0.0.1:1080'"})},
      {"HTTP proxy; a proxy URL with mode none is not written",
       [](auto& p) {
         p.tab.network.proxy_mode = ProxyMode::Http;
         p.tab.network.proxy_url = " proxy.test:8080 ";
       },
       joined({"curl", url, "--proxy 'proxy.test:8080'"})},
      {"client certificate of PKCS#12 type and its key",
       [](auto& p) {
         p.tab.network.client_cert_path = " C:\\certs\\me.P12 ";
         p.tab.network.client_key_path = " k.pem ";
         p.tab.network.client_cert_passphrase = "never written";
       },
       joined({"curl", url, "--cert-type P12", "--cert 'C:\\certs\\me.P12'", "--key 'k.pem'"})},
      {"a key path without a certificate gives nothing", [](auto& p) { p.tab.network.client_key_path = "k.pem"; },
       joined({"curl", url})},
      {"a timeout of 1500 ms", [](auto& p) { p.tab.network.timeout_ms = 1500; }, joined({"curl", url, "--max-time 1.5"})},
      {"every part in its order",
       [&](auto& p) {
         raw(p.tab, HttpMethod::Patch, "b");
         auto& n = p.tab.network;
         p.tab.headers = {row("X-H", "1")};
         p.tab.auth.type = AuthType::Digest;
         p.tab.auth.digest = {"u", "p"};
         n.follow_redirects = true;
         n.decompress = true;
         n.http_version = HttpVersionPref::Http1;
         n.allow_insecure_tls = true;
         n.resolve_overrides = {{"1", "api.test", 80, "127.0.0.1", true}};
         n.dns_servers = {"1.1.1.1", "8.8.8.8:53"};
         n.proxy_mode = ProxyMode::Http;
         n.proxy_url = "http://p:3128";
         n.ca_bundle_path = " /ca.pem ";
         n.client_cert_path = "/me.pem";
         n.timeout_ms = 30000;
       },
       joined({"curl", "--location", "--max-redirs 10", "--request PATCH", url, "--header 'X-H: 1'", json_type,
               "--data-raw 'b'", "--digest", "--user 'u:p'", "--compressed", "--http1.1", "--insecure",
               "--resolve 'api.test:80:127.0.0.1'", "--dns-servers '1.1.1.1,8.8.8.8:53'", "--proxy 'http://p:3128'",
               "--cacert '/ca.pem'", "--cert '/me.pem'", "--max-time 30"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedRequest prepared = plain_request();
    c.edit(prepared);
    EXPECT_EQ(build_curl_command(prepared), c.expected);
  }
}

TEST(CurlCommand, TimeoutSecondsAndShellQuoting) {
  const std::pair<std::uint32_t, std::string> timeouts[] = {
      {30000, "30"}, {2500, "2.5"}, {1500, "1.5"}, {1, "0.001"}, {1000, "1"}, {10, "0.01"}, {123456, "123.456"}};
  for (const auto& [ms, text] : timeouts) EXPECT_EQ(timeout_seconds_text(ms), text) << ms;
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("$(x) `y` \\ \"z\""), "'$(x) `y` \\ \"z\"'");
}

}  // namespace
}  // namespace corvanite::pipeline
