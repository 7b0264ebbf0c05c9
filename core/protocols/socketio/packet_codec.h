#pragma once
// The text form of one Socket.IO packet, as an Engine.IO message carries it after its
// leading "4": <type>[<attachments>-][<namespace>,][<ack id>][<data>]. Binary attachments
// travel in frames of their own; the codec only reads and writes their count.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reader/value.h"

namespace corvanite {

//! Socket.IO packet types. Version 2 servers call ConnectError "ERROR"; the codec does
//! not tell the two apart.
enum class SocketIoPacketType : std::uint8_t {
  Connect = 0,
  Disconnect = 1,
  Event = 2,
  Ack = 3,
  ConnectError = 4,
  BinaryEvent = 5,
  BinaryAck = 6,
};

struct SocketIoPacket {
  SocketIoPacketType packet_type = SocketIoPacketType::Connect;
  std::uint64_t attachments = 0;     //!< binary frames that follow; 0 for the non-binary types
  std::string namespace_ = "/";      //!< "/" when the text names none
  std::optional<std::uint64_t> ack_id;
  std::optional<reader::Value> data;  //!< objects keep their member order
};

//! Reads one packet text. Failure: NetworkError "Invalid Socket.IO packet (<why>):
//! <preview>", why one of "empty", "unknown packet type", "missing attachment count",
//! "bad attachment count", "payload is not JSON".
Result<SocketIoPacket> decode_socketio_packet(std::string_view text);

//! The packet's text; "/" and the empty namespace are left out, data is compact JSON.
std::string encode_socketio_packet(const SocketIoPacket& packet);

//! What error messages show of a packet text: the text itself up to 120 bytes; longer
//! texts are cut to at most 120 bytes on a character boundary and end in "…".
std::string packet_preview(std::string_view text);

}  // namespace corvanite
