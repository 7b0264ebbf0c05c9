// A page's bridge connection left quiet, on a real loopback socket with a short idle
// time: a page that answers pings is kept however long it stays quiet, one that answers
// nothing is let go once the idle time has passed, and one that keeps calling is never
// pinged.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"
#include "desktop/bridge/call_router.h"
#include "desktop/headless/headless_server.h"
#include "tests/desktop/headless/page_ipc.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

Result<std::string> keep_alive_echo(std::string text) { return text; }

constexpr auto kIdle = std::chrono::milliseconds(1000);

class BridgeKeepAliveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const CommandTable table{std::vector<CommandRow>{bind_command<&keep_alive_echo>("echo", {"text"}, "")}};
    CallRouter router;
    router.table = &table;
    router.env = CommandEnv{nullptr, nullptr, &runtime_};
    auto server = HeadlessServer::start(runtime_, router, std::make_shared<const AssetTable>(), 0,
                                        BridgeTimeouts{.handshake = std::chrono::seconds(30), .idle = kIdle});
    ASSERT_TRUE(server) << server.error().message;
    server_ = std::move(*server);
  }
  void TearDown() override { server_->stop(); }

  //! /ipc opened with the right Host, Origin and token; pings the host sends are counted.
  std::unique_ptr<testing::PageSocket> open_page() {
    auto ws = testing::open_page_ipc(io_, server_->port(), server_->token());
    ws->text(true);
    ws->control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) ++pings_;
    });
    return ws;
  }

  //! Runs the page's io until `done` holds or `limit` passes.
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  asio::io_context io_;
  Runtime runtime_{2, 1};
  std::unique_ptr<HeadlessServer> server_;
  std::atomic<int> pings_{0};
};

TEST_F(BridgeKeepAliveTest, AQuietPageThatAnswersPingsIsKept) {
  auto ws = open_page();
  beast::flat_buffer buffer;
  bool read_done = false;
  beast::error_code read_ec;
  ws->async_read(buffer, [&](beast::error_code ec, std::size_t) {
    read_ec = ec;
    read_done = true;
  });
  // Three pings, each answered by the page's reading: quiet well past the idle time.
  ASSERT_TRUE(run_until([&] { return pings_ >= 3 || read_done; }, std::chrono::seconds(20)));
  ASSERT_FALSE(read_done) << read_ec.message();
  // Still open and answering.
  ws->write(asio::buffer(json{{"t", "call"}, {"id", 1}, {"cmd", "echo"}, {"args", {{"text", "still here"}}}}.dump()));
  ASSERT_TRUE(run_until([&] { return read_done; }, std::chrono::seconds(10)));
  ASSERT_FALSE(read_ec) << read_ec.message();
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"t":"ok","id":1,"value":"still here"})");
}

TEST_F(BridgeKeepAliveTest, APageThatAnswersNothingIsLetGoOnceTheIdleTimeHasPassed) {
  // The page is last heard from when its upgrade request comes in: after this moment.
  // (Taken once the page has its answer, the moment could come after the host's own
  // stamp, when the page's thread is slow to run, and the idle time would look short.)
  const auto before_upgrade = Clock::now();
  auto ws = open_page();
  // The page reads nothing as a WebSocket (so answers no ping): the raw bytes the host
  // sends are read from the socket until it ends the connection.
  tcp::socket& socket = ws->next_layer();
  std::string received;
  std::array<char, 256> chunk{};
  beast::error_code end_ec;
  std::optional<Clock::time_point> ended;
  std::function<void()> read_more = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
      received.append(chunk.data(), n);
      if (ec) {
        end_ec = ec;
        ended = Clock::now();
        return;
      }
      read_more();
    });
  };
  read_more();
  ASSERT_TRUE(run_until([&] { return ended.has_value(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(end_ec == asio::error::eof || end_ec == asio::error::connection_reset) << end_ec.message();
  // One ping (an empty one: 0x89, no length), then the end; never before the idle time.
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.substr(0, 2), std::string("\x89\x00", 2));
  EXPECT_GE(*ended - before_upgrade, kIdle);
}

TEST_F(BridgeKeepAliveTest, APageThatKeepsCallingIsNeverPinged) {
  auto ws = open_page();
  const auto until = Clock::now() + 2 * kIdle;
  int id = 0;
  // One call after the other, each once the last is answered, for twice the idle time.
  while (Clock::now() < until) {
    ++id;
    ws->write(asio::buffer(json{{"t", "call"}, {"id", id}, {"cmd", "echo"}, {"args", {{"text", "x"}}}}.dump()));
    beast::flat_buffer buffer;
    ws->read(buffer);
    ASSERT_EQ(json::parse(beast::buffers_to_string(buffer.data())).value("id", 0), id);
  }
  EXPECT_GT(id, 5);
  EXPECT_EQ(pings_, 0);
}

}  // namespace
}  // namespace corvanite::desktop
