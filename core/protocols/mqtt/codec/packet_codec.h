#pragma once
// The MQTT 3.1.1 packet codec shared by the MQTT client and the demo broker: the fourteen
// control packets as values, one packet decoded from the front of a byte buffer, and a
// packet appended to a write buffer. Both directions refuse a packet larger than the
// caller's maximum (fixed header included).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace corvanite {

//! The control packet types, numbered as on the wire.
enum class MqttPacketType : std::uint8_t {
  Connect = 1,
  Connack = 2,
  Publish = 3,
  Puback = 4,
  Pubrec = 5,
  Pubrel = 6,
  Pubcomp = 7,
  Subscribe = 8,
  Suback = 9,
  Unsubscribe = 10,
  Unsuback = 11,
  Pingreq = 12,
  Pingresp = 13,
  Disconnect = 14,
};

//! The largest remaining length four length bytes can say (256 MiB - 1).
inline constexpr std::size_t kMqttMaxRemainingLength = 268'435'455;
//! The SUBACK return code of a refused filter.
inline constexpr std::uint8_t kMqttSubackFailure = 0x80;

//! A PUBLISH, also the form in which a Last Will, a retained message or a stored QoS 2
//! message is held. `packet_id` is 0 for QoS 0 and never 0 otherwise.
struct MqttPublish {
  std::string topic;
  std::string payload;
  std::uint16_t packet_id = 0;
  bool dup = false;
  bool retain = false;
  std::uint8_t qos = 0;
  bool operator==(const MqttPublish&) const = default;
};

struct MqttWill {
  std::string topic;
  std::string payload;
  std::uint8_t qos = 0;
  bool retain = false;
  bool operator==(const MqttWill&) const = default;
};

struct MqttConnect {
  std::string client_id;
  std::uint16_t keep_alive = 0;  //!< seconds; 0 turns keep-alive off
  bool clean_session = true;
  std::optional<std::string> user_name;
  std::optional<std::string> password;  //!< only with a user name
  std::optional<MqttWill> will;
  bool operator==(const MqttConnect&) const = default;
};

struct MqttConnack {
  bool session_present = false;
  std::uint8_t return_code = 0;  //!< 0 accepted, 1 to 5 refused
  bool operator==(const MqttConnack&) const = default;
};

//! PUBACK, PUBREC, PUBREL, PUBCOMP and UNSUBACK carry only a packet id.
template <MqttPacketType Type>
struct MqttIdPacket {
  std::uint16_t packet_id = 0;
  bool operator==(const MqttIdPacket&) const = default;
};
using MqttPuback = MqttIdPacket<MqttPacketType::Puback>;
using MqttPubrec = MqttIdPacket<MqttPacketType::Pubrec>;
using MqttPubrel = MqttIdPacket<MqttPacketType::Pubrel>;
using MqttPubcomp = MqttIdPacket<MqttPacketType::Pubcomp>;
using MqttUnsuback = MqttIdPacket<MqttPacketType::Unsuback>;

struct MqttTopicRequest {
  std::string filter;
  std::uint8_t qos = 0;
  bool operator==(const MqttTopicRequest&) const = default;
};

struct MqttSubscribe {
  std::uint16_t packet_id = 0;
  std::vector<MqttTopicRequest> filters;  //!< at least one
  bool operator==(const MqttSubscribe&) const = default;
};

struct MqttSuback {
  std::uint16_t packet_id = 0;
  std::vector<std::uint8_t> return_codes;  //!< granted QoS 0 to 2, or kMqttSubackFailure
  bool operator==(const MqttSuback&) const = default;
};

struct MqttUnsubscribe {
  std::uint16_t packet_id = 0;
  std::vector<std::string> topics;  //!< at least one
  bool operator==(const MqttUnsubscribe&) const = default;
};

//! PINGREQ, PINGRESP and DISCONNECT carry nothing.
template <MqttPacketType Type>
struct MqttEmptyPacket {
  bool operator==(const MqttEmptyPacket&) const = default;
};
using MqttPingreq = MqttEmptyPacket<MqttPacketType::Pingreq>;
using MqttPingresp = MqttEmptyPacket<MqttPacketType::Pingresp>;
using MqttDisconnect = MqttEmptyPacket<MqttPacketType::Disconnect>;

//! One packet; the alternative's index + 1 is its wire type.
using MqttPacket = std::variant<MqttConnect, MqttConnack, MqttPublish, MqttPuback, MqttPubrec, MqttPubrel,
                                MqttPubcomp, MqttSubscribe, MqttSuback, MqttUnsubscribe, MqttUnsuback, MqttPingreq,
                                MqttPingresp, MqttDisconnect>;

MqttPacketType mqtt_packet_type(const MqttPacket& packet);

//! A whole packet taken from the front of a buffer and the bytes it used there.
struct MqttDecoded {
  MqttPacket packet;
  std::size_t size = 0;
};

//! Decodes one packet from the front of `buffer`. None: the buffer holds only the start of
//! a packet (or nothing). A packet that breaks MQTT 3.1.1 or is larger than
//! `max_packet_size` bytes fails with SerializationError and the codec's text, as soon as
//! its fixed header tells.
Result<std::optional<MqttDecoded>> decode_mqtt_packet(std::string_view buffer, std::size_t max_packet_size);

//! Appends the wire form of `packet` to `out` and returns the number of bytes appended.
//! A packet that cannot be written (a text over 65,535 bytes, a QoS above 2, a missing
//! packet id, more than `max_packet_size` bytes in all) fails with SerializationError and
//! the codec's text, and `out` is left as it was.
Result<std::size_t> write_mqtt_packet(const MqttPacket& packet, std::string& out, std::size_t max_packet_size);

}  // namespace corvanite
