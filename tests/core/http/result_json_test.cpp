/*
 * Pins the JSON that to_json writes for an execution result, byte for byte. A hand-filled result
 * with fixed ids and time is serialised and compared with one literal, so a renamed key, a changed
 * key order or a different default fails the test. A change to that format has to be made in the
 * fixture and the literal together.
 */
#include <gtest/gtest.h>

#include "core/http/execution_result.h"

namespace corvanite::pipeline {
namespace {

// Fields left unset here matter as much as the set ones: content_encoding and tls must come out as
// null, nameservers and h2_frames as empty arrays, and the other timings as 0. The values need not
// agree with one another: the preview is 16 characters long while both body sizes say 8.
HttpExecutionResult fixture() {
  HttpExecutionResult r;
  r.request_id = "tab-1";
  r.execution_id = "exec-1";
  r.started_at = "2026-01-02T03:04:05.123+00:00";
  r.method = "GET";
  r.final_url = "http://127.0.0.1:8080/__debug/fast-ok";
  r.status_code = 200;
  r.status_text = "OK";
  r.http_version = "HTTP/1.1";
  r.request_headers = {{"h0", "Accept", "*/*", "", true}};
  r.request_body_bytes = 0;
  r.headers = {{"h-0", "content-type", "application/json", "", true}};
  r.content_type = "application/json";
  r.body_size_bytes = 8;
  r.encoded_body_size_bytes = 8;
  r.body_preview = "{\n  \"ok\": true\n}";
  r.body_is_json = true;
  r.warnings = {"w1"};
  r.timing.dns_lookup_us = 1;
  r.timing.total_us = 99;
  r.dns.host = "127.0.0.1";
  r.dns.port = 8080;
  r.dns.source = "ip_literal";
  r.dns.resolved_ips = {"127.0.0.1"};
  r.dns.connected_addr = "127.0.0.1:8080";
  r.wire.bytes_sent = 10;
  r.wire.request_head = "GET / HTTP/1.1\r\n\r\n";
  r.redirects = {RedirectHop{301, "GET", "http://a/", "/b"}};
  // The nullopt is the expiry and must serialise as null; the two flags that follow are secure,
  // then http_only.
  r.cookies_set = {CookieEntry{"sid", "1", "a", "/", std::nullopt, true, false}};
  r.auth = AuthReport{"Bearer Token", "Request", {"'Authorization' header added"}, {}};
  return r;
}

TEST(ExecutionResultForm, FixtureSerialisesByteExact) {
  const std::string expected =
      R"({"request_id":"tab-1","execution_id":"exec-1","started_at":"2026-01-02T03:04:05.123+00:00","method":"GET",)"
      R"("final_url":"http://127.0.0.1:8080/__debug/fast-ok","status_code":200,"status_text":"OK",)"
      R"("http_version":"HTTP/1.1","request_headers":[{"id":"h0","key":"Accept","value":"*/*","description":"",)"
      R"("enabled":true}],"request_body_bytes":0,"headers":[{"id":"h-0","key":"content-type",)"
      R"("value":"application/json","description":"","enabled":true}],"content_type":"application/json",)"
      R"("content_encoding":null,"body_size_bytes":8,"encoded_body_size_bytes":8,)"
      R"("body_preview":"{\n  \"ok\": true\n}","body_preview_truncated":false,"body_is_binary":false,)"
      R"("body_is_json":true,"body_truncated":false,"warnings":["w1"],)"
      R"("timing":{"redirect_us":0,"dns_lookup_us":1,"tcp_connect_us":0,"proxy_tunnel_us":0,"tls_handshake_us":0,)"
      R"("request_write_us":0,"ttfb_us":0,"content_download_us":0,"auth_us":0,"total_us":99},"tls":null,)"
      R"("dns":{"host":"127.0.0.1","port":8080,"source":"ip_literal","nameservers":[],"resolved_ips":["127.0.0.1"],)"
      R"("connected_addr":"127.0.0.1:8080","via_proxy":null},)"
      R"("wire":{"bytes_sent":10,"bytes_received":0,"captured_sent":0,"captured_received":0,"truncated":false,)"
      R"("h2_frames":[],"h2_frames_truncated":false,"request_head":"GET / HTTP/1.1\r\n\r\n","response_head":""},)"
      R"("redirects":[{"status_code":301,"method":"GET","url":"http://a/","location":"/b"}],)"
      R"("cookies_set":[{"name":"sid","value":"1","domain":"a","path":"/","expires":null,"secure":true,)"
      R"("http_only":false}],"chained_values":[],)"
      R"("auth":{"scheme":"Bearer Token","source":"Request","notes":["'Authorization' header added"],)"
      R"("exchanges":[]},"scripts":null})";
  EXPECT_EQ(to_json(fixture()).dump(), expected);
  // Counts the top-level keys alone; nested ones such as those of timing or dns are not among the
  // 30.
  EXPECT_EQ(to_json(fixture()).size(), 30u);
}

}  // namespace
}  // namespace corvanite::pipeline
