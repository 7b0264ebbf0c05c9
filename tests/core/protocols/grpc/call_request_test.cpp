// Preparing a gRPC call: the server address rules, the metadata rules, and the whole
// preparation on a real engine (templates, auth, warnings).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/grpc/call_request.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

// Checks how what a user enters becomes a gRPC call. The address parser splits a server address
// into host, port, TLS flag and path, and the metadata function turns header rows into ordered
// entries plus warnings. The preparation tests then run whole tabs through an engine, where
// variables, auth and the keychain come in as well. An error ends the work with a kind and a
// message, while a warning leaves the call usable.
TEST(GrpcAddressTest, SchemePortTlsAndPath) {
  struct Case {
    std::string address;
    std::string host;
    std::uint16_t port;
    bool tls;
    std::string path;
  };
  // With a scheme, the scheme decides on TLS: grpcs stays encrypted on port 80. Without one, port
  // 443 turns TLS on and other ports here are plaintext. A missing port becomes 443 with TLS and
  // 80 without. IPv6 hosts lose their brackets, and the path loses its trailing slashes, query and
  // fragment, so "/a//?q=1#f" gives "/a" and a lone "/" gives an empty path.
  const std::vector<Case> cases = {
      {"localhost:50051", "localhost", 50051, false, ""},
      {"localhost:443", "localhost", 443, true, ""},
      {"localhost", "localhost", 80, false, ""},
      {"grpc://example.com:80", "example.com", 80, false, ""},
      {"grpcs://example.com:80", "example.com", 80, true, ""},
      {"grpcs://example.com", "example.com", 443, true, ""},
      {"https://example.com", "example.com", 443, true, ""},
      {"http://example.com", "example.com", 80, false, ""},
      {"https://example.com:443", "example.com", 443, true, ""},
      {"[::1]:50051", "::1", 50051, false, ""},
      {"grpc://[::1]", "::1", 80, false, ""},
      {"  localhost:50051/  ", "localhost", 50051, false, ""},
      {"localhost:50051/api/", "localhost", 50051, false, "/api"},
      {"grpc://h:1/a//?q=1#f", "h", 1, false, "/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto endpoint = parse_grpc_address(c.address);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().message;
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->tls, c.tls);
    EXPECT_EQ(endpoint->path, c.path);
  }
  // The display form puts the brackets back around an IPv6 host and shows grpcs, because port 443
  // without a scheme means TLS.
  EXPECT_EQ(grpc_endpoint_display_url(*parse_grpc_address("[::1]:443")), "grpcs://[::1]:443");
  EXPECT_EQ(grpc_endpoint_http_uri(*parse_grpc_address("localhost:50051/api/")), "http://localhost:50051/api");
}

TEST(GrpcAddressTest, Failures) {
  const std::string hint = "Enter a server address, e.g. grpc://localhost:45124 or grpcs://grpcb.in:9001";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", hint},
      {"GRPC://localhost:1", "Unsupported scheme 'GRPC://'. Use grpc:// (plaintext) or grpcs:// (TLS)"},
      {"ws://localhost:1", "Unsupported scheme 'ws://'. Use grpc:// (plaintext) or grpcs:// (TLS)"},
      {"localhost:99999", "Invalid server address 'localhost:99999': "},
      {"exa mple.com", "Invalid server address 'exa mple.com': "},
  };
  for (const auto& [address, message] : cases) {
    SCOPED_TRACE(address);
    auto endpoint = parse_grpc_address(address);
    ASSERT_FALSE(endpoint.has_value());
    EXPECT_EQ(endpoint.error().kind, CoreErrorKind::InvalidConfig);
    // Only the start is compared, because the invalid address messages go on with a detail after
    // the colon.
    EXPECT_TRUE(endpoint.error().message.starts_with(message)) << endpoint.error().message;
  }
}

// Builds a row with just the parts these tests vary; the remaining fields keep their defaults.
KeyValueRow row(std::string key, std::string value, bool enabled = true) {
  KeyValueRow r;
  r.key = std::move(key);
  r.value = std::move(value);
  r.enabled = enabled;
  return r;
}

TEST(GrpcMetadataTest, RowsBecomeOrderedMetadata) {
  std::vector<std::string> warnings;
  // Keys are lower-cased and values trimmed, and a value under a -bin key is decoded from base64.
  // Disabled rows and rows with a blank key vanish without a warning. Keys that belong to the
  // transport are dropped with one.
  auto metadata = grpc_metadata_from_rows(
      {row("X-Trace-Id", " t1 "), row("Content-Type", "application/json"), row("trace-bin", "AAEC"),
       row("x-trace-id", "t2"), row("off", "x", false), row("   ", "blank"), row(":authority", "h"),
       row("grpc-status-details-bin", "AA=="), row("x-utf8", "caf\xC3\xA9")},
      warnings);
  ASSERT_TRUE(metadata.has_value()) << metadata.error().message;
  std::vector<std::string> keys;
  for (const auto& entry : metadata->entries()) keys.push_back(entry.key);
  // A repeated key keeps the place of its first row and collects its values in row order. The
  // default user-agent goes to the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"x-trace-id", "trace-bin", "grpc-status-details-bin", "x-utf8", "user-agent"}));
  EXPECT_EQ(*metadata->values("x-trace-id"), (std::vector<std::string>{"t1", "t2"}));
  // The length is given because the bytes start with a zero; without it the string would end there
  // and be empty.
  EXPECT_EQ(*metadata->values("trace-bin"), (std::vector<std::string>{std::string("\x00\x01\x02", 3)}));
  EXPECT_EQ(*metadata->values("user-agent"), (std::vector<std::string>{"Corvanite/0.1.0 grpc"}));
  // The warnings quote the key as the user spelled it, not in its lower-cased form.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Metadata 'Content-Type' is set by the gRPC transport; your value was not sent.",
                          "Metadata ':authority' is set by the gRPC transport; your value was not sent."}));

  warnings.clear();
  auto own_agent = grpc_metadata_from_rows({row("User-Agent", "mine/1")}, warnings);
  ASSERT_TRUE(own_agent.has_value());
  // An own user-agent row takes the place of the default instead of adding a second value.
  EXPECT_EQ(*own_agent->values("user-agent"), (std::vector<std::string>{"mine/1"}));
}

TEST(GrpcMetadataTest, Failures) {
  // Here the messages name the lower-cased key, as in 'trace-bin' for Trace-Bin. A bad key ending
  // in -bin has a shorter message than other bad keys. Line feeds and the DEL character are
  // refused in text values.
  const std::vector<std::pair<KeyValueRow, std::string>> cases = {
      {row("bad key", "v"), "Invalid metadata key 'bad key' (use lowercase letters, digits, '-', '_' and '.')"},
      {row("B@d(key)-bin", "AA"), "Invalid metadata key 'b@d(key)-bin'"},
      {row("Trace-Bin", "not base64!"), "Binary metadata 'trace-bin' needs a base64 value (keys ending in -bin carry bytes)"},
      {row("X-Line", "a\nb"), "Metadata 'x-line' has an invalid value (only visible ASCII; use a '-bin' key for binary data)"},
      {row("x-del", "a\x7f"), "Metadata 'x-del' has an invalid value (only visible ASCII; use a '-bin' key for binary data)"},
  };
  for (const auto& [r, message] : cases) {
    SCOPED_TRACE(r.key);
    std::vector<std::string> warnings;
    auto metadata = grpc_metadata_from_rows({r}, warnings);
    ASSERT_FALSE(metadata.has_value());
    EXPECT_EQ(metadata.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(metadata.error().message, message);
  }
  std::vector<std::string> warnings;
  // A tab is the control character that is accepted inside a value.
  EXPECT_TRUE(grpc_metadata_from_rows({row("x-tab", "a\tb")}, warnings).has_value());
}

class GrpcPrepareTest : public testing::EngineFixture {
 protected:
  RequestTabState grpc_tab(std::string url) {
    RequestTabState tab;
    tab.protocol = RequestProtocol::Grpc;
    tab.url = std::move(url);
    // Auth is switched off outright, so a test sees only the auth effects it sets up itself.
    tab.auth.type = AuthType::None;
    return tab;
  }
};

TEST_F(GrpcPrepareTest, WarningsInOrder) {
  RequestTabState tab = grpc_tab("grpc://localhost:{{grpcPort}}");
  tab.url = "grpc://localhost:50051/{{prefix}}";
  tab.headers = {row("Content-Type", "x"), row("X-Id", "{{id}}")};
  // Digest does not fail the call; it adds a warning and the preparation goes on.
  tab.auth.type = AuthType::Digest;
  auto call = grpc_request_prepare(engine, tab);
  ASSERT_TRUE(call.has_value()) << call.error().message;
  EXPECT_EQ(call->endpoint.port, 50051);
  // A variable without a value stays in the address as text, and its braces are percent-encoded
  // there: { becomes %7B and } becomes %7D. In metadata the braces stay as typed.
  EXPECT_EQ(call->endpoint.path, "/%7B%7Bprefix%7D%7D");
  // The warnings follow the steps: variables in the address, variables in the headers, auth, then
  // the metadata rows. Moving a step changes this order.
  EXPECT_EQ(call->warnings,
            (std::vector<std::string>{
                "Variable {{prefix}} has no value in the active environment; it was sent as literal text.",
                "Variable {{id}} has no value in the active environment; it was sent as literal text.",
                "Digest Auth is not applied to gRPC calls; use metadata or another auth type.",
                "Metadata 'Content-Type' is set by the gRPC transport; your value was not sent."}));
  EXPECT_EQ(*call->metadata.values("x-id"), (std::vector<std::string>{"{{id}}"}));
}

TEST_F(GrpcPrepareTest, BearerAppliedOrIncompleteAuthFails) {
  RequestTabState tab = grpc_tab("localhost:50051");
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = "tok";
  auto call = grpc_request_prepare(engine, tab);
  ASSERT_TRUE(call.has_value()) << call.error().message;
  EXPECT_EQ(*call->metadata.values("authorization"), (std::vector<std::string>{"Bearer tok"}));

  tab.auth.bearer.token = "";
  // An empty token is an error, not a warning, so no call goes out with a bare Bearer prefix.
  auto empty = grpc_request_prepare(engine, tab);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(empty.error().message, "Bearer Token is selected but the token is empty");

  // The token is still empty from the step before, but only the selected auth type is looked at.
  tab.auth.type = AuthType::ApiKey;
  tab.auth.api_key.key = "k";
  tab.auth.api_key.value = "v";
  tab.auth.api_key.location = ApiKeyLocation::Query;
  // A key meant for the query cannot be applied, yet the call is still prepared and carries a
  // warning.
  auto query = grpc_request_prepare(engine, tab);
  ASSERT_TRUE(query.has_value()) << query.error().message;
  EXPECT_EQ(query->warnings, (std::vector<std::string>{"API keys in query params cannot be sent with gRPC; put the "
                                                       "key in a header (metadata) instead."}));
}

TEST_F(GrpcPrepareTest, PassphraseAndEmptyAddress) {
  RequestTabState tab = grpc_tab(" ");
  auto empty = grpc_request_prepare(engine, tab);
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().message.starts_with("Enter a server address, e.g. grpc://localhost:45124"));

  tab = grpc_tab("grpcs://localhost:50051");
  tab.network.client_cert_passphrase = "plain";
  // A passphrase without the keychain prefix is passed on unchanged.
  auto plain = grpc_request_prepare(engine, tab);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_EQ(plain->client_cert_passphrase, "plain");
  tab.network.client_cert_passphrase = "$keychain:reqcert:" + tab.id;  // the tab's own entry, never stored
  // A keychain reference without an entry fails the whole preparation, so the reference text is
  // never used as the passphrase itself.
  auto missing = grpc_request_prepare(engine, tab);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_TRUE(missing.error().message.starts_with("Client certificate passphrase is not available in the OS keychain: "))
      << missing.error().message;
}

}  // namespace
}  // namespace corvanite
