#pragma once
// The test server's answers: one type that carries a fixed body, a streamed body fed
// through a bounded channel, or an accepted WebSocket handshake, so that every endpoint
// returns through the same router function. Internal to the test server.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/beast/http.hpp>

#include "core/demo_servers/test_server/ws_endpoint.h"

namespace corvanite {

namespace http = boost::beast::http;

using DebugRequest = http::request<http::string_body>;

//! Chunks of a streamed body. An empty chunk marks the end; the channel holds 64 chunks
//! so that a slow client slows the producer instead of growing memory. Producer and
//! connection share the connection's strand, hence the unlocked channel.
using ChunkChannel = boost::asio::experimental::channel<void(boost::system::error_code, std::string)>;
inline constexpr std::size_t kChunkChannelCapacity = 64;

//! The producer's end of a streamed body.
class ChunkSender {
 public:
  explicit ChunkSender(std::shared_ptr<ChunkChannel> channel) : channel_(std::move(channel)) {}
  //! Waits while 64 chunks are queued; false once the client or the connection is gone.
  //! `chunk` must not be empty.
  boost::asio::awaitable<bool> send_chunk(std::string chunk);
  //! Marks the end of the body (after the queued chunks).
  boost::asio::awaitable<void> finish();

 private:
  std::shared_ptr<ChunkChannel> channel_;
};

struct DebugResponse {
  //! Status and headers; for a fixed answer also the body.
  http::response<http::string_body> message;
  //! Set for a streamed body: the connection writes what arrives here.
  std::shared_ptr<ChunkChannel> stream;
  //! A streamed body of known length goes out with Content-Length, otherwise chunked.
  std::optional<std::uint64_t> content_length;
  //! Set when the WebSocket handshake was accepted: the connection answers 101 and
  //! hands itself over to the session.
  std::optional<DebugWsStart> upgrade;
};

//! A fixed answer with content-type "application/json".
DebugResponse json_response(http::status status, std::string body);

//! A 200 streamed answer with content-type and "cache-control: no-cache", and the
//! sender that feeds it. `executor` is the connection's strand.
std::pair<DebugResponse, ChunkSender> streaming_response(const boost::asio::any_io_executor& executor,
                                                         std::string_view content_type,
                                                         std::optional<std::uint64_t> content_length);

//! {"errors":[{"message": message}]} as compact text.
std::string graphql_error_response(std::string_view message);

//! Splits at `separator` and yields pieces trimmed of Unicode white space, skipping the
//! empty ones. `rest` is advanced; nothing once it is used up.
std::optional<std::string> split_trimmed_next(std::string_view& rest, char separator);

}  // namespace corvanite
