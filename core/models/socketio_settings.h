#pragma once
// The Socket.IO section of a request tab. The server is the tab's `url`; its query
// parameters and headers go with the handshake.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/websocket_settings.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The fields' and variants' meanings are documented in their tables (socketio_settings.cpp,
// and `describe_enum` below), which the generated bindings show; the comments here add only
// what C++ callers need.

//! There is no v3: a v3 server is reached with `v4`; v2 servers take no `auth` payload.
enum class SocketIoVersion : std::uint8_t { V4, V2 };
inline constexpr std::array<std::string_view, 2> kSocketIoVersionNames{"v4", "v2"};
inline constexpr std::array<std::string_view, 2> kSocketIoVersionDocs{"Socket.IO v3 / v4 servers (Engine.IO 4).",
                                                                      "Socket.IO v2 servers (Engine.IO 3)."};
constexpr reader::EnumSpec describe_enum(reader::tag<SocketIoVersion>) {
  return {"SocketIoVersion", kSocketIoVersionNames, "Socket.IO server generation (QRX-503).", kSocketIoVersionDocs};
}

struct SocketIoSettings {
  std::string path;
  std::string namespace_;  //!< JSON key `namespace`
  SocketIoVersion version = SocketIoVersion::V4;
  std::string auth_payload;  //!< as typed, unparsed
  std::vector<std::string> listeners;
  std::string event_name;
  std::string payload;
  WsPayloadFormat payload_format = WsPayloadFormat::Json;
  bool spread_args = false;
  bool request_ack = false;
  std::uint32_t ack_timeout_ms = 10000;  //!< how long to wait for the acknowledgement
  std::vector<std::string> disabled_payload_paths;
  std::vector<std::string> disabled_auth_paths;
  bool operator==(const SocketIoSettings&) const = default;
};

CORV_DECLARE_RECORD(SocketIoSettings);

CORV_DEFINE_READERS(SocketIoSettings, socketio_settings)
CORV_DEFINE_READERS(SocketIoVersion, socketio_version)

std::size_t match_socketio_settings_field(std::string_view key);  //!< 13 for an unknown key

}  // namespace corvanite
