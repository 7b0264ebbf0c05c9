#include "core/protocols/live/live_types.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<LiveEntry>& describe_record(reader::tag<LiveEntry>) {
  static constexpr std::array kFields{
      field<&LiveEntry::seq>("seq", Presence::Defaulted, "1-based, counting every entry of the connection."),
      field<&LiveEntry::direction>("direction"),
      field<&LiveEntry::kind>("kind", Presence::Defaulted,
                              "Packet type: MQTT `publish`, `suback`, `pingreq`, ...; Socket.IO `event`, `ack`,\n"
                              "`connect`, ...; GraphQL `next`, `error`, `complete`, ..."),
      field<&LiveEntry::control>("control", Presence::Defaulted,
                                 "Protocol housekeeping (pings, acknowledgements, handshakes): hidden unless the log\n"
                                 "shows control packets."),
      field<&LiveEntry::at_ms>("at_ms", Presence::Defaulted, "Unix epoch milliseconds."),
      field<&LiveEntry::elapsed_ms>("elapsed_ms", Presence::Defaulted, "Milliseconds since the connection opened."),
      field<&LiveEntry::delta_ms>("delta_ms", Presence::Defaulted, "Milliseconds since the previous entry."),
      field<&LiveEntry::size>("size", Presence::Defaulted, "Exact payload size in bytes."),
      field<&LiveEntry::name>("name", Presence::Defaulted, "MQTT topic, Socket.IO event name or GraphQL subscription."),
      field<&LiveEntry::data>("data", Presence::Defaulted, "Payload text (first 64 KB)."),
      field<&LiveEntry::data_truncated>("data_truncated"),
      field<&LiveEntry::is_json>("is_json"),
      field<&LiveEntry::hex>("hex", Presence::Defaulted, "Binary payload as hex (first 4 KB, space separated)."),
      field<&LiveEntry::hex_truncated>("hex_truncated"),
      field<&LiveEntry::tags>("tags", Presence::Defaulted,
                              "Short facts shown as badges: `QoS 1`, `retained`, `ack 3`, `/chat`."),
      field<&LiveEntry::note>("note"),
  };
  static constexpr reader::RecordSpec<LiveEntry> kSpec{"LiveEntry", kFields, "One packet / message sent or received."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveEntry)

const reader::RecordSpec<LiveStats>& describe_record(reader::tag<LiveStats>) {
  static constexpr std::array kFields{
      field<&LiveStats::sent>("sent"),
      field<&LiveStats::received>("received"),
      field<&LiveStats::sent_bytes>("sent_bytes"),
      field<&LiveStats::received_bytes>("received_bytes"),
      field<&LiveStats::connected_ms>("connected_ms"),
  };
  static constexpr reader::RecordSpec<LiveStats> kSpec{"LiveStats", kFields, "Running totals of a connection."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveStats)

const reader::RecordSpec<LiveSubscription>& describe_record(reader::tag<LiveSubscription>) {
  static constexpr std::array kFields{
      field<&LiveSubscription::topic>("topic"),
      field<&LiveSubscription::qos>("qos", Presence::Defaulted, "Requested QoS."),
      field<&LiveSubscription::granted_qos>("granted_qos", Presence::Defaulted, "QoS the broker granted."),
      field<&LiveSubscription::status>("status"),
  };
  static constexpr reader::RecordSpec<LiveSubscription> kSpec{"LiveSubscription", kFields,
                                                              "The broker's view of one MQTT topic filter."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveSubscription)

const reader::RecordSpec<LiveEntriesEvent>& describe_record(reader::tag<LiveEntriesEvent>) {
  static constexpr std::array kFields{
      field<&LiveEntriesEvent::entries>("entries"),
      field<&LiveEntriesEvent::stats>("stats"),
  };
  static constexpr reader::RecordSpec<LiveEntriesEvent> kSpec{"LiveEntriesEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveEntriesEvent)

const reader::RecordSpec<LiveSubscriptionsEvent>& describe_record(reader::tag<LiveSubscriptionsEvent>) {
  static constexpr std::array kFields{
      field<&LiveSubscriptionsEvent::subscriptions>("subscriptions"),
  };
  static constexpr reader::RecordSpec<LiveSubscriptionsEvent> kSpec{
      "LiveSubscriptionsEvent", kFields, "MQTT: the topic filters and their state (after SUBSCRIBE / SUBACK / UNSUBACK)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveSubscriptionsEvent)

const reader::RecordSpec<LiveClosedEvent>& describe_record(reader::tag<LiveClosedEvent>) {
  static constexpr std::array kFields{
      field<&LiveClosedEvent::kind>("kind"),
      field<&LiveClosedEvent::message>("message", Presence::Defaulted, "Human readable summary."),
      field<&LiveClosedEvent::stats>("stats"),
  };
  static constexpr reader::RecordSpec<LiveClosedEvent> kSpec{"LiveClosedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveClosedEvent)

const reader::RecordSpec<LiveTiming>& describe_record(reader::tag<LiveTiming>) {
  static constexpr std::array kFields{
      field<&LiveTiming::dns_lookup_us>("dns_lookup_us"),
      field<&LiveTiming::tcp_connect_us>("tcp_connect_us"),
      field<&LiveTiming::proxy_tunnel_us>("proxy_tunnel_us"),
      field<&LiveTiming::tls_handshake_us>("tls_handshake_us"),
      field<&LiveTiming::handshake_us>(
          "handshake_us", Presence::Defaulted,
          "MQTT CONNECT -> CONNACK, or WebSocket upgrade + Socket.IO / GraphQL handshake."),
      field<&LiveTiming::total_us>("total_us"),
  };
  static constexpr reader::RecordSpec<LiveTiming> kSpec{"LiveTiming", kFields,
                                                        "Time spent opening the connection, in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveTiming)

const reader::RecordSpec<LiveConnectInfo>& describe_record(reader::tag<LiveConnectInfo>) {
  static constexpr std::array kFields{
      field<&LiveConnectInfo::session_id>("session_id"),
      field<&LiveConnectInfo::connection_id>("connection_id"),
      field<&LiveConnectInfo::url>("url", Presence::Defaulted, "What was connected to (variables resolved)."),
      field<&LiveConnectInfo::remote_addr>("remote_addr"),
      field<&LiveConnectInfo::tls>("tls"),
      field<&LiveConnectInfo::timing>("timing"),
      field<&LiveConnectInfo::details>(
          "details", Presence::Defaulted,
          "Protocol facts: client id, session present, Socket.IO sid, ping interval, subprotocol."),
      field<&LiveConnectInfo::request_headers>("request_headers", Presence::Defaulted,
                                               "WebSocket handshake headers (Socket.IO, GraphQL subscriptions)."),
      field<&LiveConnectInfo::response_headers>("response_headers"),
      field<&LiveConnectInfo::warnings>("warnings"),
      field<&LiveConnectInfo::connected_at_ms>("connected_at_ms", Presence::Defaulted, "Unix epoch milliseconds."),
  };
  static constexpr reader::RecordSpec<LiveConnectInfo> kSpec{"LiveConnectInfo", kFields,
                                                             "Result of a successful connect."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveConnectInfo)

const reader::RecordSpec<LiveSendResult>& describe_record(reader::tag<LiveSendResult>) {
  static constexpr std::array kFields{
      field<&LiveSendResult::bytes>("bytes", Presence::Defaulted, "Payload bytes queued."),
      field<&LiveSendResult::unresolved_variables>("unresolved_variables", Presence::Defaulted,
                                                   "`{{variables}}` with no value; they were sent as literal text."),
  };
  static constexpr reader::RecordSpec<LiveSendResult> kSpec{"LiveSendResult", kFields, "Reply to publish / emit."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LiveSendResult)

namespace {

//! The `type` of each event, in the order of LiveEvent's alternatives.
inline constexpr std::array<std::string_view, 3> kLiveEventTypes{"entries", "subscriptions", "closed"};

std::vector<reader::TypeInfo> live_event_alternatives() {
  return {reader::Codec<LiveEntriesEvent>::type(), reader::Codec<LiveSubscriptionsEvent>::type(),
          reader::Codec<LiveClosedEvent>::type()};
}

}  // namespace

void write_live_event(reader::JsonWriter& w, const LiveEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kLiveEventTypes[event.index()]);
  std::visit([&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
             event);
  w.end_object();
}

std::string live_event_json(const LiveEvent& event) {
  // One allocation for most batches: a full entry is a few hundred bytes of keys.
  std::size_t reserve = 256;
  if (const auto* entries = std::get_if<LiveEntriesEvent>(&event)) {
    for (const auto& entry : entries->entries) reserve += 320 + entry.data.size() + entry.hex.size();
  }
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  write_live_event(w, event);
  return w.take();
}

std::string serialize_live_connect_info(const LiveConnectInfo& info) { return reader::to_json_text(info); }

reader::TypeInfo live_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "LiveEvent", nullptr, kLiveEventTypes, nullptr};
  type.doc = "Messages of a session, in order: any number of `entries` / `subscriptions`, then one `closed`.";
  type.tag = "type";
  type.alternatives = &live_event_alternatives;
  return type;
}

}  // namespace corvanite
