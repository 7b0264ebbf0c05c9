// The compact JSON of a NetworkSettings, byte for byte: the form of command replies and of
// the stored global settings.

#include <gtest/gtest.h>

#include "core/models/network_settings.h"
#include "core/storage/global_network_settings.h"

namespace corvanite {
namespace {

// Two writers are held to one literal, so a change of key order, spacing or escaping in either of
// them fails here.
TEST(NetworkSettingsJson, CompactFormByteForByte) {
  struct Case {
    const char* what;
    NetworkSettings settings;
    std::string json;
  };
  NetworkSettings edges;
  // The host literal is split after \xBC because a hex escape takes every hex digit that follows,
  // and the c of "cher" is one. The same split is needed in the expected text.
  edges.resolve_overrides = {{"o1",
                              "b\xC3\xBC"
                              "cher.example",
                              0, "127.0.0.1", false},
                             {"o2", "q\"b\\t\tc\x01", 65535, "::1", true}};
  edges.dns_servers = {"1.1.1.1"};
  edges.ca_bundle_path = "C:\\ca\n.pem";
  edges.timeout_ms = 0;
  // The largest 32-bit unsigned value must come out as plain digits, neither negative nor in
  // exponent form.
  edges.max_redirects = 4294967295u;
  edges.proxy_mode = ProxyMode::Socks5;
  edges.http_version = HttpVersionPref::Http1;
  const Case cases[] = {
      {"defaults", NetworkSettings{},
       R"({"resolve_overrides":[],"dns_servers":[],"allow_insecure_tls":false,"ca_bundle_path":"",)"
       R"("client_cert_path":"","client_key_path":"","client_cert_passphrase":"","http_version":"auto",)"
       R"("proxy_mode":"none","proxy_url":"","timeout_ms":30000,"follow_redirects":true,"max_redirects":10,)"
       R"("decompress":true,"use_cookie_jar":true})"},
      {"edges", edges,
       "{\"resolve_overrides\":[{\"id\":\"o1\",\"host\":\"b\xC3\xBC"
       "cher.example\",\"port\":0,\"ip\":\"127.0.0.1\","
       "\"enabled\":false},{\"id\":\"o2\",\"host\":\"q\\\"b\\\\t\\tc\\u0001\",\"port\":65535,\"ip\":\"::1\","
       "\"enabled\":true}],\"dns_servers\":[\"1.1.1.1\"],\"allow_insecure_tls\":false,"
       "\"ca_bundle_path\":\"C:\\\\ca\\n.pem\",\"client_cert_path\":\"\",\"client_key_path\":\"\","
       "\"client_cert_passphrase\":\"\",\"http_version\":\"http1\",\"proxy_mode\":\"socks5\",\"proxy_url\":\"\","
       "\"timeout_ms\":0,\"follow_redirects\":true,\"max_redirects\":4294967295,\"decompress\":true,"
       "\"use_cookie_jar\":true}"},
  };
  for (const auto& c : cases) {
    // Both checks carry on after a failure, so the trace tells which case broke.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reader::to_json_text(c.settings), c.json);
    EXPECT_EQ(serialize_global_network_settings(c.settings), c.json);
  }
}

}  // namespace
}  // namespace corvanite
