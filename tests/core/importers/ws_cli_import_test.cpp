// The wscat and websocat importers: URL choice, handshake headers, subprotocols,
// credentials, TLS and proxy options, the first message, and the server forms refused.

#include <gtest/gtest.h>

#include "core/importers/ws_cli/ws_cli_import.h"
#include "tests/core/importers/paste_test_helpers.h"

namespace corvanite::importers {
namespace {

using test::Pairs;
using test::paste_error;
using test::paste_ok;
using test::rows_of;

// Pastes wscat and websocat command lines through `paste_ok` and `paste_error` and compares what
// comes back with exact expected values. `paste_ok` yields the source, the request and the
// warnings of an accepted line, and `paste_error` the message of a refused one. Warning lists are
// compared whole, so an extra warning fails a test as surely as a lost one. The tests share no
// state and can run in any order.
TEST(WsCliImportTest, WscatRequests) {
  // Pins the size of the option table, so an option added or removed there fails here until the
  // count is changed too.
  EXPECT_EQ(wscat_option_table().size(), 22u);
  const auto room = paste_ok("wscat -c 'wss://localhost:9000/ws?room=1' -H 'X-Id: 7' -s chat -o http://localhost:3000");
  EXPECT_EQ(room.source, PasteSource::Wscat);
  EXPECT_EQ(room.request.protocol, RequestProtocol::Websocket);
  EXPECT_EQ(room.request.url, "wss://localhost:9000/ws?room=1");
  EXPECT_EQ(rows_of(room.request.params), (Pairs{{"room", "1"}}));
  // The -o value becomes an Origin row, placed after the row given with -H.
  EXPECT_EQ(rows_of(room.request.headers), (Pairs{{"X-Id", "7"}, {"Origin", "http://localhost:3000"}}));
  EXPECT_EQ(room.request.websocket.subprotocols, std::vector<std::string>{"chat"});
  EXPECT_TRUE(room.request.network_inherit);
  // The name is host, port and path; the scheme and the query `?room=1` are cut off.
  EXPECT_EQ(room.request.name, "localhost:9000/ws");
  EXPECT_TRUE(room.warnings.empty());

  const std::pair<std::string_view, std::string_view> urls[] = {
      {"wscat wss://h/a -c ws://h/b", "ws://h/b"},
      {"wscat -c ws://h/b wss://h/a", "ws://h/b"},
      {"wscat -c localhost:8080", "ws://localhost:8080"},
      {"wscat WSS://h/a stray", "WSS://h/a"},
  };
  for (const auto& [text, url] : urls) EXPECT_EQ(paste_ok(text).request.url, url) << text;
  EXPECT_EQ(paste_error("wscat https://h"), "The wscat command has no -c ws://\u2026 URL.");
  // --listen is refused although -c gives a usable URL, and below even without its port, so the
  // server form must be noticed before a lack of URL or value is reported.
  EXPECT_EQ(paste_error("wscat -c ws://h -l 8080"),
            "wscat --listen starts a server; Corvanite connects as a client (use wscat -c <url>).");
  EXPECT_EQ(paste_error("wscat -l"),
            "wscat --listen starts a server; Corvanite connects as a client (use wscat -c <url>).");

  // The first -x wins and the warning gives the count. Its text parses as JSON, so the draft is
  // reindented and marked Json, while `hello` further down stays as typed and is Text.
  const auto drafts = paste_ok("wscat -c ws://h -x '{\"a\":1}' -x second");
  EXPECT_EQ(drafts.request.websocket.draft, "{\n  \"a\": 1\n}");
  EXPECT_EQ(drafts.request.websocket.draft_format, WsPayloadFormat::Json);
  EXPECT_EQ(drafts.warnings, std::vector<std::string>{"2 -x messages were given; the first one is in the composer."});
  const auto hello = paste_ok("wscat -c ws://h -x hello").request.websocket;
  EXPECT_EQ(hello.draft, "hello");
  EXPECT_EQ(hello.draft_format, WsPayloadFormat::Text);

  // Credentials split at the first colon only: `u:p:w` gives user `u` and password `p:w`. --auth
  // decides the type while the Authorization row stays among the headers; without --auth the same
  // header makes the type Bearer.
  const auto auth = paste_ok("wscat --auth u:p:w -H 'Authorization: Bearer t' -c ws://h").request;
  EXPECT_EQ(auth.auth.type, AuthType::Basic);
  EXPECT_EQ(auth.auth.basic.username, "u");
  EXPECT_EQ(auth.auth.basic.password, "p:w");
  EXPECT_EQ(rows_of(auth.headers), (Pairs{{"Authorization", "Bearer t"}}));
  EXPECT_EQ(paste_ok("wscat -H 'Authorization: Bearer t' -c ws://h").request.auth.type, AuthType::Bearer);

  const auto ftp = paste_ok("wscat --proxy ftp://p:21 -c ws://h");
  EXPECT_EQ(ftp.warnings, std::vector<std::string>{"The proxy ftp://p:21 is not supported (HTTP and SOCKS5 only)."});
  // A refused proxy still stops the request from inheriting its network settings, unlike the
  // unreadable --max-redirects value below, which leaves inheritance on.
  EXPECT_FALSE(ftp.request.network_inherit);
  EXPECT_EQ(paste_ok("wscat --proxy socks5://127.0.0.1:9050 -c ws://h").request.network.proxy_mode, ProxyMode::Socks5);
  // --passphrase ends the line with no value, and the line is still accepted with this warning.
  EXPECT_EQ(paste_ok("wscat -c ws://h --passphrase").warnings,
            std::vector<std::string>{
                "The key passphrase was not imported: enter it in the Network tab (it is kept in the OS keychain)."});
  const auto tls = paste_ok("wscat -n --ca ca.pem --cert c.pem --key k.pem --max-redirects 3 -c wss://h").request;
  EXPECT_TRUE(tls.network.allow_insecure_tls);
  EXPECT_EQ(tls.network.ca_bundle_path, "ca.pem");
  EXPECT_EQ(tls.network.client_cert_path, "c.pem");
  EXPECT_EQ(tls.network.client_key_path, "k.pem");
  EXPECT_EQ(tls.network.max_redirects, 3u);
  EXPECT_FALSE(tls.network_inherit);
  EXPECT_TRUE(paste_ok("wscat --max-redirects x -c ws://h").request.network_inherit);
  EXPECT_EQ(paste_ok("wscat -Z --nope -c ws://h").warnings,
            std::vector<std::string>{"Unknown options were ignored: -Z, --nope."});
}

// A user name and password in the URL leave it and become Basic authentication, decoded
// as wscat sends them; --auth, --basic-auth or an Authorization header take their place.
TEST(WsCliImportTest, UrlCredentialsBecomeBasicAuth) {
  struct Case {
    std::string_view line;
    std::string_view url;
    AuthType type;
    std::string_view user = {};
    std::string_view password = {};
    // Left out, it means that the case expects no warnings at all.
    std::vector<std::string> warnings = {};
  };
  const Case cases[] = {
      {"wscat -c 'ws://ann:p%40w%20x@h/a?b=1'", "ws://h/a?b=1", AuthType::Basic, "ann", "p@w x"},
      {"wscat -c ann@h:8080/a", "ws://h:8080/a", AuthType::Basic, "ann", ""},
      {"wscat -c ws://@h/a", "ws://h/a", AuthType::Inherit},
      {"wscat -c ws://ann:x@h --auth bob:pw", "ws://h", AuthType::Basic, "bob", "pw",
       {"The user name and password in the URL were left out: --auth takes their place."}},
      {"wscat -c ws://ann:x@h -H 'Authorization: Bearer t'", "ws://h", AuthType::Bearer, "", "",
       {"The user name and password in the URL were left out: the Authorization header takes their place."}},
      {"websocat 'wss://ann:p%3Aw@h/x'", "wss://h/x", AuthType::Basic, "ann", "p:w"},
      {"websocat --basic-auth bob:pw ws://ann:x@h", "ws://h", AuthType::Basic, "bob", "pw",
       {"The user name and password in the URL were left out: --basic-auth takes their place."}},
  };
  for (const auto& c : cases) {
    const auto pasted = paste_ok(c.line);
    EXPECT_EQ(pasted.request.url, c.url) << c.line;
    EXPECT_EQ(pasted.request.auth.type, c.type) << c.line;
    // Only Basic cases have a user and password to compare; the Bearer case holds empty strings
    // there just to reach its warnings.
    if (c.type == AuthType::Basic) {
      EXPECT_EQ(pasted.request.auth.basic.username, c.user) << c.line;
      EXPECT_EQ(pasted.request.auth.basic.password, c.password) << c.line;
    }
    EXPECT_EQ(pasted.warnings, c.warnings) << c.line;
  }
}

TEST(WsCliImportTest, WebsocatRequests) {
  EXPECT_EQ(websocat_option_table().size(), 21u);
  const auto chat = paste_ok("websocat --protocol 'chat, , json' -H 'X-A: 1' --origin o.test ws://h/x?y=2");
  EXPECT_EQ(chat.source, PasteSource::Websocat);
  EXPECT_EQ(chat.request.url, "ws://h/x?y=2");
  // The blank entry between the commas is dropped and the others are trimmed.
  EXPECT_EQ(chat.request.websocket.subprotocols, (std::vector<std::string>{"chat", "json"}));
  EXPECT_EQ(rows_of(chat.request.headers), (Pairs{{"X-A", "1"}, {"Origin", "o.test"}}));
  EXPECT_EQ(chat.request.name, "h/x");

  const auto ping = paste_ok("websocat -k --ping-interval 15 ws://h").request;
  EXPECT_TRUE(ping.network.allow_insecure_tls);
  EXPECT_FALSE(ping.network_inherit);
  EXPECT_EQ(ping.websocket.auto_ping_secs, 15u);
  // An interval that is not a whole number leaves the automatic ping at 0 instead of being
  // rounded.
  EXPECT_EQ(paste_ok("websocat --ping-interval 1.5 ws://h").request.websocket.auto_ping_secs, 0u);
  const auto basic = paste_ok("websocat --basic-auth ann:pw ws://h").request;
  EXPECT_EQ(basic.auth.type, AuthType::Basic);
  EXPECT_EQ(basic.auth.basic.password, "pw");

  EXPECT_EQ(paste_error("websocat ws-l:127.0.0.1:8080"),
            "This websocat command starts a server; Corvanite connects as a client.");
  // A listening address refuses the line even when a client URL follows it.
  EXPECT_EQ(paste_error("websocat -t ws-listen:127.0.0.1:8080 ws://h"),
            "This websocat command starts a server; Corvanite connects as a client.");
  EXPECT_EQ(paste_error("websocat -s 8080"),
            "websocat -s starts a server; Corvanite connects as a client (use websocat ws://\u2026).");
  EXPECT_EQ(paste_error("websocat -E https://h"), "The websocat command has no ws:// or wss:// URL.");
  EXPECT_EQ(paste_ok("websocat --no-such-flag ws://h").warnings,
            std::vector<std::string>{"Unknown options were ignored: --no-such-flag."});
  EXPECT_EQ(paste_ok("websocat -Z ws://h").warnings, std::vector<std::string>{"Unknown options were ignored: -Z."});
  EXPECT_EQ(paste_ok("websocat ws://h/a ws://h/b").request.url, "ws://h/a");
}

}  // namespace
}  // namespace corvanite::importers
