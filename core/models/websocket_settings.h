#pragma once
// The WebSocket section of a request tab, its saved messages, and the payload format that
// the MQTT and Socket.IO sections (and the send commands' `format` argument) share.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The fields' and variants' meanings are documented in their tables (websocket_settings.cpp,
// and `describe_enum` below), which the generated bindings show; the comments here add only
// what C++ callers need.

enum class WsPayloadFormat : std::uint8_t { Text, Json, Hex, Base64 };
inline constexpr std::array<std::string_view, 4> kWsPayloadFormatNames{"text", "json", "hex", "base64"};
inline constexpr std::array<std::string_view, 4> kWsPayloadFormatDocs{
    "Text frame, sent as typed.", "Text frame; the payload must be valid JSON.",
    "Binary frame from hex digits (`de ad be ef`, `0xDEADBEEF`, `de:ad:be:ef`).",
    "Binary frame from base64 (standard or URL-safe, padding optional)."};
constexpr reader::EnumSpec describe_enum(reader::tag<WsPayloadFormat>) {
  return {"WsPayloadFormat", kWsPayloadFormatNames, "How a WebSocket message payload typed in the composer is encoded.",
          kWsPayloadFormatDocs};
}

enum class WsReconnect : std::uint8_t { Off, Limited, Always };
inline constexpr std::array<std::string_view, 3> kWsReconnectNames{"off", "limited", "always"};
inline constexpr std::array<std::string_view, 3> kWsReconnectDocs{
    "Stay disconnected.", "Up to 10 attempts, waiting 1 s, 2 s, 4 s ... (at most 30 s) between them.",
    "Keep trying (same back-off) until connected or stopped."};
constexpr reader::EnumSpec describe_enum(reader::tag<WsReconnect>) {
  return {"WsReconnect", kWsReconnectNames,
          "What happens when a WebSocket connection drops (reset or closed by the server).", kWsReconnectDocs};
}

struct WsMessageTemplate {
  std::string id;
  std::string name;  //!< required when read
  WsPayloadFormat format = WsPayloadFormat::Text;
  std::string payload;
  bool operator==(const WsMessageTemplate&) const = default;
};

struct WebSocketSettings {
  std::vector<std::string> subprotocols;
  std::vector<WsMessageTemplate> templates;
  std::string draft;
  WsPayloadFormat draft_format = WsPayloadFormat::Text;
  std::uint32_t auto_ping_secs = 0;
  WsReconnect reconnect = WsReconnect::Off;
  std::uint32_t max_message_mb = 0;
  bool hide_control_frames = false;
  std::vector<std::string> disabled_draft_paths;
  bool operator==(const WebSocketSettings&) const = default;
};

CORV_DECLARE_RECORD(WsMessageTemplate);
CORV_DECLARE_RECORD(WebSocketSettings);

CORV_DEFINE_READERS(WebSocketSettings, websocket_settings)
CORV_DEFINE_READERS(std::vector<WsMessageTemplate>, ws_message_templates)
CORV_DEFINE_READERS(WsReconnect, ws_reconnect)
//! `deserialize_ws_payload_format` also reads the `format` argument of `ws_send`,
//! `mqtt_publish` and `socketio_emit`.
CORV_DEFINE_READERS(WsPayloadFormat, ws_payload_format)

std::size_t match_websocket_settings_field(std::string_view key);   //!< 9 for an unknown key
std::size_t match_ws_message_template_field(std::string_view key);  //!< 4 for an unknown key
Result<WsReconnect> match_ws_reconnect_variant(std::string_view name);

}  // namespace corvanite
