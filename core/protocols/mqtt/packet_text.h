#pragma once
// How an MQTT packet is shown: the live entry's kind, name, badges and note for each of
// the fourteen packet types (a CONNECT's password and Last Will message never appear),
// the packet's wire form appended to a connection's write buffer, and the texts of the
// network failures of an MQTT connection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <boost/system/error_code.hpp>

#include "core/error.h"
#include "core/protocols/live/live_batch.h"
#include "core/protocols/mqtt/codec/packet_codec.h"

namespace corvanite {

//! The largest packet the client writes or reads (64 MiB).
inline constexpr std::size_t kMqttClientMaxPacket = 64ull * 1024 * 1024;

//! The broker's reason for a refused CONNACK return code 1 to 5 ("" for any other code).
std::string_view mqtt_connack_reason(std::uint8_t return_code);

//! "The broker refused the connection: <reason> (CONNACK return code <code>)".
std::string mqtt_connack_refusal(std::uint8_t return_code);

//! The packet as a live entry, and the entry's payload: a PUBLISH's message, else nothing.
std::pair<LivePacket, std::string> describe_mqtt_packet(const MqttPacket& packet);
//! The same, taking a PUBLISH's message from the packet instead of copying it.
std::pair<LivePacket, std::string> describe_mqtt_packet(MqttPacket&& packet);

//! Appends the packet to `out` and returns its size; InvalidConfig "Could not encode the
//! MQTT packet: " and the codec's reason when it cannot be written (`out` unchanged).
Result<std::size_t> encode_mqtt_packet(const MqttPacket& packet, std::string& out);

//! "Connection reset by the broker", "Connection aborted", "Connection lost (broken
//! pipe)", "The broker closed the connection", else "Network error: " and the error's text.
std::string describe_mqtt_io_error(const boost::system::error_code& error);

}  // namespace corvanite
