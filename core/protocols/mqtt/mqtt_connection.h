#pragma once
// The byte stream of an open MQTT connection (plain TCP or TLS, from the shared
// transport) with its read buffer, which keeps only what has not been decoded yet, and
// its write buffer. Asio-heavy: include only in MQTT connection code.

#include <cstddef>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/http/hop_stream.h"
#include "core/protocols/mqtt/codec/packet_codec.h"

namespace corvanite {

struct MqttConnection {
  explicit MqttConnection(HopStream s);

  HopStream stream;
  std::string read_buffer;   //!< bytes read and not decoded yet start at `read_start`
  std::size_t read_start = 0;
  std::string write_buffer;  //!< encoded packets not written yet

  //! Shuts the sending side (a DISCONNECT's end); errors are ignored.
  void shutdown_send();
  //! Closes the socket; pending reads and writes end.
  void close();
};

//! The next packet from the broker; none at the end of the stream. NetworkError with
//! describe_mqtt_io_error's text for a failed read, or "The broker sent an invalid MQTT
//! packet: " and the codec's reason for bytes that do not decode (64 MiB at most).
boost::asio::awaitable<Result<std::optional<MqttPacket>>> mqtt_read_packet(MqttConnection& connection);

//! The next packet when the bytes already read hold it whole, without reading; none when
//! they hold only the start of one (or nothing). The same decoding error as
//! `mqtt_read_packet`.
std::optional<Result<MqttPacket>> mqtt_take_buffered_packet(MqttConnection& connection);

//! Writes the whole write buffer and empties it; NetworkError with
//! describe_mqtt_io_error's text when the write fails or accepts nothing. `written`, when
//! given, is set to the bytes the socket took, all of them or those before the failure.
boost::asio::awaitable<Status> mqtt_write_all(MqttConnection& connection, std::size_t* written = nullptr);

}  // namespace corvanite
