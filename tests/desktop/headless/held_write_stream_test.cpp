// The bridge socket's held writes on a real loopback connection: messages kept for one
// write complete in place, every so often through the executor instead, and leave in one
// write, in the order written, ahead of the message that is not held.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "desktop/headless/held_write_stream.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

//! A whole unmasked text frame carrying `payload` (under 126 bytes).
std::string held_test_frame(const std::string& payload) {
  return std::string{'\x81', static_cast<char>(payload.size())} + payload;
}

TEST(HeldWriteStream, KeptMessagesCompleteInPlaceAndEverySixteenthThroughTheExecutor) {
  asio::io_context io;
  // As a lane's: the context never runs out of work (and stops) between the writes.
  auto busy = asio::make_work_guard(io);
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket page(io);
  page.connect(acceptor.local_endpoint());
  HeldWriteStream stream(boost::beast::tcp_stream(acceptor.accept()));

  constexpr int kKept = 40;
  std::vector<std::string> frames;
  for (int i = 0; i < kKept; ++i) frames.push_back(held_test_frame("m" + std::to_string(i)));
  std::vector<int> through_executor;
  std::string expected;
  for (int i = 0; i < kKept; ++i) {
    bool initiating = true;
    bool done = false;
    stream.hold_next_frame(true);
    // Bound to the context, as the WebSocket's own handlers are to its executor.
    stream.async_write_some(asio::buffer(frames[i]), asio::bind_executor(io, [&](boost::system::error_code ec, std::size_t n) {
      EXPECT_FALSE(ec);
      EXPECT_EQ(n, frames[i].size());
      if (!initiating) through_executor.push_back(i + 1);
      done = true;
    }));
    initiating = false;
    for (int turn = 0; turn < 100 && !done; ++turn) io.run_one();
    ASSERT_TRUE(done) << i;
    expected += frames[i];
  }
  EXPECT_EQ(through_executor, (std::vector<int>{16, 32}));
  EXPECT_EQ(stream.held_bytes(), expected.size());

  // The next message not held takes every kept byte along, in order, in front of its own.
  const std::string last = held_test_frame("last");
  expected += last;
  bool written = false;
  asio::async_write(stream, asio::buffer(last), asio::bind_executor(io, [&](boost::system::error_code ec, std::size_t n) {
    EXPECT_FALSE(ec);
    EXPECT_EQ(n, last.size());
    written = true;
  }));
  for (int turn = 0; turn < 100 && !written; ++turn) io.run_one();
  ASSERT_TRUE(written);
  EXPECT_EQ(stream.held_bytes(), 0u);
  std::string received(expected.size(), '\0');
  asio::read(page, asio::buffer(received));
  EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace corvanite::desktop
