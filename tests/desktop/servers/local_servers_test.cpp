// Every kind of local server on the spine, over real loopback sockets: it starts on a
// free port, admits a connection, refuses one beyond its cap with its own answer, closes
// every open connection when it stops, starts again on the same port, and names a port
// that another program holds.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/demo_servers/grpc/demo_grpc_server.h"
#include "core/demo_servers/mqtt_broker/mqtt_broker.h"
#include "core/servers/local_server.h"
#include "core/demo_servers/test_server/test_server.h"
#include "desktop/bridge/call_router.h"
#include "desktop/headless/headless_server.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

//! A blocking client socket whose reads give up after `timeout`.
class Client {
 public:
  Client(std::uint16_t port, std::chrono::milliseconds timeout = 2000ms) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(std::string_view bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  //! What arrives before the first pause: -1 read error or time-out, 0 closed, else bytes.
  std::pair<ssize_t, std::string> receive() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    timed_out_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return {n, n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string()};
  }
  //! Reads until the connection ends; false when it is still open after the time-out.
  bool ends() {
    for (int i = 0; i < 1000; ++i) {
      auto [n, bytes] = receive();
      if (n == 0 || (n < 0 && !timed_out_)) return true;
      if (n < 0) return false;
    }
    return false;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool timed_out_ = false;
};

//! A port that another program holds: a listening socket of our own, without address
//! reuse.
class HeldPort {
 public:
  HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

//! A stopped slot of the kind on `port`, and whatever must live as long as it.
struct MadeServer {
  std::shared_ptr<LocalServer> slot;
  std::shared_ptr<void> keep;
  std::string token;  //!< the headless bridge's launch token
};

struct ServerKind {
  std::string name;
  std::function<MadeServer(std::shared_ptr<Runtime>, std::uint16_t)> make;
  //! Sends what makes an admitted connection busy (not waiting for a request), so that
  //! the cap refuses the next one instead of closing it; checks the server answered.
  std::function<void(Client&, std::uint16_t port, const MadeServer&)> make_busy;
  //! How a refused connection's first bytes begin; empty: it is closed without a word.
  std::string refusal_starts;
  //! The bind failure's message for a held port, {0} standing for the port.
  std::string port_taken;
};

//! Sends `request` and checks that the answer's head begins with `status_line`.
void expect_answer(Client& client, const std::string& request, std::string_view status_line) {
  client.send(request);
  auto [n, bytes] = client.receive();
  ASSERT_GT(n, 0);
  EXPECT_EQ(bytes.substr(0, status_line.size()), status_line);
}

std::vector<ServerKind> server_kinds() {
  std::vector<ServerKind> kinds;
  kinds.push_back(ServerKind{
      "test server",
      [](std::shared_ptr<Runtime> runtime, std::uint16_t port) { return MadeServer{new_debug_server_slot(runtime, port), {}, {}}; },
      [](Client& client, std::uint16_t port, const MadeServer&) {
        // An event stream that ticks once a minute keeps its connection busy.
        expect_answer(client,
                      fmt::format("GET /__debug/sse?interval_ms=60000 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port),
                      "HTTP/1.1 200 OK");
      },
      "HTTP/1.1 503 Service Unavailable",
      "Could not start the built-in test server on 127.0.0.1:{0}: Address already in use. Is another program "
      "using port {0}?"});
  kinds.push_back(ServerKind{
      "demo gRPC server",
      [](std::shared_ptr<Runtime> runtime, std::uint16_t port) {
        return MadeServer{new_demo_grpc_server_slot(runtime, port), {}, {}};
      },
      [](Client& client, std::uint16_t, const MadeServer&) {
        client.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\0\0\0\4\0\0\0\0\0", 9));
        auto [n, bytes] = client.receive();
        ASSERT_GE(n, 9) << "the server's SETTINGS";
        EXPECT_EQ(bytes[3], '\4');
      },
      "",
      "Could not start the built-in demo gRPC server on 127.0.0.1:{0}: Address already in use. Is another program "
      "using port {0}?"});
  kinds.push_back(ServerKind{
      "demo MQTT broker",
      [](std::shared_ptr<Runtime> runtime, std::uint16_t port) {
        return MadeServer{new_demo_mqtt_broker_slot(runtime, port), {}, {}};
      },
      [](Client& client, std::uint16_t, const MadeServer&) {
        // CONNECT: MQTT 3.1.1, clean session, keep-alive 60 s, client id "a".
        client.send(std::string("\x10\x0d\x00\x04MQTT\x04\x02\x00\x3c\x00\x01" "a", 15));
        auto [n, bytes] = client.receive();
        ASSERT_GE(n, 4);
        EXPECT_EQ(bytes.substr(0, 4), std::string("\x20\x02\x00\x00", 4)) << "CONNACK, accepted";
      },
      "",
      "Could not start the demo MQTT broker on 127.0.0.1:{0}: Address already in use. Is another program "
      "using port {0}?"});
  kinds.push_back(ServerKind{
      "headless bridge",
      [](std::shared_ptr<Runtime> runtime, std::uint16_t port) {
        desktop::CallRouter router;
        auto server = desktop::HeadlessServer::start(*runtime, router, std::make_shared<const desktop::AssetTable>(), 0);
        EXPECT_TRUE(server) << server.error().message;
        std::shared_ptr<desktop::HeadlessServer> held(std::move(*server));
        LocalServer& slot = held->slot();
        slot.stop();
        slot.set_port(port);
        // The slot lives in the server; the runtime outlives both.
        return MadeServer{std::shared_ptr<LocalServer>(held, &slot), held, held->token()};
      },
      [](Client& client, std::uint16_t port, const MadeServer& made) {
        // The page's bridge WebSocket keeps its connection busy.
        expect_answer(client,
                      fmt::format("GET /ipc HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nOrigin: http://127.0.0.1:{0}\r\n"
                                  "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Protocol: corvanite.{1}\r\n\r\n",
                                  port, made.token),
                      "HTTP/1.1 101");
      },
      "HTTP/1.1 503 Service Unavailable",
      "Cannot listen on 127.0.0.1:{0}: Address already in use"});
  return kinds;
}

TEST(LocalServers, EveryKindStartsCapsStopsAndStartsAgain) {
  auto runtime = std::make_shared<Runtime>(2, 1);
  for (const ServerKind& kind : server_kinds()) {
    SCOPED_TRACE(kind.name);
    MadeServer made = kind.make(runtime, 0);
    LocalServer& server = *made.slot;
    server.set_limits(ServerLimits{.max_connections = 1});

    auto started = server.start();
    ASSERT_TRUE(started) << started.error().message;
    const std::uint16_t port = started->port;
    ASSERT_NE(port, 0);
    EXPECT_EQ(server.start()->port, port) << "a second start finds it running";

    Client first(port);
    ASSERT_TRUE(first.connected());
    kind.make_busy(first, port, made);
    Client refused(port);
    ASSERT_TRUE(refused.connected());
    auto [n, answer] = refused.receive();
    if (kind.refusal_starts.empty()) {
      EXPECT_EQ(n, 0) << "closed without an answer";
    } else {
      EXPECT_EQ(answer.substr(0, kind.refusal_starts.size()), kind.refusal_starts);
    }
    EXPECT_EQ(server.view().active_connections, 1u);

    const auto before_stop = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.stop(1000ms));
    EXPECT_TRUE(first.ends());
    EXPECT_LT(std::chrono::steady_clock::now() - before_stop, 1500ms);
    EXPECT_FALSE(server.view().running);

    server.set_port(port);
    auto again = server.start();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->port, port);
    Client after(port);
    EXPECT_TRUE(after.connected());
    server.stop();

    HeldPort held;
    server.set_port(held.port());
    auto taken = server.start();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, CoreErrorKind::NetworkError);
    const std::string expected = fmt::format(fmt::runtime(kind.port_taken), held.port());
    EXPECT_EQ(taken.error().message, expected);
    EXPECT_EQ(server.view().last_error, expected);
  }
}

}  // namespace
}  // namespace corvanite
