// Where a connection through a proxy goes, as a custom copy of inherited settings is
// compared with the settings it copied: the proxy's host and port, then the override row
// that applies to them, then the name servers that find a host name.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/models/proxy_destination.h"

namespace corvanite {
namespace {

NetworkSettings inherited_settings() {
  NetworkSettings settings;
  settings.proxy_mode = ProxyMode::Http;
  settings.proxy_url = "http://alice:%24keychain%3Anetproxy%3Afolder%3Acol%3Af1@proxy.corp:3128";
  settings.dns_servers = {"10.0.0.53"};
  settings.resolve_overrides = {DnsOverride{"o1", "api.example", 0, "10.1.1.1", true}};
  return settings;
}

TEST(ProxyDestination, ACopyGoesElsewhereOnlyByTheSettingsThatMoveItsProxy) {
  struct Case {
    std::string name;
    void (*change)(NetworkSettings& copy, NetworkSettings& inherited);
    std::optional<std::string> difference;
  };
  const std::vector<Case> cases = {
      {"the same settings", [](NetworkSettings&, NetworkSettings&) {}, std::nullopt},
      {"another timeout and TLS file", [](NetworkSettings& c, NetworkSettings&) {
         c.timeout_ms = 5;
         c.ca_bundle_path = "/tmp/ca.pem";
       }, std::nullopt},
      {"an override row for the proxy's host", [](NetworkSettings& c, NetworkSettings&) {
         c.resolve_overrides.push_back({"o2", "proxy.corp", 0, "203.0.113.9", true});
       }, "resolve_overrides"},
      {"the row in another case, with a trailing dot and the proxy's port",
       [](NetworkSettings& c, NetworkSettings&) {
         c.resolve_overrides.insert(c.resolve_overrides.begin(), {"o2", " PROXY.corp. ", 3128, "203.0.113.9", true});
       }, "resolve_overrides"},
      {"a row for another port of the proxy's host", [](NetworkSettings& c, NetworkSettings&) {
         c.resolve_overrides.push_back({"o2", "proxy.corp", 8080, "203.0.113.9", true});
       }, std::nullopt},
      {"an unticked row for the proxy's host", [](NetworkSettings& c, NetworkSettings&) {
         c.resolve_overrides.push_back({"o2", "proxy.corp", 0, "203.0.113.9", false});
       }, std::nullopt},
      {"another row for the target's host", [](NetworkSettings& c, NetworkSettings&) {
         c.resolve_overrides[0].ip = "203.0.113.9";
       }, std::nullopt},
      {"the inherited row for the proxy kept as it is", [](NetworkSettings& c, NetworkSettings& i) {
         i.resolve_overrides.push_back({"o2", "proxy.corp", 0, "10.2.2.2", true});
         c.resolve_overrides.push_back({"o3", "proxy.corp", 3128, " [10.2.2.2] ", true});
       }, std::nullopt},
      {"the inherited row for the proxy dropped", [](NetworkSettings&, NetworkSettings& i) {
         i.resolve_overrides.push_back({"o2", "proxy.corp", 0, "10.2.2.2", true});
       }, "resolve_overrides"},
      {"other name servers", [](NetworkSettings& c, NetworkSettings&) { c.dns_servers = {"203.0.113.53"}; },
       "dns_servers"},
      {"no name servers: the system's", [](NetworkSettings& c, NetworkSettings&) { c.dns_servers.clear(); },
       "dns_servers"},
      {"the same name servers with blanks around and between",
       [](NetworkSettings& c, NetworkSettings&) { c.dns_servers = {" ", " 10.0.0.53 ", ""}; }, std::nullopt},
      {"other name servers where an override row finds the proxy on both sides",
       [](NetworkSettings& c, NetworkSettings& i) {
         i.resolve_overrides.push_back({"o2", "proxy.corp", 0, "10.2.2.2", true});
         c.resolve_overrides.push_back({"o2", "proxy.corp", 0, "10.2.2.2", true});
         c.dns_servers = {"203.0.113.53"};
       }, std::nullopt},
      {"other name servers for a proxy at an address", [](NetworkSettings& c, NetworkSettings& i) {
         i.proxy_url = c.proxy_url = "http://alice:pw@10.0.0.8:3128";
         c.dns_servers = {"203.0.113.53"};
       }, std::nullopt},
      {"other name servers for a proxy on localhost", [](NetworkSettings& c, NetworkSettings& i) {
         i.proxy_url = c.proxy_url = "http://alice:pw@localhost:3128";
         c.dns_servers = {"203.0.113.53"};
       }, std::nullopt},
      {"an override row for a proxy at an address", [](NetworkSettings& c, NetworkSettings& i) {
         i.proxy_url = c.proxy_url = "http://alice:pw@10.0.0.8:3128";
         c.resolve_overrides.push_back({"o2", "10.0.0.8", 0, "203.0.113.9", true});
       }, "resolve_overrides"},
      {"another proxy host", [](NetworkSettings& c, NetworkSettings&) {
         c.proxy_url = "http://alice:%24keychain%3Anetproxy%3Afolder%3Acol%3Af1@evil.example:3128";
       }, "proxy_url"},
      {"the proxy's host in capitals", [](NetworkSettings& c, NetworkSettings&) {
         c.proxy_url = "http://alice:%24keychain%3Anetproxy%3Afolder%3Acol%3Af1@PROXY.CORP:3128";
       }, std::nullopt},
      {"SOCKS5 for a URL without a port (1080, not 8080)", [](NetworkSettings& c, NetworkSettings& i) {
         i.proxy_url = c.proxy_url = "alice:pw@proxy.corp";
         c.proxy_mode = ProxyMode::Socks5;
       }, "proxy_mode"},
      {"no proxy in the copy", [](NetworkSettings& c, NetworkSettings&) {
         c.proxy_mode = ProxyMode::None;
         c.dns_servers = {"203.0.113.53"};
       }, std::nullopt},
      {"a copy whose URL does not read dials nothing", [](NetworkSettings& c, NetworkSettings&) {
         c.proxy_url = "http://[::1";
       }, std::nullopt},
      {"the inherited proxy switched off: its URL's host is the one", [](NetworkSettings& c, NetworkSettings& i) {
         i.proxy_mode = ProxyMode::None;
         c.resolve_overrides.push_back({"o2", "proxy.corp", 0, "203.0.113.9", true});
       }, "resolve_overrides"},
      {"the inherited proxy switched off, the copy dialing it as inherited",
       [](NetworkSettings&, NetworkSettings& i) { i.proxy_mode = ProxyMode::None; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkSettings inherited = inherited_settings();
    NetworkSettings copy = inherited;
    c.change(copy, inherited);
    const auto difference = proxy_destination_difference(copy, inherited);
    EXPECT_EQ(difference ? std::optional<std::string>(*difference) : std::nullopt, c.difference);
  }
}

TEST(ProxyDestination, TheEndpointIsTheOneTheTransportDials) {
  struct Case {
    std::string mode;
    std::string url;
    std::string host;
    std::uint16_t port;
    std::string username;
  };
  const std::vector<Case> cases = {
      {"http", "http://alice:pw@Proxy.Corp:3128/", "proxy.corp", 3128, "alice"},
      {"http", "proxy.corp", "proxy.corp", 8080, ""},
      {"socks5", "proxy.corp", "proxy.corp", 1080, ""},
      {"socks5", "socks5://[::1]:9050", "::1", 9050, ""},
      {"http", "http://a%40b:p@10.0.0.1:1", "10.0.0.1", 1, "a%40b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto endpoint = proxy_endpoint(c.mode, c.url);
    ASSERT_TRUE(endpoint) << endpoint.error().message;
    ASSERT_TRUE(*endpoint);
    EXPECT_EQ((*endpoint)->host, c.host);
    EXPECT_EQ((*endpoint)->port, c.port);
    EXPECT_EQ((*endpoint)->username, c.username);
  }
  EXPECT_FALSE(proxy_endpoint("none", "http://p:1").value());
  EXPECT_EQ(proxy_endpoint("http", "  ").error().message, "Proxy is enabled but the proxy URL is empty");
}

}  // namespace
}  // namespace corvanite
