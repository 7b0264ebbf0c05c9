// The opening handshake against python3-websockets peers: what the upgrade request
// carries, the refusals and their texts, subprotocol answers, TLS (openssl-made
// certificate) and both proxy kinds (tinyproxy, microsocks).

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/websocket/ws_handshake.h"
#include "tests/core/protocols/websocket/ws_test_support.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/field_limit_rows.h"
#include "tests/support/thread_server.h"

namespace corvanite {
namespace {

using testing::SilentListener;
using testing::FieldLimitRow;
using testing::WsPeer;

KeyValueRow row(std::string key, std::string value, bool enabled = true) {
  KeyValueRow r;
  r.key = std::move(key);
  r.value = std::move(value);
  r.enabled = enabled;
  return r;
}

// Tests the handshake by itself, without a session or registry around it; a successful result
// holds the connection together with the facts about it.
class WsHandshakeTest : public testing::EngineFixture {
 protected:
  Result<WsConnected> handshake(WsConnectSettings settings) {
    // The tab id and the number 7 come back in the connection info as session id "tab-1" and
    // connection id "7".
    return testing::run_on(*engine.runtime, websocket_client_handshake(*engine.runtime, "tab-1", std::move(settings), 7));
  }
  static WsConnectSettings settings_for(std::string url) {
    WsConnectSettings settings;
    settings.url = std::move(url);
    return settings;
  }
  nlohmann::json recorded() {
    std::ifstream in(dir.path() / "upgrade.json");
    // With exceptions turned off, a missing or broken record gives a discarded JSON value instead
    // of throwing out of the test.
    return nlohmann::json::parse(in, nullptr, false);
  }
  //! The values of one request header line as the peer received them.
  std::vector<std::string> received(const nlohmann::json& upgrade, const std::string& lower_name) {
    // Repeated headers are kept in the order received, so X-A: 1 and x-a: 2 give {"1", "2"}.
    std::vector<std::string> values;
    for (const auto& pair : upgrade["headers"]) {
      std::string name = pair[0];
      // Header names are compared without regard to case. The cast to unsigned char is needed
      // because tolower is undefined for negative values other than EOF.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == lower_name) values.push_back(pair[1]);
    }
    return values;
  }
};

TEST_F(WsHandshakeTest, TheUpgradeCarriesTheRowsTheHandshakeAllows) {
  // The peer listens on the IPv6 loopback to check the brackets in the Host header, the URL and
  // the remote address. It knows just "superchat", the second of the two offers.
  WsPeer peer({"--record", (dir.path() / "upgrade.json").string(), "--subprotocols", "superchat"}, "::1");
  ASSERT_TRUE(peer.ready());
  // The fragment #top belongs to the client: neither the request path nor the reported URL may
  // contain it.
  auto settings = settings_for("ws://[::1]:" + std::to_string(peer.port()) + "/chat?x=1#top");
  // The names are trimmed, so " HOST " is recognised as Host and withheld. Both spellings of X-A
  // go out as separate values, the disabled row and the one with a blank name are dropped, and a
  // tab inside a value is allowed.
  settings.headers = {row(" HOST ", "elsewhere"), row("X-A", "1"), row("x-a", "2"),
                      row("Sec-WebSocket-Extensions", "permessage-deflate"), row("X-Off", "no", false),
                      row("   ", "blank key"), row("X-Tab", "a\tb")};
  // The offers are trimmed and empty ones skipped; the rest share one header line, "chat,
  // superchat".
  settings.subprotocols = {" chat ", "", "superchat"};
  auto connected = handshake(std::move(settings));
  ASSERT_TRUE(connected) << connected.error().message;

  const auto upgrade = recorded();
  EXPECT_EQ(upgrade["path"], "/chat?x=1");
  // The host comes from the URL, with brackets and port; the user's "elsewhere" must not reach the
  // server.
  EXPECT_EQ(received(upgrade, "host"), std::vector<std::string>{"[::1]:" + std::to_string(peer.port())});
  EXPECT_EQ(received(upgrade, "user-agent"), std::vector<std::string>{"Corvanite/0.1.0"});
  EXPECT_EQ(received(upgrade, "x-a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(received(upgrade, "x-tab"), std::vector<std::string>{"a\tb"});
  EXPECT_TRUE(received(upgrade, "sec-websocket-extensions").empty());
  EXPECT_TRUE(received(upgrade, "x-off").empty());
  EXPECT_EQ(received(upgrade, "sec-websocket-protocol"), std::vector<std::string>{"chat, superchat"});

  const WsConnectInfo& info = connected->info;
  EXPECT_EQ(info.session_id, "tab-1");
  EXPECT_EQ(info.connection_id, "7");
  EXPECT_EQ(info.url, "ws://[::1]:" + std::to_string(peer.port()) + "/chat?x=1");
  EXPECT_EQ(info.status_code, 101);
  EXPECT_EQ(info.status_text, "Switching Protocols");
  EXPECT_EQ(info.http_version, "HTTP/1.1");
  EXPECT_EQ(info.subprotocol, "superchat");
  EXPECT_EQ(info.remote_addr, "[::1]:" + std::to_string(peer.port()));
  EXPECT_FALSE(info.tls.has_value());
  // Only the two withheld headers are warned about. The disabled row and the blank one are skipped
  // without a word.
  EXPECT_EQ(info.warnings, (std::vector<std::string>{
                               "Header 'HOST' is set by the WebSocket handshake; your value was not sent.",
                               "Sec-WebSocket-Extensions (e.g. permessage-deflate) is not supported; the header was "
                               "not sent."}));
  // The snapshot is what went out: the key Beast made, the user's rows, the offer.
  auto has_row = [&](std::string_view key, std::string_view value) {
    for (const auto& r : info.request_headers)
      if (r.key == key && (value.empty() || r.value == value)) return true;
    return false;
  };
  EXPECT_TRUE(has_row("sec-websocket-key", ""));
  EXPECT_TRUE(has_row("x-a", "2"));
  EXPECT_TRUE(has_row("sec-websocket-protocol", "chat, superchat"));
  // The total includes the upgrade, so it cannot be the smaller of the two.
  EXPECT_GE(info.timing.total_us, info.timing.upgrade_us);
}

// The rows are checked before anything is sent, so a mistake in them is a configuration error and
// the server sees no connection at all.
TEST_F(WsHandshakeTest, BadRowsFailBeforeAnyConnection) {
  struct Case {
    KeyValueRow bad;
    std::string message;
  };
  const std::vector<Case> cases = {
      {row("Bad Name", "x"), "Invalid header name 'Bad Name'"},
      {row("X-Line", "a\nb"), "Header 'X-Line' has an invalid value (line breaks or control characters)"},
  };
  for (const auto& c : cases) {
    SilentListener listener;
    auto settings = settings_for("ws://127.0.0.1:" + std::to_string(listener.port()) + "/");
    // The Host row comes first to show that a withheld header is no error: the check goes on to
    // the bad row behind it.
    settings.headers = {row("Host", "ignored"), c.bad};
    auto connected = handshake(std::move(settings));
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(connected.error().message, c.message);
    // The listener would notice even a TCP connection without any data, so this shows that the
    // check precedes the connect.
    EXPECT_FALSE(listener.someone_connected());
  }
}

// The value is UTF-8 with bytes above 0x7F. It passes the check that refuses line breaks and fails
// later, in the handshake itself, so the error is a NetworkError and a working peer is needed to
// get that far.
TEST_F(WsHandshakeTest, AValueOutsideAsciiFailsAtTheUpgrade) {
  WsPeer peer({});
  ASSERT_TRUE(peer.ready());
  const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/";
  auto settings = settings_for(url);
  settings.headers = {row("X-Name", "caf\xC3\xA9")};
  auto connected = handshake(std::move(settings));
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().kind, CoreErrorKind::NetworkError);
  EXPECT_TRUE(connected.error().message.starts_with("WebSocket handshake with " + url + " failed: "))
      << connected.error().message;
}

TEST_F(WsHandshakeTest, RefusalsAndSubprotocolAnswers) {
  struct Case {
    std::vector<std::string> peer_options;
    std::vector<std::string> offer;
    std::string error;    // empty: connects
    std::string warning;  // the last warning when it connects
  };
  // A 200 gets the hint about a normal HTTP endpoint, and a response body is appended after a
  // colon; the 404 has no body and so no colon. A subprotocol that was not offered fails the
  // handshake, also when none was offered. The reverse, an offer that the server ignores, connects
  // with a warning.
  const std::vector<Case> cases = {
      {{"--reject", "200", "hello"},
       {},
       "Server rejected the WebSocket upgrade with HTTP 200 OK (the server answered like a normal HTTP endpoint: is "
       "this a WebSocket URL?): hello",
       ""},
      {{"--reject", "404", ""}, {}, "Server rejected the WebSocket upgrade with HTTP 404 Not Found", ""},
      {{"--force-subprotocol", "evil"},
       {"chat"},
       "WebSocket handshake with ws://127.0.0.1:{port}/ failed: SubProtocol error: Server sent an invalid subprotocol",
       ""},
      {{"--force-subprotocol", "chat"},
       {},
       "WebSocket handshake with ws://127.0.0.1:{port}/ failed: SubProtocol error: Server sent a subprotocol but none "
       "was requested",
       ""},
      {{}, {"chat"}, "", "The server did not pick any of the offered subprotocols."},
  };
  for (const auto& c : cases) {
    // The behaviour is set by arguments of the process, so each case starts its own peer.
    WsPeer peer(c.peer_options);
    ASSERT_TRUE(peer.ready());
    const std::string port = std::to_string(peer.port());
    auto settings = settings_for("ws://127.0.0.1:" + port + "/");
    settings.subprotocols = c.offer;
    auto connected = handshake(std::move(settings));
    if (c.error.empty()) {
      ASSERT_TRUE(connected) << connected.error().message;
      EXPECT_FALSE(connected->info.subprotocol.has_value());
      // Asserted first because back() on an empty vector is undefined.
      ASSERT_FALSE(connected->info.warnings.empty());
      EXPECT_EQ(connected->info.warnings.back(), c.warning);
      continue;
    }
    ASSERT_FALSE(connected);
    std::string expected = c.error;
    // The port is known only once the peer runs, so the table holds the six characters {port} in
    // its place. Texts without a URL stay as they are.
    if (auto at = expected.find("{port}"); at != std::string::npos) expected.replace(at, 6, port);
    EXPECT_EQ(connected.error().kind, CoreErrorKind::NetworkError);
    EXPECT_EQ(connected.error().message, expected);
  }
}

TEST_F(WsHandshakeTest, TlsInsecureModeWarnsAndACaBundleVerifies) {
  const std::string d = dir.path().string();
  // Makes a self-signed certificate for the name localhost. The name is given as subjectAltName,
  // which is where a verifying client looks for it, and the URL below uses localhost so that the
  // two match.
  ASSERT_TRUE(testing::run_shell("cd " + d +
                                 " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "
                                 "k.pem -out c.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost "
                                 ">/dev/null 2>&1"));
  WsPeer peer({"--tls", d + "/c.pem", d + "/k.pem"});
  ASSERT_TRUE(peer.ready());
  const std::string url = "wss://localhost:" + std::to_string(peer.port()) + "/";

  auto insecure = settings_for(url);
  // Nothing vouches for the self-signed certificate, but in this mode the connection is made
  // anyway. The result must say so twice, in the `verified` flag and in a warning.
  insecure.network.allow_insecure_tls = true;
  auto unverified = handshake(std::move(insecure));
  ASSERT_TRUE(unverified) << unverified.error().message;
  ASSERT_TRUE(unverified->info.tls.has_value());
  EXPECT_FALSE(unverified->info.tls->verified);
  ASSERT_EQ(unverified->info.warnings.size(), 1u);
  EXPECT_TRUE(unverified->info.warnings[0].starts_with("TLS certificate not verified (insecure mode): "));
  EXPECT_GT(unverified->info.timing.tls_handshake_us, 0u);

  auto trusted = settings_for(url);
  // A self-signed certificate is its own issuer, so the same file serves as the CA bundle. Now the
  // check succeeds and no warning is left.
  trusted.network.ca_bundle_path = d + "/c.pem";
  auto verified = handshake(std::move(trusted));
  ASSERT_TRUE(verified) << verified.error().message;
  ASSERT_TRUE(verified->info.tls.has_value());
  EXPECT_TRUE(verified->info.tls->verified);
  EXPECT_TRUE(verified->info.warnings.empty());
}

TEST_F(WsHandshakeTest, ConnectsThroughHttpAndSocksProxies) {
  WsPeer peer({});
  ASSERT_TRUE(peer.ready());
  // Holds both proxy processes until the test ends; they have to be running during the loop below.
  std::vector<std::unique_ptr<testing::PeerProcess>> proxies;
  const std::uint16_t http_port = testing::free_tcp_port();
  {
    // The inner block closes the stream, which writes the file out before tinyproxy is started and
    // reads it.
    std::ofstream conf(dir.path() / "tinyproxy.conf");
    conf << "Port " << http_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\n"
         << "User nobody\nGroup nogroup\nDisableViaHeader Yes\n";
  }
  // With -d tinyproxy stays in the foreground, so the process started here is the proxy itself and
  // not a parent that exits at once.
  proxies.push_back(std::make_unique<testing::PeerProcess>(
      std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", (dir.path() / "tinyproxy.conf").string()}));
  const std::uint16_t socks_port = testing::free_tcp_port();
  proxies.push_back(std::make_unique<testing::PeerProcess>(
      std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(socks_port)}));
  // Starting a process does not mean that it listens yet; without these waits the first handshake
  // could be refused.
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(http_port));
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(socks_port));

  struct Case {
    ProxyMode mode;
    std::string proxy_url;
  };
  for (const auto& c : {Case{ProxyMode::Http, "http://127.0.0.1:" + std::to_string(http_port)},
                        Case{ProxyMode::Socks5, "socks5://127.0.0.1:" + std::to_string(socks_port)}}) {
    auto settings = settings_for("ws://127.0.0.1:" + std::to_string(peer.port()) + "/");
    settings.network.proxy_mode = c.mode;
    settings.network.proxy_url = c.proxy_url;
    auto connected = handshake(std::move(settings));
    ASSERT_TRUE(connected) << c.proxy_url << ": " << connected.error().message;
    // A tunnel time above zero shows that the connection went through the proxy. The peer can also
    // be reached directly, so success alone would not prove it.
    EXPECT_GT(connected->info.timing.proxy_tunnel_us, 0u) << c.proxy_url;
  }
}

//! Answers every upgrade with a 101 head carrying one header line of the row's size, and
//! no Sec-WebSocket-Accept: no row may connect, and none may end the process (a field
//! over 65,533 bytes would, were it stored).
class OversizedFieldPeer : public testing::ThreadServer {
 public:
  // The line is stored before start() because the server's thread reads it for each answer.
  explicit OversizedFieldPeer(std::string line) : line_(std::move(line)) {
    start([this] {
      for (int accepted = 0; accepted < 100; ++accepted) {
        boost::asio::ip::tcp::socket socket(io_);
        boost::system::error_code ec;
        // A false result ends the thread's loop, while an error on a single connection just moves
        // on to the next.
        if (!accept(socket, ec)) return;
        if (ec) continue;
        boost::asio::streambuf head;
        // Takes in the whole request head first, so that the answer comes after the client's
        // request as from a real server.
        boost::asio::read_until(socket, head, "\r\n\r\n", ec);
        if (ec) continue;
        const std::string answer =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + line_ + "\r\n";
        boost::asio::write(socket, boost::asio::buffer(answer), ec);
        // Only the sending side is closed, and the loop then reads until the client hangs up.
        // Closing a socket with unread input can reset the connection and cost the client the
        // answer it has not read yet.
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
        char drain[4096];
        while (!ec) socket.read_some(boost::asio::buffer(drain), ec);
      }
    });
  }
  // The thread uses line_, and a base class destructor runs only after the members of this class
  // are gone. It therefore has to be stopped here.
  ~OversizedFieldPeer() { stop(); }

 private:
  std::string line_;
};

TEST_F(WsHandshakeTest, AnAnswerWithAHugeHeaderFieldFailsTheHandshakeOnly) {
  // Each size gets its own peer and handshake. All must fail with the same limit error, whatever
  // the length of the field.
  for (const FieldLimitRow& row : testing::field_limit_rows()) {
    OversizedFieldPeer peer(row.line());
    auto connected = handshake(settings_for("ws://127.0.0.1:" + std::to_string(peer.port()) + "/"));
    ASSERT_FALSE(connected) << row.label();
    EXPECT_EQ(connected.error().kind, CoreErrorKind::NetworkError) << row.label();
    // The handshake reads at most a small head, below the longest field Beast can hold.
    EXPECT_NE(connected.error().message.find("header limit exceeded"), std::string::npos)
        << row.label() << ": " << connected.error().message;
  }
  // The engine still connects afterwards.
  WsPeer peer({});
  // A fresh handshake with an ordinary peer on the same engine shows that the failures before it
  // left nothing behind that gets in its way.
  ASSERT_TRUE(peer.ready());
  auto connected = handshake(settings_for("ws://127.0.0.1:" + std::to_string(peer.port()) + "/"));
  ASSERT_TRUE(connected) << connected.error().message;
}

}  // namespace
}  // namespace corvanite
