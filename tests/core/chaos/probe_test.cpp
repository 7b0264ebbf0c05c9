// The chaos probe against a listener on 127.0.0.1 that answers as a mock server under
// chaos would: injected errors with their header, reset and held connections, bodies cut
// short. Also the lookup of the mock server the probe aims at, and the order of its hits.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/chaos/connection_abort.h"
#include "core/chaos/probe.h"
#include "core/mock/mock_probe.h"
#include "core/mock/server/registry.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/answering_slot.h"
#include "tests/support/poll_until.h"
#include "tests/support/thread_server.h"

namespace corvanite {
namespace {

//! Answers by the request's path, each connection on a thread of its own:
//!   /error    503 with `X-Corvanite-Chaos: error-503` and the injected JSON body
//!   /reset    nothing: the connection is reset
//!   /hang     nothing until the peer stops
//!   /cut-json a JSON body cut short, as `Application/JSON; charset=utf-8`
//!   /cut-text the same body as text/plain
//!   /empty-json an empty body as application/json
//!   /bad-header a chaos header that is not visible ASCII
//!   other     200 with a JSON body and no chaos header
class ChaosAnswerPeer : public testing::ThreadServer {
 public:
  ChaosAnswerPeer() {
    start([this] {
      for (int accepted = 0; accepted < 1000; ++accepted) {
        auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
        boost::system::error_code ec;
        if (!accept(*socket, ec)) return;
        if (ec) continue;
        std::lock_guard lock(threads_mutex_);
        threads_.emplace_back([this, socket] { serve(*socket); });
      }
    });
  }
  ~ChaosAnswerPeer() {
    stop();
    std::lock_guard lock(threads_mutex_);
    for (auto& thread : threads_) thread.join();
  }

  //! The request lines received, in arrival order.
  std::vector<std::string> request_lines() {
    std::lock_guard lock(threads_mutex_);
    return lines_;
  }

 private:
  void serve(boost::asio::ip::tcp::socket& socket) {
    boost::asio::streambuf buffer;
    boost::system::error_code ec;
    boost::asio::read_until(socket, buffer, "\r\n\r\n", ec);
    if (ec) return;
    const std::string head(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(threads_mutex_);
      lines_.push_back(line);
    }
    const std::string path = line.substr(4, line.rfind(' ') - 4);
    if (path == "/reset") {
      abort_connection(socket);
      return;
    }
    if (path == "/hang") {
      hold_until_stopped();
      return;
    }
    auto answer = [&](std::string_view status, std::string_view type, std::string_view chaos, std::string_view body) {
      std::string text = fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n",
                                     status, type, body.size());
      if (!chaos.empty()) text += fmt::format("X-Corvanite-Chaos: {}\r\n", chaos);
      text += "\r\n";
      text += body;
      boost::asio::write(socket, boost::asio::buffer(text), ec);
    };
    if (path == "/error") {
      answer("503 Service Unavailable", "application/json", "error-503",
             R"({"error":"Service Unavailable","status":503,"chaos":true})");
    } else if (path == "/cut-json") {
      answer("200 OK", "Application/JSON; charset=utf-8", "truncated-9b", R"({"users":)");
    } else if (path == "/cut-text") {
      answer("200 OK", "text/plain", "truncated-9b", R"({"users":)");
    } else if (path == "/empty-json") {
      answer("204 No Content", "application/json", "", "");
    } else if (path == "/bad-header") {
      answer("200 OK", "application/json", "latency-5ms\xc3\xa9", "{}");
    } else {
      answer("200 OK", "application/json", "", R"({"users":[]})");
    }
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
  }

  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
  std::vector<std::string> lines_;
};

class ChaosProbe : public ::testing::Test {
 protected:
  ChaosProbeResult probe(std::string_view path, std::uint32_t count) {
    return testing::run_sync(*runtime_, probe_loopback_port(*runtime_, peer_.port(), path, count));
  }

  std::shared_ptr<Runtime> runtime_ = Runtime::make_shared(4, 2);
  ChaosAnswerPeer peer_;
};

TEST_F(ChaosProbe, PathsAndCounts) {
  EXPECT_EQ(normalize_probe_path(" \t\u00a0 "), "/");
  EXPECT_EQ(normalize_probe_path("api/users"), "/api/users");
  EXPECT_EQ(normalize_probe_path("  /api/users "), "/api/users");
  EXPECT_EQ(probe_request_count(0), 1u);
  EXPECT_EQ(probe_request_count(7), 7u);
  EXPECT_EQ(probe_request_count(50), 50u);
  EXPECT_EQ(probe_request_count(1000), 50u);

  struct Case {
    std::string_view path;
    std::uint32_t count;
    std::string_view target;
    std::size_t sent;
  };
  const Case cases[] = {{"   ", 0, "/", 1}, {"api/users", 3, "/api/users", 3}, {"/x", 1000, "/x", 50}};
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const auto result = probe(c.path, c.count);
    EXPECT_EQ(result.url, fmt::format("http://127.0.0.1:{}{}", peer_.port(), c.target));
    ASSERT_EQ(result.hits.size(), c.sent);
    for (const auto& hit : result.hits) {
      EXPECT_EQ(hit.status, std::optional<std::uint16_t>(200));
      EXPECT_EQ(hit.chaos, "");
      EXPECT_EQ(hit.error, std::nullopt);
      EXPECT_FALSE(hit.broken_body);
    }
    const auto lines = peer_.request_lines();
    ASSERT_EQ(lines.size(), seen + c.sent);
    for (std::size_t i = seen; i < lines.size(); ++i) EXPECT_EQ(lines[i], fmt::format("GET {} HTTP/1.1", c.target));
    seen = lines.size();
  }
}

TEST_F(ChaosProbe, WhatChaosDidToEachRequest) {
  struct Case {
    std::string_view path;
    std::uint32_t count;
    std::optional<std::uint16_t> status;
    std::string_view chaos;
    std::optional<std::string> error;
    bool broken_body;
  };
  const Case cases[] = {
      {"/error", 20, 503, "error-503", std::nullopt, false},
      {"/reset", 3, std::nullopt, "", "Connection dropped without a response", false},
      {"/cut-json", 2, 200, "truncated-9b", std::nullopt, true},
      {"/cut-text", 2, 200, "truncated-9b", std::nullopt, false},
      {"/empty-json", 1, 204, "", std::nullopt, false},
      {"/bad-header", 1, 200, "", std::nullopt, false},
      {"/a b", 1, std::nullopt, "",
       "invalid request target: the path holds a space, a control or a non-ASCII character", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const auto result = probe(c.path, c.count);
    ASSERT_EQ(result.hits.size(), c.count);
    for (const auto& hit : result.hits) {
      EXPECT_EQ(hit.status, c.status);
      EXPECT_EQ(hit.chaos, c.chaos);
      EXPECT_EQ(hit.error, c.error);
      EXPECT_EQ(hit.broken_body, c.broken_body);
      EXPECT_LT(hit.duration_ms, 4000u);
    }
  }
}

TEST_F(ChaosProbe, AHeldConnectionEndsAtTheLimit) {
  const auto result = probe("/hang", 2);
  ASSERT_EQ(result.hits.size(), 2u);
  for (const auto& hit : result.hits) {
    EXPECT_EQ(hit.status, std::nullopt);
    EXPECT_EQ(hit.error, std::optional<std::string>("No answer within 4 s: the connection hung"));
    EXPECT_EQ(hit.chaos, "");
    EXPECT_GE(hit.duration_ms, 4000u);
    EXPECT_LT(hit.duration_ms, 10000u);  // the limit, not the peer, ended it
  }
}

TEST(ChaosProbeTarget, ARefusedConnection) {
  auto runtime = Runtime::make_shared(2, 1);
  std::uint16_t closed_port = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    closed_port = acceptor.local_endpoint().port();
  }
  const auto result = testing::run_sync(*runtime, probe_loopback_port(*runtime, closed_port, "/", 1));
  ASSERT_EQ(result.hits.size(), 1u);
  ASSERT_TRUE(result.hits[0].error);
  EXPECT_TRUE(result.hits[0].error->starts_with("Could not connect: ")) << *result.hits[0].error;
  EXPECT_EQ(result.hits[0].status, std::nullopt);
}

TEST(ChaosProbeTarget, AConnectionResetInTheServersQueueCannotStartItsRequest) {
  using boost::asio::ip::tcp;
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  tcp::socket standing(io);
  standing.connect(acceptor.local_endpoint());  // queued, never accepted: still a connection
  EXPECT_EQ(start_probe_connection(standing), std::nullopt);

  tcp::socket reset(io);
  reset.connect(acceptor.local_endpoint());
  acceptor.close();  // the queued connections are reset
  ASSERT_TRUE(testing::poll_until([&] {
    boost::system::error_code ec;
    reset.remote_endpoint(ec);
    return static_cast<bool>(ec);
  }));
  const auto failed = start_probe_connection(reset);
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "Connection failed: " + boost::system::error_code(ENOTCONN, boost::system::system_category()).message());
}

TEST(ChaosProbeTarget, AnAnswerWithAFieldOver64KiBIsReadAndNothingElseEnds) {
  using boost::asio::ip::tcp;
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  std::thread peer([&] {
    tcp::socket socket(io);
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) return;
    std::string head;
    char byte = 0;
    while (!head.ends_with("\r\n\r\n") && head.size() < 65536 && boost::asio::read(socket, boost::asio::buffer(&byte, 1), ec) == 1) {
      head += byte;
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'a') +
                               "\r\nX-Corvanite-Chaos: latency\r\nContent-Type: application/json\r\n"
                               "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
    boost::asio::write(socket, boost::asio::buffer(answer), ec);
  });
  auto runtime = Runtime::make_shared(2, 1);
  const auto result = testing::run_sync(*runtime, probe_loopback_port(*runtime, port, "/", 1));
  peer.join();
  ASSERT_EQ(result.hits.size(), 1u);
  EXPECT_EQ(result.hits[0].error, std::nullopt);
  EXPECT_EQ(result.hits[0].status, std::optional<std::uint16_t>(200));
  EXPECT_EQ(result.hits[0].chaos, "latency");
  EXPECT_FALSE(result.hits[0].broken_body);
}

TEST(ChaosProbeGather, HitsKeepTheOrderOfTheirNumbers) {
  auto runtime = Runtime::make_shared(4, 1);
  // Later numbers end first; number 2 ends with an exception and gives no hit.
  auto request = [](std::uint32_t i) -> boost::asio::awaitable<ChaosProbeHit> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(40 * (5 - i)));
    co_await timer.async_wait(boost::asio::use_awaitable);
    if (i == 2) throw std::runtime_error("ended abnormally");
    ChaosProbeHit hit;
    hit.duration_ms = i;
    co_return hit;
  };
  const auto hits = testing::run_sync(*runtime, gather_probe_hits(*runtime, 5, request));
  std::vector<std::uint32_t> numbers;
  for (const auto& hit : hits) numbers.push_back(hit.duration_ms);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 3, 4}));
}

TEST_F(ChaosProbe, TheMockServerItAimsAt) {
  auto registry = new_mock_registry(Storage{}, runtime_, nullptr, nullptr, nullptr, 0);
  MockServerConfig config;
  config.id = "mk-1";
  config.name = "Payments mock";
  auto server = make_mock_server(*registry, config, {});
  add_mock_server(*registry, server);
  auto run = [&](std::string id) {
    return testing::run_sync(*runtime_, chaos_probe(*registry, *runtime_, std::move(id), "/error", 2));
  };
  auto unknown = run("mk-2");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "Mock server 'mk-2' does not exist (it may have been deleted)");
  auto stopped = run("mk-1");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(stopped.error().message, "Start the mock server 'Payments mock' first");
  EXPECT_TRUE(peer_.request_lines().empty());

  // Its listener running: a slot that answers 503 stands in for the mock server's.
  server->slot = testing::answering_slot(runtime_, "mk-1", 503, "unavailable");
  const auto bound = server->slot->start();
  ASSERT_TRUE(bound) << bound.error().display();
  auto running = run("mk-1");
  ASSERT_TRUE(running) << running.error().display();
  EXPECT_EQ(running->url, fmt::format("http://127.0.0.1:{}/error", bound->port));
  ASSERT_EQ(running->hits.size(), 2u);
  EXPECT_EQ(running->hits[0].status, std::optional<std::uint16_t>(503));
  EXPECT_EQ(server->slot->view().requests_handled, 2u);
  server->slot->stop();
}

}  // namespace
}  // namespace corvanite
