/*
 * Moves whole MQTT packets between the broker's byte stream and the connection's two buffers.
 * Reading decodes from `read_buffer` at `read_start` and goes to the socket only when no whole
 * packet is left there; both read functions share that position, so one reader at a time may use
 * them. Writing sends whatever callers have encoded into `write_buffer` in one go.
 */
#include "core/protocols/mqtt/mqtt_connection.h"

#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/protocols/mqtt/packet_text.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;

// Starting capacities, not limits: a larger packet makes the buffer grow.
constexpr std::size_t kReadBufferBytes = 16 * 1024;
constexpr std::size_t kWriteBufferBytes = 4 * 1024;

}  // namespace

MqttConnection::MqttConnection(HopStream s) : stream(std::move(s)) {
  read_buffer.reserve(kReadBufferBytes);
  write_buffer.reserve(kWriteBufferBytes);
}

void MqttConnection::shutdown_send() {
  boost::system::error_code ignored;
  stream.lowest_layer().shutdown(HopStream::Tcp::shutdown_send, ignored);
}

void MqttConnection::close() {
  boost::system::error_code ignored;
  stream.lowest_layer().close(ignored);
}

std::optional<Result<MqttPacket>> mqtt_take_buffered_packet(MqttConnection& c) {
  if (c.read_start >= c.read_buffer.size()) return std::nullopt;
  const std::string_view pending = std::string_view(c.read_buffer).substr(c.read_start);
  auto decoded = decode_mqtt_packet(pending, kMqttClientMaxPacket);
  if (!decoded) {
    return Result<MqttPacket>(
        make_error(CoreErrorKind::NetworkError, "The broker sent an invalid MQTT packet: " + decoded.error().message));
  }
  if (!*decoded) return std::nullopt;
  // Only the position moves, which spares shifting the bytes for each packet. With 10 bytes
  // holding two 4-byte packets, it goes to 4, then 8, and `mqtt_read_packet` later moves the last
  // 2 to the front.
  c.read_start += (*decoded)->size;
  if (c.read_start == c.read_buffer.size()) {
    c.read_buffer.clear();
    c.read_start = 0;
  }
  return Result<MqttPacket>(std::move((*decoded)->packet));
}

asio::awaitable<Result<std::optional<MqttPacket>>> mqtt_read_packet(MqttConnection& c) {
  for (;;) {
    if (auto buffered = mqtt_take_buffered_packet(c)) {
      if (!*buffered) co_return std::unexpected(std::move(*buffered).error());
      co_return std::optional<MqttPacket>(std::move(**buffered));
    }
    // Only the start of a packet (or nothing): drop what was decoded, then read more.
    if (c.read_start > 0) {
      c.read_buffer.erase(0, c.read_start);
      c.read_start = 0;
    }
    const std::size_t filled = c.read_buffer.size();
    const std::size_t room = std::max<std::size_t>(c.read_buffer.capacity() - filled, 64);
    // Asks for at least 4,096 bytes: with a capacity of 16,384 and 14,000 filled, 2,384 are free,
    // so the buffer grows to 18,096.
    c.read_buffer.resize(filled + std::max(room, kReadBufferBytes / 4));
    auto [ec, n] = co_await c.stream.async_read_some(
        asio::buffer(c.read_buffer.data() + filled, c.read_buffer.size() - filled), asio::as_tuple(asio::use_awaitable));
    // Cut back before the error is looked at, so that the unfilled tail is not decoded as packet
    // bytes.
    c.read_buffer.resize(filled + n);
    // A TLS stream cut without its closing message counts as a plain end, and so does an end in
    // the middle of a packet.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated || (!ec && n == 0)) {
      co_return std::optional<MqttPacket>();
    }
    if (ec) co_return make_error(CoreErrorKind::NetworkError, describe_mqtt_io_error(ec));
  }
}

asio::awaitable<Status> mqtt_write_all(MqttConnection& c, std::size_t* written) {
  if (written) *written = 0;
  if (c.write_buffer.empty()) co_return Status{};
  auto [ec, n] = co_await asio::async_write(c.stream, asio::buffer(c.write_buffer), asio::as_tuple(asio::use_awaitable));
  if (written) *written = n;
  // Emptied after a failure too, so nothing is sent twice; `written` tells the caller how much had
  // left.
  c.write_buffer.clear();
  if (!ec && n == 0) ec = asio::error::broken_pipe;
  if (ec) co_return make_error(CoreErrorKind::NetworkError, describe_mqtt_io_error(ec));
  co_return Status{};
}

}  // namespace corvanite
