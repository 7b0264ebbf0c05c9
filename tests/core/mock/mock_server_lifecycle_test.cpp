// A mock server's listener: a stop closes idle keep-alive connections and drops a request
// waiting out its delay, the port is free again at once, a port another program holds
// fails the start with its text, and the connection limits hold under floods of idle
// sockets and slow heads (parallel uploads: tests/desktop/headless, in a process of their own).

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "tests/core/proxy/proxy_peers.h"
#include "tests/core/mock/mock_server_fixture.h"
#include "tests/core/webhook/receiver_fixture.h"
#include "tests/support/field_limit_rows.h"

namespace corvanite {
namespace {

using testing::shell_output;

class MockServerLifecycle : public testing::MockServerFixture {
 protected:
  std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(MockServerLifecycle, AStopClosesIdleConnectionsAndFreesThePort) {
  auto server = serve({testing::mock_test_route("GET", "/x", "hi")});
  const std::uint16_t port = port_of(*server);
  const auto closed_file = dir.path() / "socat.closed";
  const auto request_file = dir.path() / "request";
  std::ofstream(request_file) << "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
  // socat ends when the server closes the connection; the request side stays open until
  // then (it reads the answers away), and ends with socat: nothing outlives the test.
  testing::PeerProcess socat("/bin/sh", {"-c", fmt::format("socat TCP:127.0.0.1:{} SYSTEM:'cat {}; cat >/dev/null' 2>/dev/null; "
                                                           "echo closed > {}",
                                                           port, request_file.string(), closed_file.string())});
  ASSERT_TRUE(testing::poll_until([&] {
    const MockServerStatus status = mock_server_status(*server);
    return status.stats.requests == 1 && status.active_connections == 1;
  }));
  stop(*server);
  EXPECT_FALSE(mock_server_status(*server).running);
  ASSERT_TRUE(testing::poll_until([&] { return read_file(closed_file) == "closed\n"; }, std::chrono::seconds(5)));
  ASSERT_TRUE(testing::poll_until([&] { return mock_server_status(*server).active_connections == 0; }));
  EXPECT_EQ(mock_server_status(*server).stats.requests, 1u);  // kept after the stop

  // The same port again, at once.
  MockServerConfig config = mock_server_config(*server);
  config.port = port;
  set_mock_server_config(*server, config);
  auto restarted = testing::run_sync(*engine.runtime, start_mock_server(*server));
  ASSERT_TRUE(restarted) << restarted.error().display();
  EXPECT_EQ(port_of(*server), port);
  EXPECT_EQ(mock_server_status(*server).stats.requests, 0u);
  EXPECT_EQ(shell_output(fmt::format("curl -s http://127.0.0.1:{}/x", port)), "hi");
}

TEST_F(MockServerLifecycle, ARequestInItsDelayGetsNoAnswerWhenTheServerStops) {
  MockRoute route = testing::mock_test_route("GET", "/slow", "late");
  route.responses[0].delay_ms = 20000;
  auto server = serve({route});
  const std::size_t rows_before = rows().size();
  auto curl = std::async(std::launch::async, [url = base(*server) + "/slow"] { return curl_with_status(url); });
  ASSERT_TRUE(testing::poll_until([&] { return mock_server_status(*server).stats.requests == 1; }));
  const auto stopped_at = std::chrono::steady_clock::now();
  stop(*server);
  ASSERT_EQ(curl.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto [out, status] = curl.get();
  EXPECT_EQ(out, "");
  EXPECT_EQ(status, 52);  // an empty reply
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(5));
  EXPECT_EQ(rows().size(), rows_before);  // no row for a request the stop dropped
}

// The stop comes while the route's script runs, between two steps of the request (no
// operation of the connection is waiting then): the delay that follows must not start.
TEST_F(MockServerLifecycle, AStopDuringTheRouteScriptSkipsTheDelayAfterIt) {
  MockRoute route = testing::mock_test_route("GET", "/scripted", "late");
  route.script = "const until = Date.now() + 600; while (Date.now() < until) {}";
  route.responses[0].delay_ms = 20000;
  auto server = serve({route});
  auto curl = std::async(std::launch::async, [url = base(*server) + "/scripted"] { return curl_with_status(url); });
  ASSERT_TRUE(testing::poll_until([&] { return mock_server_status(*server).stats.requests == 1; }));
  const auto stopped_at = std::chrono::steady_clock::now();
  stop(*server);
  ASSERT_EQ(curl.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(std::get<1>(curl.get()), 52);  // an empty reply
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(10));
}

TEST_F(MockServerLifecycle, APortAnotherProgramHoldsFailsTheStart) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t held = holder.local_endpoint().port();
  MockServerConfig config;
  config.id = "ms-00000000aa";
  config.name = "Busy";
  config.port = held;
  auto server = make_mock_server(*engine.mocks, config, {});
  add_mock_server(*engine.mocks, server);
  auto started = testing::run_sync(*engine.runtime, start_mock_server(*server));
  ASSERT_FALSE(started);
  const std::string text = fmt::format(
      "Port {} is already in use by another program. Pick another port in this mock server's settings.", held);
  EXPECT_EQ(started.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(started.error().message, text);
  const MockServerStatus status = mock_server_status(*server);
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.error, std::optional<std::string>(text));
  EXPECT_EQ(status.config.port, held);
  EXPECT_EQ(status.base_url, fmt::format("http://127.0.0.1:{}", held));
  holder.close();
  ASSERT_TRUE(testing::run_sync(*engine.runtime, start_mock_server(*server)));
  EXPECT_EQ(mock_server_status(*server).error, std::nullopt);
}

TEST_F(MockServerLifecycle, FiveThousandIdleSocketsLeaveCurlServed) {
  auto server = serve({testing::mock_test_route("GET", "/x", "served")});
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_of(*server));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> idle;
  for (int i = 0; i < 5000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << "descriptor " << i;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      continue;  // a full backlog refuses; what counts is that the server stays available
    }
    idle.push_back(fd);
  }
  EXPECT_GT(idle.size(), 1024u);
  const auto [out, status] = curl_with_status(fmt::format("--max-time 20 {}/x", base(*server)));
  EXPECT_EQ(out, "served");
  EXPECT_EQ(status, 0);
  // A connection closed to make room counts until its close has run on its strand, so the
  // count comes back within the cap once the accepts of the backlog have settled.
  EXPECT_TRUE(testing::poll_until(
      [&] { return mock_server_status(*server).active_connections <= kMockServerLimits.max_connections; }))
      << mock_server_status(*server).active_connections << " connections open";
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(testing::poll_until([&] { return mock_server_status(*server).active_connections == 0; }));
}

TEST_F(MockServerLifecycle, ASlowHeadIsClosedAtItsDeadline) {
  {
    std::lock_guard lock(engine.mocks->limits_mutex);
    engine.mocks->limits.head_timeout = std::chrono::milliseconds(300);
    engine.mocks->limits.idle_timeout = std::chrono::milliseconds(300);
  }
  auto server = serve({testing::mock_test_route("GET", "/x")});
  testing::RawConnection slow(port_of(*server));
  ASSERT_TRUE(slow.send("GET /x HTTP/1.1\r\nHost: a\r\n"));  // never finished
  const auto sent_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow.closed_by_peer(std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - sent_at, std::chrono::milliseconds(250));
  testing::RawConnection silent(port_of(*server));
  EXPECT_TRUE(silent.closed_by_peer(std::chrono::seconds(5)));
  EXPECT_EQ(mock_server_status(*server).stats.requests, 0u);
}

// A field name or value over 65,533 bytes ends only its connection, with 431 in plain
// text; the server answers the next request.
TEST_F(MockServerLifecycle, AHeaderFieldOver64KiBIsRefusedAndTheServerGoesOn) {
  auto server = serve({testing::mock_test_route("GET", "/x", R"({"ok":true})")});
  const std::uint16_t port = port_of(*server);
  const std::string plain = "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  for (const auto& row : testing::field_limit_rows()) {
    SCOPED_TRACE(row.label());
    const auto answer =
        testing::send_on_new_connection(port, "GET /x HTTP/1.1\r\nHost: a\r\n" + row.line() + "\r\n", row.refused());
    if (row.refused()) {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 431 Request Header Fields Too Large");
      EXPECT_EQ(answer.body, "A header field is larger than 64 KiB");
      EXPECT_TRUE(answer.closed);
    } else {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
      EXPECT_EQ(answer.body, R"({"ok":true})");
    }
    const auto next = testing::send_on_new_connection(port, plain, true);
    EXPECT_EQ(next.status_line(), "HTTP/1.1 200 OK");
    EXPECT_EQ(next.body, R"({"ok":true})");
  }
}

}  // namespace
}  // namespace corvanite
