#include "core/servers/test_server/connection.h"

#include <ctime>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/servers/test_server/router.h"
#include "core/servers/test_server/websocket.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
//! Largest request head: 8 KiB at first, growing to this for one head.
constexpr std::uint32_t kHeaderLimit = 417792;
//! Request bodies are read whole (only the GraphQL endpoint looks at them); beyond
//! this the request is refused and the connection closed.
constexpr std::uint64_t kBodyLimit = 16u << 20;

std::string http_date() {
  thread_local std::time_t cached_at = 0;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cached_at) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached.assign(text, n);
    cached_at = now;
  }
  return cached;
}

asio::awaitable<bool> write_fixed(tcp::socket& socket, DebugResponse& response, bool head) {
  // 1xx, 204 and 304 answers never carry a body (HTTP forbids it, and the serializer
  // refuses one); an asked-for 1xx is the last answer on its connection, since a client
  // reads it as an interim answer and would otherwise wait for a final one.
  const unsigned status = response.message.result_int();
  if (status < 200 || status == 204 || status == 304) {
    response.message.body().clear();
    if (status < 200) response.message.keep_alive(false);
  }
  response.message.prepare_payload();
  if (head) {
    http::response_serializer<http::string_body> serializer{response.message};
    auto [ec, n] = co_await http::async_write_header(socket, serializer, kTuple);
    co_return !ec;
  }
  auto [ec, n] = co_await http::async_write(socket, response.message, kTuple);
  co_return !ec;
}

// Writes the head, then each chunk as it arrives; ends the producer when the client is
// gone. HTTP/1.0 clients get a body that ends with the connection instead of chunks.
asio::awaitable<bool> write_streamed(tcp::socket& socket, DebugResponse& response, bool head, bool http10) {
  auto& channel = *response.stream;
  auto stop_producer = [&channel] {
    channel.cancel();
    channel.close();
  };
  const bool chunked = !response.content_length && !http10;
  if (response.content_length) response.message.content_length(*response.content_length);
  else if (chunked) response.message.chunked(true);
  http::response_serializer<http::string_body> serializer{response.message};
  auto [hec, hn] = co_await http::async_write_header(socket, serializer, kTuple);
  if (hec || head) {
    stop_producer();
    co_return !hec;
  }
  for (;;) {
    auto [rec, chunk] = co_await channel.async_receive(kTuple);
    if (rec || chunk.empty()) break;
    boost::system::error_code wec;
    if (chunked) std::tie(wec, std::ignore) = co_await asio::async_write(socket, http::make_chunk(asio::buffer(chunk)), kTuple);
    else std::tie(wec, std::ignore) = co_await asio::async_write(socket, asio::buffer(chunk), kTuple);
    if (wec) {
      stop_producer();
      co_return false;
    }
  }
  stop_producer();
  if (chunked) {
    auto [ec, n] = co_await asio::async_write(socket, http::make_chunk_last(), kTuple);
    co_return !ec;
  }
  co_return !http10;
}

}  // namespace

asio::awaitable<void> serve_debug_connection(tcp::socket socket, std::shared_ptr<DebugServerContext> context) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    auto [ec, n] = co_await http::async_read(socket, buffer, parser, kTuple);
    if (ec == http::error::body_limit) {
      DebugResponse refusal = json_response(http::status::payload_too_large,
                                            R"j({"error":"The request body is larger than the test server reads (16 MiB)"})j");
      refusal.message.keep_alive(false);
      co_await write_fixed(socket, refusal, false);
    }
    if (ec) break;
    DebugRequest request = parser.release();
    const bool head = request.method() == http::verb::head;
    DebugResponse response = co_await debug_server_router(request, *context);
    if (response.upgrade) {
      co_await debug_ws_session(std::move(socket), std::move(request), std::move(*response.upgrade));
      co_return;
    }
    response.message.set(http::field::date, http_date());
    const bool ends_with_close = response.stream && !response.content_length && request.version() == 10;
    response.message.keep_alive(request.keep_alive() && !ends_with_close);
    const bool ok = response.stream ? co_await write_streamed(socket, response, head, request.version() == 10)
                                    : co_await write_fixed(socket, response, head);
    if (!ok || !request.keep_alive()) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace corvanite
