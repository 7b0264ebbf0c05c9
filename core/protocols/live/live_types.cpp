#include "core/protocols/live/live_types.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<LiveEntry>& describe_record(reader::tag<LiveEntry>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveEntry, seq, Presence::Defaulted, "1-based, counting every entry of the connection."),
      CORV_FIELD(LiveEntry, direction),
      CORV_FIELD(LiveEntry, kind, Presence::Defaulted,
                 "Packet type: MQTT `publish`, `suback`, `pingreq`, ...; Socket.IO `event`, `ack`,\n"
                 "`connect`, ...; GraphQL `next`, `error`, `complete`, ..."),
      CORV_FIELD(LiveEntry, control, Presence::Defaulted,
                 "Protocol housekeeping (pings, acknowledgements, handshakes): hidden unless the log\n"
                 "shows control packets."),
      CORV_FIELD(LiveEntry, at_ms, Presence::Defaulted, "Unix epoch milliseconds."),
      CORV_FIELD(LiveEntry, elapsed_ms, Presence::Defaulted, "Milliseconds since the connection opened."),
      CORV_FIELD(LiveEntry, delta_ms, Presence::Defaulted, "Milliseconds since the previous entry."),
      CORV_FIELD(LiveEntry, size, Presence::Defaulted, "Exact payload size in bytes."),
      CORV_FIELD(LiveEntry, name, Presence::Defaulted, "MQTT topic, Socket.IO event name or GraphQL subscription."),
      CORV_FIELD(LiveEntry, data, Presence::Defaulted, "Payload text (first 64 KB)."),
      CORV_FIELD(LiveEntry, data_truncated),
      CORV_FIELD(LiveEntry, is_json),
      CORV_FIELD(LiveEntry, hex, Presence::Defaulted, "Binary payload as hex (first 4 KB, space separated)."),
      CORV_FIELD(LiveEntry, hex_truncated),
      CORV_FIELD(LiveEntry, tags, Presence::Defaulted,
                 "Short facts shown as badges: `QoS 1`, `retained`, `ack 3`, `/chat`."),
      CORV_FIELD(LiveEntry, note),
  };
  static constexpr reader::RecordSpec<LiveEntry> kSpec{"LiveEntry", kFields, "One packet / message sent or received."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveEntry)

const reader::RecordSpec<LiveStats>& describe_record(reader::tag<LiveStats>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveStats, sent),
      CORV_FIELD(LiveStats, received),
      CORV_FIELD(LiveStats, sent_bytes),
      CORV_FIELD(LiveStats, received_bytes),
      CORV_FIELD(LiveStats, connected_ms),
  };
  static constexpr reader::RecordSpec<LiveStats> kSpec{"LiveStats", kFields, "Running totals of a connection."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveStats)

const reader::RecordSpec<LiveSubscription>& describe_record(reader::tag<LiveSubscription>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveSubscription, topic),
      CORV_FIELD(LiveSubscription, qos, Presence::Defaulted, "Requested QoS."),
      CORV_FIELD(LiveSubscription, granted_qos, Presence::Defaulted, "QoS the broker granted."),
      CORV_FIELD(LiveSubscription, status),
  };
  static constexpr reader::RecordSpec<LiveSubscription> kSpec{"LiveSubscription", kFields,
                                                              "The broker's view of one MQTT topic filter."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveSubscription)

const reader::RecordSpec<LiveEntriesEvent>& describe_record(reader::tag<LiveEntriesEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveEntriesEvent, entries),
      CORV_FIELD(LiveEntriesEvent, stats),
  };
  static constexpr reader::RecordSpec<LiveEntriesEvent> kSpec{"LiveEntriesEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveEntriesEvent)

const reader::RecordSpec<LiveSubscriptionsEvent>& describe_record(reader::tag<LiveSubscriptionsEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveSubscriptionsEvent, subscriptions),
  };
  static constexpr reader::RecordSpec<LiveSubscriptionsEvent> kSpec{
      "LiveSubscriptionsEvent", kFields, "MQTT: the topic filters and their state (after SUBSCRIBE / SUBACK / UNSUBACK)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveSubscriptionsEvent)

const reader::RecordSpec<LiveClosedEvent>& describe_record(reader::tag<LiveClosedEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveClosedEvent, kind),
      CORV_FIELD(LiveClosedEvent, message, Presence::Defaulted, "Human readable summary."),
      CORV_FIELD(LiveClosedEvent, stats),
  };
  static constexpr reader::RecordSpec<LiveClosedEvent> kSpec{"LiveClosedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveClosedEvent)

const reader::RecordSpec<LiveTiming>& describe_record(reader::tag<LiveTiming>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveTiming, dns_lookup_us),
      CORV_FIELD(LiveTiming, tcp_connect_us),
      CORV_FIELD(LiveTiming, proxy_tunnel_us),
      CORV_FIELD(LiveTiming, tls_handshake_us),
      CORV_FIELD(LiveTiming, handshake_us, Presence::Defaulted,
          "MQTT CONNECT -> CONNACK, or WebSocket upgrade + Socket.IO / GraphQL handshake."),
      CORV_FIELD(LiveTiming, total_us),
  };
  static constexpr reader::RecordSpec<LiveTiming> kSpec{"LiveTiming", kFields,
                                                        "Time spent opening the connection, in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveTiming)

const reader::RecordSpec<LiveConnectInfo>& describe_record(reader::tag<LiveConnectInfo>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveConnectInfo, session_id),
      CORV_FIELD(LiveConnectInfo, connection_id),
      CORV_FIELD(LiveConnectInfo, url, Presence::Defaulted, "What was connected to (variables resolved)."),
      CORV_FIELD(LiveConnectInfo, remote_addr),
      CORV_FIELD(LiveConnectInfo, tls),
      CORV_FIELD(LiveConnectInfo, timing),
      CORV_FIELD(LiveConnectInfo, details, Presence::Defaulted,
          "Protocol facts: client id, session present, Socket.IO sid, ping interval, subprotocol."),
      CORV_FIELD(LiveConnectInfo, request_headers, Presence::Defaulted,
                 "WebSocket handshake headers (Socket.IO, GraphQL subscriptions)."),
      CORV_FIELD(LiveConnectInfo, response_headers),
      CORV_FIELD(LiveConnectInfo, warnings),
      CORV_FIELD(LiveConnectInfo, connected_at_ms, Presence::Defaulted, "Unix epoch milliseconds."),
  };
  static constexpr reader::RecordSpec<LiveConnectInfo> kSpec{"LiveConnectInfo", kFields,
                                                             "Result of a successful connect."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveConnectInfo)

const reader::RecordSpec<LiveSendResult>& describe_record(reader::tag<LiveSendResult>) {
  static constexpr std::array kFields{
      CORV_FIELD(LiveSendResult, bytes, Presence::Defaulted, "Payload bytes queued."),
      CORV_FIELD(LiveSendResult, unresolved_variables, Presence::Defaulted,
                 "`{{variables}}` with no value; they were sent as literal text."),
  };
  static constexpr reader::RecordSpec<LiveSendResult> kSpec{"LiveSendResult", kFields, "Reply to publish / emit."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveSendResult)

namespace {

//! The `type` of each event, in the order of LiveEvent's alternatives.
inline constexpr std::array<std::string_view, 3> kLiveEventTypes{"entries", "subscriptions", "closed"};

}  // namespace

const reader::UnionSpec<LiveEvent>& describe_union(reader::tag<LiveEvent>) {
  static constexpr reader::UnionSpec<LiveEvent> kSpec{"LiveEvent", "type", kLiveEventTypes,
      "Messages of a session, in order: any number of `entries` / `subscriptions`, then one `closed`."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(LiveEvent)

std::string live_event_json(const LiveEvent& event) {
  constexpr std::size_t kBase = 256;
  const auto* entries = std::get_if<LiveEntriesEvent>(&event);
  // One allocation for most batches.
  const std::size_t hint = !entries ? kBase : reader::batch_size_hint(kBase, entries->entries, [](const auto& entry) {
    return entry.data.size() + entry.hex.size();
  });
  return reader::union_json_text(event, hint);
}

std::string serialize_live_connect_info(const LiveConnectInfo& info) { return reader::to_json_text(info); }

}  // namespace corvanite
