// The capturing stream records exactly what the inner stream moved.

#include <gtest/gtest.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <array>

#include "core/http/wiretap_stream.h"

namespace corvanite {
namespace {

// Accepts at most `accept` bytes per write; reads hand out `data`, then end of stream.
struct FakeStream {
  using executor_type = boost::asio::io_context::executor_type;
  boost::asio::io_context* io;
  std::size_t accept;
  std::string data;

  executor_type get_executor() { return io->get_executor(); }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers](auto handler) {
          const std::size_t n = std::min(accept, boost::asio::buffer_size(buffers));
          boost::asio::post(*io, [handler = std::move(handler), n]() mutable { handler(boost::system::error_code{}, n); });
        },
        token);
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers](auto handler) {
          const std::size_t n = boost::asio::buffer_copy(buffers, boost::asio::buffer(data));
          data.erase(0, n);
          const auto ec = n == 0 ? boost::asio::error::eof : boost::system::error_code{};
          boost::asio::post(*io, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
        },
        token);
  }
};

TEST(WireTapStream, VectoredWriteRecordsTheAcceptedPrefixAsOneChunk) {
  boost::asio::io_context io;
  auto capture = std::make_shared<WireCapture>();
  WireTapStream<FakeStream> stream(FakeStream{&io, 12, {}}, capture);
  const std::string a(5, 'a'), b(10, 'b'), c(20, 'c');
  const std::array<boost::asio::const_buffer, 3> slices{boost::asio::buffer(a), boost::asio::buffer(b),
                                                        boost::asio::buffer(c)};
  std::size_t written = 0;
  stream.async_write_some(slices, [&](boost::system::error_code, std::size_t n) { written = n; });
  io.run();
  EXPECT_EQ(written, 12u);
  auto taken = capture->take();
  EXPECT_EQ(taken.sent, "aaaaabbbbbbb");
  ASSERT_EQ(taken.marks.size(), 1u);
  EXPECT_EQ(taken.marks[0].length, 12u);
}

TEST(WireTapStream, ReadsRecordTheFilledPartAndEndOfStreamNothing) {
  boost::asio::io_context io;
  auto capture = std::make_shared<WireCapture>();
  WireTapStream<FakeStream> stream(FakeStream{&io, 0, "hello"}, capture);
  std::array<char, 64> buffer{};
  std::size_t first = 0, second = 99;
  boost::system::error_code end;
  stream.async_read_some(boost::asio::buffer(buffer), [&](boost::system::error_code, std::size_t n) {
    first = n;
    stream.async_read_some(boost::asio::buffer(buffer), [&](boost::system::error_code ec, std::size_t m) {
      second = m;
      end = ec;
    });
  });
  io.run();
  EXPECT_EQ(first, 5u);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(end, boost::asio::error::eof);
  auto taken = capture->take();
  EXPECT_EQ(taken.received, "hello");
  EXPECT_EQ(taken.marks.size(), 1u);
  EXPECT_EQ(taken.bytes_received, 5u);
}

}  // namespace
}  // namespace corvanite
