// The bridge socket's held writes on a real loopback connection: messages kept for one
// write complete in place, every so often through the executor instead, and leave in one
// write, in the order written, ahead of the message that is not held.

#include <optional>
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

//! A held stream over one end of a loopback connection, the page's socket at the other;
//! the context never runs out of work (and stops) between the steps, as a lane's.
struct HeldStreamPair {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> busy = asio::make_work_guard(io);
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket page{io};
  std::optional<HeldWriteStream> stream;
  HeldStreamPair() {
    page.connect(acceptor.local_endpoint());
    stream.emplace(boost::beast::tcp_stream(acceptor.accept()));
  }
};

TEST(HeldWriteStream, KeptMessagesCompleteInPlaceAndEverySixteenthThroughTheExecutor) {
  HeldStreamPair pair;
  auto& io = pair.io;
  auto& page = pair.page;
  HeldWriteStream& stream = *pair.stream;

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

//! Reads `size` bytes' worth of buffer from `stream`, running `io` until the read ends.
std::string held_test_read(asio::io_context& io, HeldWriteStream& stream, std::size_t size) {
  std::string out(size, '\0');
  bool done = false;
  stream.async_read_some(asio::buffer(out), asio::bind_executor(io, [&](boost::system::error_code ec, std::size_t n) {
    EXPECT_FALSE(ec);
    out.resize(n);
    done = true;
  }));
  for (int turn = 0; turn < 100 && !done; ++turn) io.run_one();
  EXPECT_TRUE(done);
  return out;
}

TEST(HeldWriteStream, SmallReadsTakeWhatTheSocketHoldsAndHandItOutBeforeGoingBackToIt) {
  HeldStreamPair pair;
  auto& io = pair.io;
  auto& page = pair.page;
  HeldWriteStream& stream = *pair.stream;
  int socket_reads = 0;
  stream.on_read_from_socket([&] { ++socket_reads; });
  // Bytes read with the upgrade come first, then what the page sent in one write.
  stream.read_first("first ");
  std::string sent;
  for (int i = 0; sent.size() < 3000; ++i) sent += std::to_string(i) + ",";
  asio::write(page, asio::buffer(sent));

  std::string got = held_test_read(io, stream, 1536);
  EXPECT_EQ(got, "first ");
  EXPECT_EQ(socket_reads, 0);
  // One read from the socket gives it all; the library's small reads take it in turn.
  got = held_test_read(io, stream, 1536);
  EXPECT_EQ(socket_reads, 1);
  while (got.size() < sent.size()) {
    const std::string more = held_test_read(io, stream, 1536);
    ASSERT_FALSE(more.empty());
    got += more;
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(socket_reads, 1);

  // A read as large as the read-ahead goes to the socket itself, after what waits.
  const std::string large(3 * HeldWriteStream::kReadAheadBytes, 'L');
  asio::write(page, asio::buffer(std::string_view("ab")));
  EXPECT_EQ(held_test_read(io, stream, 1), "a");
  asio::write(page, asio::buffer(large));
  EXPECT_EQ(held_test_read(io, stream, HeldWriteStream::kReadAheadBytes), "b");
  EXPECT_EQ(socket_reads, 2);
  std::string rest;
  for (int i = 0; i < 100 && rest.size() < large.size(); ++i) rest += held_test_read(io, stream, HeldWriteStream::kReadAheadBytes);
  EXPECT_EQ(rest, large);
}

}  // namespace
}  // namespace corvanite::desktop
