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

//! Socket.IO server generation. There is no v3: a v3 server is reached with `v4`.
enum class SocketIoVersion : std::uint8_t {
  V4,  //!< Socket.IO v3 / v4 servers (Engine.IO 4)
  V2,  //!< Socket.IO v2 servers (Engine.IO 3); they take no `auth` payload
};
inline constexpr std::array<std::string_view, 2> kSocketIoVersionNames{"v4", "v2"};
constexpr reader::EnumSpec describe_enum(reader::tag<SocketIoVersion>) {
  return {"SocketIoVersion", kSocketIoVersionNames};
}

//! Socket.IO-only settings of a request.
struct SocketIoSettings {
  std::string path;        //!< Engine.IO path; empty stands for `/socket.io/`
  std::string namespace_;  //!< JSON key `namespace`; empty stands for `/`
  SocketIoVersion version = SocketIoVersion::V4;
  std::string auth_payload;  //!< JSON text of the CONNECT `auth` object, unparsed
  std::vector<std::string> listeners;
  std::string event_name;
  std::string payload;
  //! `json` sends one JSON argument (several with `spread_args`); `text` one string.
  WsPayloadFormat payload_format = WsPayloadFormat::Json;
  bool spread_args = false;  //!< a JSON array payload is sent as separate arguments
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
