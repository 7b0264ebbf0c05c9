#pragma once
// The records of a live session (MQTT, Socket.IO, GraphQL subscription): the numbered
// entries and running totals that a session streams to its tab, the subscription states,
// the close kinds, the event that carries them, and the replies of a connect and a send.
// Their field tables drive the JSON text of the events (written straight to text, no
// document tree per entry) and the type descriptions of the generated bindings.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/http/tls/tls_inspection.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace corvanite {

enum class LiveDirection : std::uint8_t { Sent, Received, Info };
inline constexpr std::array<std::string_view, 3> kLiveDirectionNames{"sent", "received", "info"};

//! One packet / message sent or received.
struct LiveEntry {
  std::uint32_t seq = 0;  //!< 1-based over the connection, info entries included
  LiveDirection direction = LiveDirection::Sent;
  std::string kind;
  bool control = false;
  double at_ms = 0;       //!< Unix epoch milliseconds, microseconds as the fraction
  double elapsed_ms = 0;  //!< since the connection opened
  double delta_ms = 0;    //!< since the previous entry in either direction
  std::uint32_t size = 0; //!< payload bytes, clipped to u32
  std::string name;
  std::string data;       //!< payload text, at most its first 65,536 bytes
  bool data_truncated = false;
  bool is_json = false;
  std::string hex;        //!< payload as spaced hex, at most its first 4,096 bytes
  bool hex_truncated = false;
  std::vector<std::string> tags;
  std::optional<std::string> note;

  bool operator==(const LiveEntry&) const = default;
};

//! Running totals of a connection.
struct LiveStats {
  std::uint32_t sent = 0;
  std::uint32_t received = 0;
  std::uint64_t sent_bytes = 0;
  std::uint64_t received_bytes = 0;
  double connected_ms = 0;

  bool operator==(const LiveStats&) const = default;
};

enum class LiveCloseKind : std::uint8_t { ClientClosed, ServerClosed, Reset };
inline constexpr std::array<std::string_view, 3> kLiveCloseKindNames{"client_closed", "server_closed", "reset"};

enum class LiveSubscriptionStatus : std::uint8_t { Pending, Active, Failed };
inline constexpr std::array<std::string_view, 3> kLiveSubscriptionStatusNames{"pending", "active", "failed"};

//! The broker's view of one MQTT topic filter.
struct LiveSubscription {
  std::string topic;
  std::uint8_t qos = 0;                     //!< requested
  std::optional<std::uint8_t> granted_qos;  //!< none until the broker answers
  LiveSubscriptionStatus status = LiveSubscriptionStatus::Pending;

  bool operator==(const LiveSubscription&) const = default;
};

//! The three messages of a session's event channel, told apart by `type`.
struct LiveEntriesEvent {
  std::vector<LiveEntry> entries;
  LiveStats stats;
  bool operator==(const LiveEntriesEvent&) const = default;
};
struct LiveSubscriptionsEvent {
  std::vector<LiveSubscription> subscriptions;
  bool operator==(const LiveSubscriptionsEvent&) const = default;
};
struct LiveClosedEvent {
  LiveCloseKind kind = LiveCloseKind::ClientClosed;
  std::string message;
  LiveStats stats;
  bool operator==(const LiveClosedEvent&) const = default;
};
using LiveEvent = std::variant<LiveEntriesEvent, LiveSubscriptionsEvent, LiveClosedEvent>;

//! Where a session's events go: the connect command builds it around its `onEvent`
//! channel. A delivery that fails is dropped without a report.
using LiveEventSink = std::function<void(LiveEvent)>;

//! Time spent opening a connection, in microseconds.
struct LiveTiming {
  std::uint64_t dns_lookup_us = 0;
  std::uint64_t tcp_connect_us = 0;
  std::uint64_t proxy_tunnel_us = 0;
  std::uint64_t tls_handshake_us = 0;
  std::uint64_t handshake_us = 0;
  std::uint64_t total_us = 0;
  bool operator==(const LiveTiming&) const = default;
};

//! The reply of every live connect.
struct LiveConnectInfo {
  std::string session_id;
  std::string connection_id;  //!< the connection number in decimal
  std::string url;
  std::string remote_addr;
  std::optional<TlsInspection> tls;
  LiveTiming timing;
  std::vector<KeyValueRow> details;
  std::vector<KeyValueRow> request_headers;
  std::vector<KeyValueRow> response_headers;
  std::vector<std::string> warnings;
  double connected_at_ms = 0;
};

//! The reply of a publish or an emit.
struct LiveSendResult {
  std::uint32_t bytes = 0;
  std::vector<std::string> unresolved_variables;
};

inline constexpr std::array<std::string_view, 3> kLiveDirectionDocs{
    "", "", "Something Corvanite noticed (an acknowledgement timed out, a subscription failed)."};
inline constexpr std::array<std::string_view, 3> kLiveCloseKindDocs{
    "You disconnected.",
    "The server ended the session (MQTT broker hung up, Socket.IO disconnect, GraphQL complete).",
    "The connection dropped (TCP reset / EOF, keep-alive timeout, protocol error)."};
inline constexpr std::array<std::string_view, 3> kLiveSubscriptionStatusDocs{
    "SUBSCRIBE sent, waiting for the broker's SUBACK.", "", "The broker refused it (SUBACK failure code)."};

constexpr reader::EnumSpec describe_enum(reader::tag<LiveDirection>) {
  return {"LiveDirection", kLiveDirectionNames, {}, kLiveDirectionDocs};
}
constexpr reader::EnumSpec describe_enum(reader::tag<LiveCloseKind>) {
  return {"LiveCloseKind", kLiveCloseKindNames, "How a connection ended.", kLiveCloseKindDocs};
}
constexpr reader::EnumSpec describe_enum(reader::tag<LiveSubscriptionStatus>) {
  return {"LiveSubscriptionStatus", kLiveSubscriptionStatusNames, {}, kLiveSubscriptionStatusDocs};
}

CORV_DECLARE_RECORD(LiveEntry);
CORV_DECLARE_RECORD(LiveStats);
CORV_DECLARE_RECORD(LiveSubscription);
CORV_DECLARE_RECORD(LiveEntriesEvent);
CORV_DECLARE_RECORD(LiveSubscriptionsEvent);
CORV_DECLARE_RECORD(LiveClosedEvent);
CORV_DECLARE_RECORD(LiveTiming);
CORV_DECLARE_RECORD(LiveConnectInfo);
CORV_DECLARE_RECORD(LiveSendResult);

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(LiveEvent);

//! The compact JSON text of one event, as the event channel carries it.
std::string live_event_json(const LiveEvent& event);

//! The reply text of a live connect: the record's keys in order, `tls` null without TLS.
std::string serialize_live_connect_info(const LiveConnectInfo& info);

}  // namespace corvanite
