// Answers written by the local servers' HTTP/1.x writer go out byte for byte as Beast's
// serializer writes them, over a real loopback connection: the head it serialises
// itself, bodies the socket takes at once and bodies it must wait to send.

#include <exception>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "core/servers/http1/answer_writer.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Answer = http::response<http::string_body>;

//! The bytes Beast's serializer gives for `answer` (its head only when `head_only`).
std::string serializer_bytes(const Answer& answer, bool head_only) {
  http::response_serializer<http::string_body> serializer{answer};
  serializer.split(head_only);
  std::string out;
  boost::system::error_code ec;
  while (!ec && !(head_only ? serializer.is_header_done() : serializer.is_done())) {
    serializer.next(ec, [&](boost::system::error_code&, const auto& buffers) {
      const std::size_t n = asio::buffer_size(buffers);
      const std::size_t at = out.size();
      out.resize(at + n);
      asio::buffer_copy(asio::buffer(out.data() + at, n), buffers);
      serializer.consume(n);
    });
  }
  EXPECT_FALSE(ec) << ec.message();
  return out;
}

//! What a peer reads when the writer sends `answer` and closes its side.
std::string written_bytes(const Answer& answer, bool head_only, std::string& head_buffer) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket peer(io);
  peer.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  // The peer reads on its own thread, so that a body larger than the socket's buffers
  // makes the writer wait for room.
  auto received = std::async(std::launch::async, [&peer] {
    std::string data;
    boost::system::error_code ec;
    asio::read(peer, asio::dynamic_buffer(data), ec);
    return data;
  });
  boost::system::error_code write_error = asio::error::would_block;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        write_error = co_await write_http1_answer(server, answer, head_only, head_buffer);
        server.shutdown(tcp::socket::shutdown_send);
      },
      [](std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
      });
  io.run();
  EXPECT_FALSE(write_error) << write_error.message();
  return received.get();
}

Answer answer_of(http::status status, std::string body, unsigned version = 11) {
  Answer answer{status, version};
  answer.set(http::field::content_type, "application/json");
  answer.set(http::field::date, "Sun, 06 Nov 1994 08:49:37 GMT");
  answer.body() = std::move(body);
  answer.prepare_payload();
  return answer;
}

TEST(Http1AnswerWriter, WritesWhatTheSerializerWrites) {
  struct Case {
    const char* name;
    Answer answer;
    bool head_only = false;
  };
  Answer custom_reason = answer_of(http::status::not_found, R"({"error":"none here"})");
  custom_reason.reason("Nothing Here");
  Answer unknown_status = answer_of(static_cast<http::status>(599), R"({"ok":true})");
  Answer http10 = answer_of(http::status::ok, R"({"ok":true})", 10);
  http10.keep_alive(false);
  Answer no_content{http::status::no_content, 11};
  no_content.prepare_payload();
  Answer chunked = answer_of(http::status::ok, std::string(70000, 'c'));
  chunked.chunked(true);
  Case cases[] = {
      {"small body", answer_of(http::status::ok, R"({"ok":true})")},
      {"custom reason", std::move(custom_reason)},
      {"unknown status", std::move(unknown_status)},
      {"head only", answer_of(http::status::ok, std::string(1000, 'h')), true},
      {"no content", std::move(no_content)},
      {"HTTP/1.0 with close", std::move(http10)},
      {"body larger than the socket takes at once", answer_of(http::status::ok, std::string(8u << 20, 'b'))},
      {"chunked", std::move(chunked)},
      {"chunked head only", answer_of(http::status::ok, "x"), true},
  };
  cases[8].answer.chunked(true);
  // One buffer across the answers, as a connection keeps it.
  std::string head_buffer;
  for (const auto& c : cases) {
    const std::string expected = serializer_bytes(c.answer, c.head_only);
    const std::string written = written_bytes(c.answer, c.head_only, head_buffer);
    EXPECT_EQ(written.size(), expected.size()) << c.name;
    EXPECT_TRUE(written == expected) << c.name << ":\n" << written.substr(0, 300);
  }
}

}  // namespace
}  // namespace corvanite
