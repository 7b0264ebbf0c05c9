/*
 * Builds the answers that endpoints return and runs the producer's side of streamed bodies. A
 * streamed response and its sender share one channel: the sender queues chunks, the connection
 * takes them out and writes them, and an empty string ends the body. When the connection closes
 * the channel, the sender's next call sees it and the producer can stop.
 */
#include "core/demo_servers/test_server/response.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/util/json_text.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;

// True means that the chunk was queued, not that the client has received it. A send waiting for
// room returns false when the connection cancels the channel.
asio::awaitable<bool> ChunkSender::send_chunk(std::string chunk) {
  if (!channel_->is_open()) co_return false;
  auto [ec] = co_await channel_->async_send(boost::system::error_code{}, std::move(chunk),
                                            asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

asio::awaitable<void> ChunkSender::finish() {
  if (!channel_->is_open()) co_return;
  // This waits for room like any other chunk. The result is dropped, as a reader that has gone
  // needs no end mark.
  co_await channel_->async_send(boost::system::error_code{}, std::string{}, asio::as_tuple(asio::use_awaitable));
}

DebugResponse json_response(http::status status, std::string body) {
  DebugResponse response;
  response.message.result(status);
  response.message.version(11);
  response.message.set(http::field::content_type, "application/json");
  response.message.body() = std::move(body);
  return response;
}

std::pair<DebugResponse, ChunkSender> streaming_response(const asio::any_io_executor& executor,
                                                         std::string_view content_type,
                                                         std::optional<std::uint64_t> content_length) {
  DebugResponse response;
  response.message.result(http::status::ok);
  response.message.version(11);
  response.message.set(http::field::content_type, content_type);
  response.message.set(http::field::cache_control, "no-cache");
  // Kept beside the message; write_streamed turns it into the header.
  response.content_length = content_length;
  // Shared ownership lets the response and the sender be destroyed in either order.
  response.stream = std::make_shared<ChunkChannel>(executor, kChunkChannelCapacity);
  ChunkSender sender{response.stream};
  return {std::move(response), std::move(sender)};
}

std::string graphql_error_response(std::string_view message) {
  nlohmann::ordered_json doc;
  doc["errors"] = nlohmann::ordered_json::array({nlohmann::ordered_json{{"message", std::string(message)}}});
  return dump_compact(doc);
}

std::optional<std::string> split_trimmed_next(std::string_view& rest, char separator) {
  while (!rest.empty()) {
    const auto at = rest.find(separator);
    const std::string_view piece = rest.substr(0, at);
    // `rest` moves on before the piece is judged, so blank pieces are consumed too: " a, ,b" split
    // at "," yields "a", then "b", then nothing.
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    const std::string_view trimmed = trim_unicode_whitespace(piece);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace corvanite
