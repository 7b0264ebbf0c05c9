// The test server's limits, against raw loopback sockets: read deadlines, answers to
// malformed heads, the Host rules, refusals of web pages before any work, and the
// connection cap that closes the longest-waiting connection to make room.

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/support/field_limit_rows.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

class ServerLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot = new_debug_server_slot(runtime, 0);
    set_debug_server_limits(*slot, ServerLimits{.max_connections = 8,
                                                .idle_timeout = 400ms,
                                                .head_timeout = 400ms,
                                                .body_timeout = 400ms});
    auto address = ensure_debug_server(*slot);
    ASSERT_TRUE(address) << address.error().message;
    port = address->port;
  }
  void TearDown() override { stop_debug_server(*slot); }

  //! A connected socket that gives up reading after 5 s.
  tcp::socket connect() {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    timeval limit{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return socket;
  }
  //! Everything the server sends until it closes (or 5 s pass).
  static std::string read_all(tcp::socket& socket) {
    std::string data;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(data), ec);
    return data;
  }
  std::string exchange(const std::string& request) {
    auto socket = connect();
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(request), ec);
    return read_all(socket);
  }
  //! The answer's head, as soon as it has come.
  static std::string read_head(tcp::socket& socket) {
    std::string data;
    boost::system::error_code ec;
    asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", ec);
    return data;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(2, 2);
  std::shared_ptr<DebugServerSlot> slot;
  std::uint16_t port = 0;
  asio::io_context io;
};

TEST_F(ServerLimitsTest, IdleAndHalfSentRequestsAreClosedAtTheirDeadlines) {
  for (const std::string& sent : {std::string(), "GET /__debug/fast-ok HTTP/1.1\r\nHost: " + host() + "\r\n"}) {
    auto socket = connect();
    if (!sent.empty()) asio::write(socket, asio::buffer(sent));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_all(socket), "");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 4s);
  }
  // A body that never comes is dropped too.
  auto socket = connect();
  asio::write(socket, asio::buffer("POST /__debug/graphql HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 10\r\n\r\n{"));
  EXPECT_EQ(read_all(socket), "");
}

TEST_F(ServerLimitsTest, BadHeadsAreAnsweredNotDropped) {
  struct Case {
    std::string request;
    std::string status_line;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHo st: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"NOT A REQUEST\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /__debug/fast-ok HTTP/1.1\r\nX-Big: " + std::string(500 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET /__debug/fast-ok HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /__debug/fast-ok HTTP/1.1\r\nHost: " + host() + "\r\nHost: " + host() + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    const std::string answer = exchange(c.request);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.request.substr(0, 60) << "\n-> " << answer.substr(0, 200);
  }
  // HTTP/1.0 does not need a Host.
  const std::string old = exchange("GET /__debug/fast-ok HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.substr(old.find(' '), 8), " 200 OK\r") << old.substr(0, 200);
}

// Beast cannot hold a field name or value over 65,533 bytes and throws from its parser:
// such a head gets 431 and ends its connection, and the server answers the next one.
TEST_F(ServerLimitsTest, AHeaderFieldOver64KiBIsRefusedAndTheServerGoesOn) {
  const std::string plain = "GET /__debug/fast-ok HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
  for (const auto& row : testing::field_limit_rows()) {
    SCOPED_TRACE(row.label());
    const auto answer = testing::send_on_new_connection(
        port, "GET /__debug/fast-ok HTTP/1.1\r\nHost: " + host() + "\r\n" + row.line() + "\r\n", row.refused());
    if (row.refused()) {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 431 Request Header Fields Too Large");
      EXPECT_EQ(answer.body, R"({"error":"A header field is larger than 64 KiB"})");
      EXPECT_TRUE(answer.closed);
    } else {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(testing::send_on_new_connection(port, plain, true).status_line(), "HTTP/1.1 200 OK");
  }
  // The same field in a chunked body's trailer.
  const auto trailer = testing::send_on_new_connection(
      port,
      "POST /__debug/fast-ok HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n" +
          testing::FieldLimitRow{70000, false}.line() + "\r\n",
      true);
  EXPECT_EQ(trailer.status_line(), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(trailer.closed);
  EXPECT_EQ(testing::send_on_new_connection(port, plain, true).status_line(), "HTTP/1.1 200 OK");
}

// What a browser sends for a page of another site: fetch metadata and, for a simple
// GET, no Origin at all. Nothing is generated; a foreign POST is refused before its
// body arrives.
TEST_F(ServerLimitsTest, WebPagesAreRefusedBeforeAnyWork) {
  for (const char* site : {"cross-site", "same-site"}) {
    const std::string answer = exchange("GET /__debug/huge-json?size_mb=200 HTTP/1.1\r\nHost: " + host() +
                                        "\r\nSec-Fetch-Site: " + site + "\r\nSec-Fetch-Mode: no-cors\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden")) << answer.substr(0, 200);
    EXPECT_LT(answer.size(), 1000u);
  }
  auto socket = connect();
  asio::write(socket, asio::buffer("POST /__debug/graphql HTTP/1.1\r\nHost: " + host() +
                                   "\r\nOrigin: https://evil.example\r\nContent-Length: 1000000\r\n\r\n"));
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = read_head(socket);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden")) << answer.substr(0, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);  // before the body deadline
  // The app's own tools send no fetch metadata, or say same-origin / none.
  for (const char* site : {"", "Sec-Fetch-Site: same-origin\r\n", "Sec-Fetch-Site: none\r\n"}) {
    EXPECT_TRUE(exchange("GET /__debug/fast-ok HTTP/1.1\r\nHost: " + host() + "\r\n" + site + "Connection: close\r\n\r\n")
                    .starts_with("HTTP/1.1 200 OK"))
        << site;
  }
}

// At the cap the connection that has waited longest makes room, so a flood of idle
// connections never locks a real client out.
TEST_F(ServerLimitsTest, AFloodOfIdleConnectionsLeavesRoomForARealRequest) {
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(connect());
  const std::string answer =
      exchange("GET /__debug/fast-ok HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer.substr(0, 200);
  // The oldest idle connections were closed.
  EXPECT_EQ(read_all(idle.front()), "");
}

}  // namespace
}  // namespace corvanite
