#pragma once
// The records of a WebSocket connection: what a connect hands to the opening handshake
// (`WsConnectSettings`) and gets back (`WsConnectInfo` with its `WsTiming`), the frames and
// totals a session streams to its tab (`WsMessage`), and the reply of a send. Their field
// tables drive the JSON text and the type descriptions of the generated bindings.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/http/tls/tls_inspection.h"
#include "core/models/network_settings.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! Time spent in each phase of opening the connection, in microseconds.
struct WsTiming {
  std::uint64_t dns_lookup_us = 0;
  std::uint64_t tcp_connect_us = 0;
  std::uint64_t proxy_tunnel_us = 0;
  std::uint64_t tls_handshake_us = 0;
  std::uint64_t upgrade_us = 0;  //!< the Upgrade request until its 101 answer
  std::uint64_t total_us = 0;
  bool operator==(const WsTiming&) const = default;
};

//! The reply of a connect: the opening handshake as it happened.
struct WsConnectInfo {
  std::string session_id;
  std::string connection_id;  //!< the connection number in decimal
  std::string url;            //!< ws(s), variables resolved
  std::uint16_t status_code = 0;
  std::string status_text;
  std::string http_version;
  std::optional<std::string> subprotocol;
  std::vector<KeyValueRow> request_headers;
  std::vector<KeyValueRow> response_headers;
  std::string remote_addr;
  std::optional<TlsInspection> tls;
  WsTiming timing;
  std::vector<std::string> warnings;  //!< the connect's own first, then the handshake's
  double connected_at_ms = 0;         //!< Unix epoch milliseconds
  bool operator==(const WsConnectInfo&) const = default;
};

enum class WsDirection : std::uint8_t { Sent, Received };
inline constexpr std::array<std::string_view, 2> kWsDirectionNames{"sent", "received"};

enum class WsFrameKind : std::uint8_t { Text, Binary, Ping, Pong, Close };
inline constexpr std::array<std::string_view, 5> kWsFrameKindNames{"text", "binary", "ping", "pong", "close"};

enum class WsCloseKind : std::uint8_t { ClientClosed, ServerClosed, Reset };
inline constexpr std::array<std::string_view, 3> kWsCloseKindNames{"client_closed", "server_closed", "reset"};
inline constexpr std::array<std::string_view, 3> kWsCloseKindDocs{
    "We sent the close frame (Disconnect).", "The server sent a close frame.",
    "The connection dropped without a close frame (TCP reset / EOF, network error)."};

constexpr reader::EnumSpec describe_enum(reader::tag<WsDirection>) { return {"WsDirection", kWsDirectionNames}; }
constexpr reader::EnumSpec describe_enum(reader::tag<WsFrameKind>) { return {"WsFrameKind", kWsFrameKindNames}; }
constexpr reader::EnumSpec describe_enum(reader::tag<WsCloseKind>) {
  return {"WsCloseKind", kWsCloseKindNames, "How a connection ended.", kWsCloseKindDocs};
}

//! One message (or control frame) sent or received.
struct WsFrame {
  std::uint32_t seq = 0;  //!< 1-based over the connection, both directions
  WsDirection direction = WsDirection::Sent;
  WsFrameKind kind = WsFrameKind::Text;
  double at_ms = 0;       //!< Unix epoch milliseconds, microseconds as the fraction
  double elapsed_ms = 0;  //!< since the connection opened
  double delta_ms = 0;    //!< since the previous frame in either direction
  std::uint32_t size = 0; //!< payload bytes (a close frame: its reason), clipped to u32
  std::string data;       //!< text, or a close frame's reason; at most 65,536 bytes
  bool data_truncated = false;
  bool is_json = false;
  std::string hex;        //!< binary, ping and pong payloads; at most 4,096 bytes shown
  bool hex_truncated = false;
  std::optional<std::uint16_t> close_code;  //!< close frames only; 1005 without a status
  std::optional<std::string> note;
  std::optional<std::uint64_t> rtt_us;      //!< received pongs after a ping of ours
  bool operator==(const WsFrame&) const = default;
};

//! Running totals of a connection.
struct WsStats {
  std::uint32_t sent_frames = 0;
  std::uint32_t received_frames = 0;
  std::uint64_t sent_bytes = 0;
  std::uint64_t received_bytes = 0;
  double connected_ms = 0;
  bool operator==(const WsStats&) const = default;
};

//! The two messages of a session's channel, told apart by `type`.
struct WsFramesMessage {
  std::vector<WsFrame> frames;
  WsStats stats;
  bool operator==(const WsFramesMessage&) const = default;
};
struct WsClosedMessage {
  WsCloseKind kind = WsCloseKind::Reset;
  std::optional<std::uint16_t> code;
  std::string reason;
  std::string message;
  WsStats stats;
  bool operator==(const WsClosedMessage&) const = default;
};
using WsMessage = std::variant<WsFramesMessage, WsClosedMessage>;

//! Where a session's messages go: the connect command builds it around its `onEvent`
//! channel. A delivery that fails is dropped without a report.
using WsEventSink = std::function<void(WsMessage)>;

//! The reply of a send.
struct WsSendResult {
  std::uint32_t bytes = 0;
  std::vector<std::string> unresolved_variables;
  bool operator==(const WsSendResult&) const = default;
};

//! What a connect hands to the opening handshake.
struct WsConnectSettings {
  std::string url;  //!< normalised ws or wss URL
  std::vector<KeyValueRow> headers;
  std::vector<std::string> subprotocols;  //!< as the tab holds them, preferred first
  NetworkSettings network;
  std::string client_cert_passphrase;     //!< already read from the keychain
  std::optional<std::string> cookie_header;
  std::uint64_t max_message_bytes = 0;    //!< 0: the 64 MiB default
  std::uint32_t auto_ping_secs = 0;       //!< 0: no automatic pings
};

CORV_DECLARE_RECORD(WsTiming);
CORV_DECLARE_RECORD(WsConnectInfo);
CORV_DECLARE_RECORD(WsFrame);
CORV_DECLARE_RECORD(WsStats);
CORV_DECLARE_RECORD(WsFramesMessage);
CORV_DECLARE_RECORD(WsClosedMessage);
CORV_DECLARE_RECORD(WsSendResult);

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(WsMessage);

//! The compact JSON text of one message, as the event channel carries it.
std::string ws_message_json(const WsMessage& message);

}  // namespace corvanite
