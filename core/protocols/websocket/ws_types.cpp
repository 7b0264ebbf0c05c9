#include "core/protocols/websocket/ws_types.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<WsTiming>& describe_record(reader::tag<WsTiming>) {
  static constexpr std::array kFields{
      field<&WsTiming::dns_lookup_us>("dns_lookup_us"),
      field<&WsTiming::tcp_connect_us>("tcp_connect_us"),
      field<&WsTiming::proxy_tunnel_us>("proxy_tunnel_us"),
      field<&WsTiming::tls_handshake_us>("tls_handshake_us"),
      field<&WsTiming::upgrade_us>("upgrade_us", Presence::Defaulted,
                                   "HTTP `Upgrade` request -> `101 Switching Protocols`."),
      field<&WsTiming::total_us>("total_us"),
  };
  static constexpr reader::RecordSpec<WsTiming> kSpec{
      "WsTiming", kFields, "Time spent in each phase of opening the connection, in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsTiming)

const reader::RecordSpec<WsConnectInfo>& describe_record(reader::tag<WsConnectInfo>) {
  static constexpr std::array kFields{
      field<&WsConnectInfo::session_id>("session_id"),
      field<&WsConnectInfo::connection_id>("connection_id"),
      field<&WsConnectInfo::url>(
          "url", Presence::Defaulted,
          "The URL actually connected to (variables resolved, `http(s)://` turned into `ws(s)://`)."),
      field<&WsConnectInfo::status_code>("status_code"),
      field<&WsConnectInfo::status_text>("status_text"),
      field<&WsConnectInfo::http_version>("http_version"),
      field<&WsConnectInfo::subprotocol>("subprotocol", Presence::Defaulted,
                                         "The subprotocol the server picked (`Sec-WebSocket-Protocol`), if any."),
      field<&WsConnectInfo::request_headers>("request_headers"),
      field<&WsConnectInfo::response_headers>("response_headers"),
      field<&WsConnectInfo::remote_addr>("remote_addr"),
      field<&WsConnectInfo::tls>("tls"),
      field<&WsConnectInfo::timing>("timing"),
      field<&WsConnectInfo::warnings>("warnings"),
      field<&WsConnectInfo::connected_at_ms>("connected_at_ms", Presence::Defaulted, "Unix epoch milliseconds."),
  };
  static constexpr reader::RecordSpec<WsConnectInfo> kSpec{
      "WsConnectInfo", kFields, "Result of a successful connect: the handshake as it happened."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsConnectInfo)

const reader::RecordSpec<WsFrame>& describe_record(reader::tag<WsFrame>) {
  static constexpr std::array kFields{
      field<&WsFrame::seq>("seq", Presence::Defaulted, "1-based, counting sent and received frames of the connection."),
      field<&WsFrame::direction>("direction"),
      field<&WsFrame::kind>("kind"),
      field<&WsFrame::at_ms>("at_ms", Presence::Defaulted, "Unix epoch milliseconds."),
      field<&WsFrame::elapsed_ms>("elapsed_ms", Presence::Defaulted, "Milliseconds since the connection opened."),
      field<&WsFrame::delta_ms>("delta_ms", Presence::Defaulted,
                                "Milliseconds since the previous frame (either direction)."),
      field<&WsFrame::size>("size", Presence::Defaulted, "Exact payload size in bytes."),
      field<&WsFrame::data>("data", Presence::Defaulted,
                            "Text of a text frame or the reason of a close frame (first 64 KB)."),
      field<&WsFrame::data_truncated>("data_truncated"),
      field<&WsFrame::is_json>("is_json"),
      field<&WsFrame::hex>("hex", Presence::Defaulted,
                           "Binary / ping / pong payload as hex (first 4 KB, space separated)."),
      field<&WsFrame::hex_truncated>("hex_truncated"),
      field<&WsFrame::close_code>("close_code"),
      field<&WsFrame::note>("note", Presence::Defaulted,
                            "e.g. \"Pong sent automatically\", or the template a message came from."),
      field<&WsFrame::rtt_us>("rtt_us", Presence::Defaulted,
                              "For a received pong: microseconds since the last ping we sent."),
  };
  static constexpr reader::RecordSpec<WsFrame> kSpec{"WsFrame", kFields,
                                                     "One message (or control frame) sent or received."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsFrame)

const reader::RecordSpec<WsStats>& describe_record(reader::tag<WsStats>) {
  static constexpr std::array kFields{
      field<&WsStats::sent_frames>("sent_frames"),
      field<&WsStats::received_frames>("received_frames"),
      field<&WsStats::sent_bytes>("sent_bytes"),
      field<&WsStats::received_bytes>("received_bytes"),
      field<&WsStats::connected_ms>("connected_ms"),
  };
  static constexpr reader::RecordSpec<WsStats> kSpec{"WsStats", kFields, "Running totals of a connection."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsStats)

const reader::RecordSpec<WsFramesMessage>& describe_record(reader::tag<WsFramesMessage>) {
  static constexpr std::array kFields{
      field<&WsFramesMessage::frames>("frames"),
      field<&WsFramesMessage::stats>("stats"),
  };
  static constexpr reader::RecordSpec<WsFramesMessage> kSpec{"WsFramesMessage", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsFramesMessage)

const reader::RecordSpec<WsClosedMessage>& describe_record(reader::tag<WsClosedMessage>) {
  static constexpr std::array kFields{
      field<&WsClosedMessage::kind>("kind"),
      field<&WsClosedMessage::code>("code", Presence::Defaulted, "Close code (`1000`, `1006`, ...). `null` for a reset."),
      field<&WsClosedMessage::reason>("reason", Presence::Defaulted, "The close frame's reason text."),
      field<&WsClosedMessage::message>("message", Presence::Defaulted, "Human readable summary."),
      field<&WsClosedMessage::stats>("stats"),
  };
  static constexpr reader::RecordSpec<WsClosedMessage> kSpec{"WsClosedMessage", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsClosedMessage)

const reader::RecordSpec<WsSendResult>& describe_record(reader::tag<WsSendResult>) {
  static constexpr std::array kFields{
      field<&WsSendResult::bytes>("bytes", Presence::Defaulted, "Payload bytes queued."),
      field<&WsSendResult::unresolved_variables>(
          "unresolved_variables", Presence::Defaulted,
          "`{{variables}}` in the payload with no value; they were sent as literal text."),
  };
  static constexpr reader::RecordSpec<WsSendResult> kSpec{"WsSendResult", kFields, "Reply to \"Send Message\"."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsSendResult)

namespace {

//! The `type` of each message, in the order of WsMessage's alternatives.
inline constexpr std::array<std::string_view, 2> kWsMessageTypes{"frames", "closed"};

std::vector<reader::TypeInfo> ws_message_alternatives() {
  return {reader::Codec<WsFramesMessage>::type(), reader::Codec<WsClosedMessage>::type()};
}

}  // namespace

void write_ws_message(reader::JsonWriter& w, const WsMessage& message) {
  w.begin_object();
  w.key("type");
  w.text(kWsMessageTypes[message.index()]);
  std::visit(
      [&](const auto& m) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(m)>>{}), m); },
      message);
  w.end_object();
}

std::string ws_message_json(const WsMessage& message) {
  // One allocation for most batches: a frame is a few hundred bytes of keys.
  std::size_t reserve = 128;
  if (const auto* frames = std::get_if<WsFramesMessage>(&message)) {
    for (const auto& frame : frames->frames) reserve += 320 + frame.data.size() + frame.hex.size();
  }
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  write_ws_message(w, message);
  return w.take();
}

reader::TypeInfo ws_message_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "WsMessage", nullptr, kWsMessageTypes, nullptr};
  type.doc = "Messages of a session, in order: any number of `frames`, then one `closed`.";
  type.tag = "type";
  type.alternatives = &ws_message_alternatives;
  return type;
}

}  // namespace corvanite
