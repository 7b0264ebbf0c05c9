// The header filter that both heads pass on their way through the proxy, and the
// addresses a device on the network is refused.

#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/fields.hpp>
#include <gtest/gtest.h>

#include "core/proxy/upstream.h"

namespace corvanite {
namespace {

namespace http = boost::beast::http;
using Rows = std::vector<std::pair<std::string, std::string>>;

Rows rows_of(const http::fields& fields) {
  Rows rows;
  for (const auto& f : fields) rows.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return rows;
}

struct HopByHopCase {
  std::string name;
  Rows in;
  bool keep_upgrade;
  Rows out;
};

std::vector<HopByHopCase> hop_by_hop_cases() {
  return {
      {"connection lists keep-alive and a custom header",
       {{"Connection", "keep-alive, X-Trace"}, {"X-Trace", "1"}, {"Keep-Alive", "timeout=5"}, {"Accept", "*/*"}},
       false,
       {{"Accept", "*/*"}}},
      {"the fixed set, whatever Connection says",
       {{"Proxy-Authorization", "Basic x"}, {"Proxy-Connection", "keep-alive"}, {"TE", "trailers"},
        {"Transfer-Encoding", "chunked"}, {"Trailer", "X-Sum"}, {"Proxy-Authenticate", "Basic"},
        {"Content-Length", "3"}, {"Host", "a.test"}, {"Proxy-Other", "kept"}},
       false,
       {{"Content-Length", "3"}, {"Host", "a.test"}, {"Proxy-Other", "kept"}}},
      {"an upgrade kept: the first Upgrade value and Connection upgrade",
       {{"Upgrade", "websocket"}, {"Upgrade", "h2c"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Key", "k"}},
       true,
       {{"Sec-WebSocket-Key", "k"}, {"upgrade", "websocket"}, {"connection", "upgrade"}}},
      {"an upgrade not kept", {{"Upgrade", "websocket"}, {"Connection", "upgrade"}}, false, {}},
      {"keep_upgrade without an Upgrade adds nothing", {{"Connection", "close"}, {"Accept", "a"}}, true, {{"Accept", "a"}}},
      {"a Connection value with a byte outside visible ASCII lists no name",
       {{"Connection", "X-A, X-\xC3\xA9"}, {"X-A", "1"}}, false, {{"X-A", "1"}}},
      {"a token with a space inside removes nothing",
       {{"Connection", "X a, ,close"}, {"X", "1"}, {"X a", "2"}}, false, {{"X", "1"}, {"X a", "2"}}},
      {"names listed in two Connection headers, in any case",
       {{"Connection", "x-one"}, {"connection", "X-TWO"}, {"X-One", "1"}, {"x-two", "2"}, {"x-three", "3"}},
       false,
       {{"x-three", "3"}}},
  };
}

http::fields fields_of(const Rows& rows) {
  http::fields fields;
  for (const auto& [name, value] : rows) fields.insert(name, value);
  return fields;
}

TEST(ProxyHopByHop, TheFilterTakesOutTheFixedSetAndWhatConnectionNames) {
  for (const HopByHopCase& c : hop_by_hop_cases()) {
    SCOPED_TRACE(c.name);
    http::fields fields = fields_of(c.in);
    strip_hop_by_hop_headers(fields, c.keep_upgrade);
    EXPECT_EQ(rows_of(fields), c.out);
  }
}

TEST(ProxyHopByHop, TheForwardedHeadIsTheFilteredHeadWithLowerCaseNames) {
  std::vector<HopByHopCase> cases = hop_by_hop_cases();
  // Names in mixed case whose values stay together, around the filtered ones.
  cases.push_back({"repeated names in several cases around the filtered ones",
                   {{"X-Multi", "1"}, {"Connection", "X-Gone"}, {"x-multi", "2"}, {"X-GONE", "a"}, {"Upgrade", "ws"},
                    {"X-MULTI", "3"}, {"Sec-WebSocket-Version", "13"}, {"Connection", "upgrade"}},
                   true,
                   {}});
  for (const HopByHopCase& c : cases) {
    SCOPED_TRACE(c.name);
    http::fields stripped = fields_of(c.in);
    strip_hop_by_hop_headers(stripped, c.keep_upgrade);
    EXPECT_EQ(rows_of(forwarded_head_fields(fields_of(c.in), c.keep_upgrade)),
              rows_of(lower_case_header_names(stripped)));
  }
  EXPECT_EQ(rows_of(forwarded_head_fields(fields_of(cases.back().in), true)),
            (Rows{{"x-multi", "1"}, {"x-multi", "2"}, {"x-multi", "3"}, {"sec-websocket-version", "13"},
                  {"upgrade", "ws"}, {"connection", "upgrade"}}));
}

TEST(ProxyHopByHop, NamesGoLowerCaseInTheirOrder) {
  http::fields fields;
  fields.insert("Content-Type", "text/plain");
  fields.insert("X-Custom-Thing", "A");
  fields.insert("x-custom-thing", "B");
  fields.insert("ACCEPT", "*/*");
  EXPECT_EQ(rows_of(lower_case_header_names(fields)),
            (Rows{{"content-type", "text/plain"}, {"x-custom-thing", "A"}, {"x-custom-thing", "B"}, {"accept", "*/*"}}));
}

TEST(ProxyHopByHop, AddressesOnlyThisComputerReaches) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"127.0.0.1", true},   {"127.200.1.9", true}, {"0.0.0.0", true},         {"169.254.10.20", true},
      {"::1", true},         {"::", true},          {"fe80::1", true},         {"::ffff:127.0.0.1", true},
      {"192.168.1.20", false}, {"10.0.0.1", false}, {"93.184.216.34", false},  {"2001:db8::1", false},
      {"::ffff:10.1.2.3", false}, {"169.255.0.1", false},
  };
  for (const auto& [text, only_here] : cases) {
    EXPECT_EQ(is_this_computer_only_address(boost::asio::ip::make_address(text)), only_here) << text;
  }
}

}  // namespace
}  // namespace corvanite
