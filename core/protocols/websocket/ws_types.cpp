/*
 * Gives the WebSocket records and the session message union the tables from which their JSON text
 * and type descriptions are made. Each `describe_record` overload is picked by its tag type and
 * returns a constant spec: the record's name, its field rows and, for most, a description. The
 * codec macro after each one supplies that record's codecs. The message union puts a `type` name
 * in front of the two message records, which in turn nest the frame and totals records.
 * `ws_message_json` sits on top and writes one session message through the union's codecs.
 */
#include "core/protocols/websocket/ws_types.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<WsTiming>& describe_record(reader::tag<WsTiming>) {
  // Rows name the struct's members directly, so renaming a member means editing its row too. A new
  // member needs a row here, or the JSON text and the bindings don't carry it.
  static constexpr std::array kFields{
      CORV_FIELD(WsTiming, dns_lookup_us),
      CORV_FIELD(WsTiming, tcp_connect_us),
      CORV_FIELD(WsTiming, proxy_tunnel_us),
      CORV_FIELD(WsTiming, tls_handshake_us),
      CORV_FIELD(WsTiming, upgrade_us, Presence::Defaulted,
                 "HTTP `Upgrade` request -> `101 Switching Protocols`."),
      CORV_FIELD(WsTiming, total_us),
  };
  // Static because the function returns a reference to it: a local without static storage would be
  // gone by the time the caller reads it.
  static constexpr reader::RecordSpec<WsTiming> kSpec{
      "WsTiming", kFields, "Time spent in each phase of opening the connection, in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsTiming)

const reader::RecordSpec<WsConnectInfo>& describe_record(reader::tag<WsConnectInfo>) {
  static constexpr std::array kFields{
      CORV_FIELD(WsConnectInfo, session_id),
      CORV_FIELD(WsConnectInfo, connection_id),
      CORV_FIELD(WsConnectInfo, url, Presence::Defaulted,
          "The URL actually connected to (variables resolved, `http(s)://` turned into `ws(s)://`)."),
      CORV_FIELD(WsConnectInfo, status_code),
      CORV_FIELD(WsConnectInfo, status_text),
      CORV_FIELD(WsConnectInfo, http_version),
      CORV_FIELD(WsConnectInfo, subprotocol, Presence::Defaulted,
                 "The subprotocol the server picked (`Sec-WebSocket-Protocol`), if any."),
      CORV_FIELD(WsConnectInfo, request_headers),
      CORV_FIELD(WsConnectInfo, response_headers),
      CORV_FIELD(WsConnectInfo, remote_addr),
      CORV_FIELD(WsConnectInfo, tls),
      CORV_FIELD(WsConnectInfo, timing),
      CORV_FIELD(WsConnectInfo, warnings),
      CORV_FIELD(WsConnectInfo, connected_at_ms, Presence::Defaulted, "Unix epoch milliseconds."),
  };
  static constexpr reader::RecordSpec<WsConnectInfo> kSpec{
      "WsConnectInfo", kFields, "Result of a successful connect: the handshake as it happened."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsConnectInfo)

const reader::RecordSpec<WsFrame>& describe_record(reader::tag<WsFrame>) {
  // `size` keeps counting where the shown payload stops. A 100,000 byte text frame has `size`
  // 100000, at most 65,536 bytes in `data`, and `data_truncated` set; a 5,000 byte binary one
  // shows its first 4,096 bytes in `hex`.
  static constexpr std::array kFields{
      CORV_FIELD(WsFrame, seq, Presence::Defaulted, "1-based, counting sent and received frames of the connection."),
      CORV_FIELD(WsFrame, direction),
      CORV_FIELD(WsFrame, kind),
      CORV_FIELD(WsFrame, at_ms, Presence::Defaulted, "Unix epoch milliseconds."),
      CORV_FIELD(WsFrame, elapsed_ms, Presence::Defaulted, "Milliseconds since the connection opened."),
      CORV_FIELD(WsFrame, delta_ms, Presence::Defaulted,
                 "Milliseconds since the previous frame (either direction)."),
      CORV_FIELD(WsFrame, size, Presence::Defaulted, "Exact payload size in bytes."),
      CORV_FIELD(WsFrame, data, Presence::Defaulted,
                 "Text of a text frame or the reason of a close frame (first 64 KB)."),
      CORV_FIELD(WsFrame, data_truncated),
      CORV_FIELD(WsFrame, is_json),
      CORV_FIELD(WsFrame, hex, Presence::Defaulted,
                 "Binary / ping / pong payload as hex (first 4 KB, space separated)."),
      CORV_FIELD(WsFrame, hex_truncated),
      CORV_FIELD(WsFrame, close_code),
      CORV_FIELD(WsFrame, note, Presence::Defaulted,
                 "e.g. \"Pong sent automatically\", or the template a message came from."),
      CORV_FIELD(WsFrame, rtt_us, Presence::Defaulted,
                 "For a received pong: microseconds since the last ping we sent."),
  };
  static constexpr reader::RecordSpec<WsFrame> kSpec{"WsFrame", kFields,
                                                     "One message (or control frame) sent or received."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsFrame)

const reader::RecordSpec<WsStats>& describe_record(reader::tag<WsStats>) {
  // Totals run over the whole connection, not one batch: after a batch of 3 sent frames and
  // another of 2, the second reports `sent_frames` 5. A reader replaces its old totals and doesn't
  // add them up.
  static constexpr std::array kFields{
      CORV_FIELD(WsStats, sent_frames),
      CORV_FIELD(WsStats, received_frames),
      CORV_FIELD(WsStats, sent_bytes),
      CORV_FIELD(WsStats, received_bytes),
      CORV_FIELD(WsStats, connected_ms),
  };
  static constexpr reader::RecordSpec<WsStats> kSpec{"WsStats", kFields, "Running totals of a connection."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsStats)

const reader::RecordSpec<WsFramesMessage>& describe_record(reader::tag<WsFramesMessage>) {
  // `type` has no row here because the union spec supplies it; a member of that name would collide
  // with it.
  static constexpr std::array kFields{
      CORV_FIELD(WsFramesMessage, frames),
      CORV_FIELD(WsFramesMessage, stats),
  };
  static constexpr reader::RecordSpec<WsFramesMessage> kSpec{"WsFramesMessage", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsFramesMessage)

const reader::RecordSpec<WsClosedMessage>& describe_record(reader::tag<WsClosedMessage>) {
  static constexpr std::array kFields{
      CORV_FIELD(WsClosedMessage, kind),
      CORV_FIELD(WsClosedMessage, code, Presence::Defaulted, "Close code (`1000`, `1006`, ...). `null` for a reset."),
      CORV_FIELD(WsClosedMessage, reason, Presence::Defaulted, "The close frame's reason text."),
      CORV_FIELD(WsClosedMessage, message, Presence::Defaulted, "Human readable summary."),
      CORV_FIELD(WsClosedMessage, stats),
  };
  static constexpr reader::RecordSpec<WsClosedMessage> kSpec{"WsClosedMessage", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsClosedMessage)

const reader::RecordSpec<WsSendResult>& describe_record(reader::tag<WsSendResult>) {
  // `bytes` tells what was queued, not what reached the server. A queued send has no reply of its
  // own, so its outcome shows up only in the session's messages.
  static constexpr std::array kFields{
      CORV_FIELD(WsSendResult, bytes, Presence::Defaulted, "Payload bytes queued."),
      CORV_FIELD(WsSendResult, unresolved_variables, Presence::Defaulted,
          "`{{variables}}` in the payload with no value; they were sent as literal text."),
  };
  static constexpr reader::RecordSpec<WsSendResult> kSpec{"WsSendResult", kFields, "Reply to \"Send Message\"."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsSendResult)

namespace {

//! The `type` of each message, in the order of WsMessage's alternatives.
inline constexpr std::array<std::string_view, 2> kWsMessageTypes{"frames", "closed"};

}  // namespace

const reader::UnionSpec<WsMessage>& describe_union(reader::tag<WsMessage>) {
  // Names pair with the variant's alternatives by position: index 0 is `frames`, index 1 `closed`.
  // Reordering WsMessage without the name array would label messages with the wrong `type`.
  static constexpr reader::UnionSpec<WsMessage> kSpec{"WsMessage", "type", kWsMessageTypes,
      "Messages of a session, in order: any number of `frames`, then one `closed`."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(WsMessage)

std::string ws_message_json(const WsMessage& message) {
  constexpr std::size_t kBase = 128;
  // Null when the message is a `closed` one; the hint is then just the base, and the conditional
  // below never dereferences the pointer.
  const auto* frames = std::get_if<WsFramesMessage>(&message);
  // One allocation for most batches.
  const std::size_t hint = !frames ? kBase : reader::batch_size_hint(kBase, frames->frames, [](const auto& frame) {
    // Text and close frames fill `data`, the other kinds `hex`, so the sum is the length of
    // whichever is in use. Hex counts as written: 4,096 bytes shown with spaces between them take
    // 4,096 * 3 - 1 = 12,287 characters. JSON escaping can make `data` longer than this, so the
    // result is an estimate, not a limit.
    return frame.data.size() + frame.hex.size();
  });
  return reader::union_json_text(message, hint);
}

}  // namespace corvanite
