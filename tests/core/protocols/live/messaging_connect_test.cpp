// Messaging connect preparation against a real engine: the WebSocket URL rules, the test
// server check and start, the auth warning, the keychain passphrase, and the cookie jar
// shared with the HTTP sends.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/http/cookies/cookie_store.h"
#include "core/pipeline/execute.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/secret_vault.h"
#include "tests/core/http/loopback_server.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

TEST(WebSocketUrlTest, ParsesAndNormalises) {
  struct Case {
    std::string text;
    std::string href;   //!< expected URL, empty when an error is expected
    // Expected start of the message; empty when the text should parse, and that choice selects the
    // branch in the loop.
    std::string error;
  };
  // A text without a scheme gets ws, while http and https turn into ws and wss. Surrounding blanks
  // and the fragment are dropped, a default port such as :80 disappears, and an empty path becomes
  // "/".
  const std::vector<Case> cases = {
      {"localhost:45123/socket", "ws://localhost:45123/socket", ""},
      {" https://example.com/chat#top ", "wss://example.com/chat", ""},
      {"http://example.com:80/a?b=1", "ws://example.com/a?b=1", ""},
      {"wss://example.com:8443", "wss://example.com:8443/", ""},
      {"  ", "", "Enter a WebSocket URL, e.g. ws://localhost:45123/__debug/ws-echo"},
      {"ftp://example.com/x", "", "Unsupported URL scheme 'ftp://'. Use ws:// or wss://"},
      {"ws://exa mple.com", "", "Invalid URL 'ws://exa mple.com': "},
      {"mailto://", "", "Unsupported URL scheme 'mailto://'. Use ws:// or wss://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_websocket_url(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(url.has_value()) << url.error().message;
      EXPECT_EQ(url->href(), c.href);
    } else {
      ASSERT_FALSE(url.has_value());
      EXPECT_EQ(url.error().kind, CoreErrorKind::InvalidConfig);
      // Only the start is compared, because the "Invalid URL" message goes on after its colon with
      // a detail that the table leaves open.
      EXPECT_TRUE(url.error().message.starts_with(c.error)) << url.error().message;
    }
  }
  // The reverse mapping changes the scheme and keeps host and path. It lets a socket URL be used
  // where an HTTP one is expected, as with cookies.
  EXPECT_EQ(ws_url_as_http(*parse_websocket_url("wss://a.example/x")).href(), "https://a.example/x");
  EXPECT_EQ(ws_url_as_http(*parse_websocket_url("ws://a.example/x")).href(), "http://a.example/x");
}

TEST(WebSocketUrlTest, DebugServerUrls) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"localhost:45123", true},
      {"http://localhost:45123", true},  // any path: a Socket.IO server answers under /socket.io/
      {"ws://127.0.0.1:45123/socket.io/?EIO=4", true},
      {" ws://localhost:45123/__debug/ws-echo ", true},
      {"https://localhost:45123", false},
      {"wss://127.0.0.1:45123", false},
      {"http://localhost", false},
      {"ws://localhost:45124", false},
      {"http://example.com:45123", false},
      {"http://[::1]:45123", false},
      {"http://exa mple:45123", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(pipeline::is_test_server_url(text, kDebugServerPort, pipeline::TestServerPaths::Any), expected) << text;
  }
  // The port is an argument, so a server that listens somewhere other than the default port is
  // recognised too.
  EXPECT_TRUE(pipeline::is_test_server_url("ws://127.0.0.1:5000/x", 5000, pipeline::TestServerPaths::Any));
}

TEST(WebSocketUrlTest, SmallTexts) {
  // One warning comes back for each name, in the order the names were given.
  EXPECT_EQ(unresolved_variable_warnings({"host", "token"}),
            (std::vector<std::string>{
                "Variable {{host}} has no value in the active environment; it was sent as literal text.",
                "Variable {{token}} has no value in the active environment; it was sent as literal text."}));
  EXPECT_EQ(key_value_row("sid", "abc"), (KeyValueRow{"", "sid", "abc", "", true}));
  // An IPv6 host is stored without brackets and gets them back in the text; otherwise its colons
  // would run into the port. The last value of the endpoint selects the encrypted scheme.
  EXPECT_EQ(grpc_endpoint_display_url({"::1", 50051, "", true}), "grpcs://[::1]:50051");
  EXPECT_EQ(grpc_endpoint_http_uri({"::1", 50051, "", true}), "https://[::1]:50051");
  EXPECT_EQ(grpc_endpoint_http_uri({"api.local", 8080, "/svc", false}), "http://api.local:8080/svc");
}

// Runs the preparation coroutine on the fixture's engine and hands its result back to the test
// thread, so each test can read like synchronous code.
class MessagingConnectTest : public testing::EngineFixture {
 protected:
  // The label names the client in user-facing texts such as the Digest warning. An exception
  // thrown in the coroutine comes out of future.get() and fails the test.
  Result<PreparedMessagingConnect> prepare(RequestTabState tab, std::string label = "Socket.IO") {
    auto future = asio::co_spawn(engine.runtime->executor(),
                                 prepare_messaging_connect(engine, std::move(tab), std::move(label)), asio::use_future);
    // The limit turns a preparation that hangs into an ordinary error result, which the caller's
    // assertion reports, instead of blocking the whole test run.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      return make_error(CoreErrorKind::Internal, "the preparation did not end");
    }
    return future.get();
  }

  // The fixed id matters to the keychain test, where a passphrase reference has to name the tab
  // that owns it. Authentication is set to none so that no test gets an auth warning it did not
  // ask for.
  static RequestTabState tab_for(std::string url) {
    RequestTabState tab;
    tab.id = "tab-1";
    tab.url = std::move(url);
    tab.auth.type = AuthType::None;
    return tab;
  }
};

TEST_F(MessagingConnectTest, TheDebugAliasStartsTheTestServer) {
  // Checked first, because the running state seen afterwards proves something only if the server
  // was stopped before.
  ASSERT_FALSE(debug_server_status(*local_server(engine, kTestServerId)).running);
  auto prepared = prepare(tab_for("corvanite://debug/socket.io"));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  const auto status = debug_server_status(*local_server(engine, kTestServerId));
  ASSERT_TRUE(status.running);
  // The alias is replaced by the address the server really listens on, so the port is read from
  // its status. The alias path "/socket.io" ends up under "/__debug".
  EXPECT_EQ(prepared->url, "ws://127.0.0.1:" + std::to_string(status.address->port) + "/__debug/socket.io");
  EXPECT_TRUE(prepared->warnings.empty());
}

TEST_F(MessagingConnectTest, UrlErrorsNameTheSchemesTheseClientsTake) {
  auto prepared = prepare(tab_for("ftp://example.com/feed"), "GraphQL subscription");
  ASSERT_FALSE(prepared.has_value());
  // The whole error is compared. These clients also accept http and https, so the hint lists more
  // schemes than the one from parse_websocket_url for the same URL.
  EXPECT_EQ(prepared.error(), (CoreError{CoreErrorKind::InvalidConfig,
                                         "Unsupported URL scheme 'ftp://'. Use http(s):// or ws(s)://"}));
}

TEST_F(MessagingConnectTest, WarningsForUnresolvedVariablesAndDigest) {
  // The test starts nothing on port 9: preparation has to succeed without a peer to talk to. No
  // value is defined for path, so the placeholder stays in the URL.
  RequestTabState tab = tab_for("ws://127.0.0.1:9/{{path}}");
  tab.auth.type = AuthType::Digest;
  auto prepared = prepare(tab);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  // Neither problem stops the preparation; both are reported as warnings, the variable first and
  // the auth type second.
  EXPECT_EQ(prepared->warnings,
            (std::vector<std::string>{
                "Variable {{path}} has no value in the active environment; it was sent as literal text.",
                "Digest Auth is not applied to Socket.IO handshakes; use a header or another auth type."}));
  // An address that is not the test server's must not start it as a side effect.
  EXPECT_FALSE(debug_server_status(*local_server(engine, kTestServerId)).running);
}

TEST_F(MessagingConnectTest, AKeychainPassphraseThatIsMissingFails) {
  RequestTabState tab = tab_for("ws://127.0.0.1:9/");
  // With the id from tab_for this reads "$keychain:reqcert:tab-1". The part after "$keychain:" is
  // the entry's key in the vault, and its ending has to match the tab.
  tab.network.client_cert_passphrase = "$keychain:reqcert:" + tab.id;
  auto prepared = prepare(tab);
  ASSERT_FALSE(prepared.has_value());
  // The same entry is read directly to get the vault's own error, whose text can differ between
  // platforms. The expected message is then built from it.
  const CoreError vault_error = get_secret(engine.storage.vault, "reqcert:" + tab.id).error();
  EXPECT_EQ(prepared.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_EQ(prepared.error().message,
            "Client certificate passphrase is not available in the OS keychain: " + vault_error.display());

  // A reference to another owner's entry is refused before the keychain is read.
  for (const std::string reference : {"$keychain:missing", "$keychain:reqcert:another-tab"}) {
    // Nothing but the reference changes between the rounds, so the ownership rule alone accounts
    // for the different message.
    tab.network.client_cert_passphrase = reference;
    auto foreign = prepare(tab);
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error().kind, CoreErrorKind::SecretVaultError);
    EXPECT_EQ(foreign.error().message, "Network field 'client_cert_passphrase' refers to a secret that belongs to "
                                       "another owner: '" + reference + "'");
  }

  // Without the "$keychain:" prefix the text is the passphrase itself and is passed on unchanged.
  tab.network.client_cert_passphrase = "plain words";
  auto plain = prepare(tab);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->client_cert_passphrase, "plain words");
}

TEST_F(MessagingConnectTest, CookiesOfAnHttpSendComeBack) {
  // The canned reply sets a cookie for the path "/", so it applies to /socket.io/ as well as to
  // /login. The zero content length ends the response without a body.
  testing::LoopbackServer server(testing::ServerMode::Respond,
                                 "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; Path=/\r\nContent-Length: 0\r\n\r\n");
  const std::string origin = "127.0.0.1:" + std::to_string(server.port());
  RequestTabState login = tab_for("http://" + origin + "/login");
  auto sent = asio::co_spawn(engine.runtime->executor(),
                             pipeline::run_request_boxed(engine, default_exec_scope(), login), asio::use_future);
  // The send has to finish before the next preparation, as the cookie reaches the jar through its
  // response.
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto response = sent.get();
  ASSERT_TRUE(response.has_value()) << response.error().message;

  // The scheme and path differ from the login request, but the host is the same, so the handshake
  // gets the stored cookie.
  auto prepared = prepare(tab_for("ws://" + origin + "/socket.io/"));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  EXPECT_EQ(prepared->cookie, "sid=abc");

  RequestTabState no_jar = tab_for("ws://" + origin + "/socket.io/");
  no_jar.network.use_cookie_jar = false;
  auto without = prepare(no_jar);
  ASSERT_TRUE(without.has_value());
  // With the jar switched off the field has no value at all, which is different from an empty
  // cookie header.
  EXPECT_EQ(without->cookie, std::nullopt);
}

TEST_F(MessagingConnectTest, HandshakeCookiesAreStoredOnlyWithTheJar) {
  // The two cookie rows differ in letter case and stay separate rows, so the lookup has to ignore
  // case and go on after the first match.
  const std::vector<KeyValueRow> headers = {key_value_row("SET-COOKIE", "a=1; Path=/"),
                                            key_value_row("Content-Type", "text/plain"),
                                            key_value_row("set-cookie", "b=2; Path=/")};
  store_handshake_cookies(engine, "wss://cookies.example/socket", headers, false);
  EXPECT_TRUE(list_cookies(*engine.http.cookies).empty());
  // A URL that cannot be parsed gives no host to file the cookies under; the call then stores
  // nothing and reports no error.
  store_handshake_cookies(engine, "not a url", headers, true);
  EXPECT_TRUE(list_cookies(*engine.http.cookies).empty());
  store_handshake_cookies(engine, "wss://cookies.example/socket", headers, true);
  // Cookies from a wss handshake are read back through an https URL with another path. That works
  // because storing maps the scheme and both cookies have Path=/.
  auto url = url::parse_url("https://cookies.example/x");
  EXPECT_EQ(jar_cookie_header(*engine.http.cookies, *url), "a=1; b=2");
}

}  // namespace
}  // namespace corvanite
