/*
 * Describes the Socket.IO settings to the JSON layer as one constant table, from which the codec
 * macro gets its reading and writing code. The key lookup at the end searches the same table, so
 * the order of the rows also decides the position it reports. Nothing here checks or interprets
 * the values.
 */
#include "core/models/socketio_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<SocketIoSettings>& describe_record(reader::tag<SocketIoSettings>) {
  using S = SocketIoSettings;
  // Must be constexpr itself, because it is used inside the constant initializer of `kFields`.
  constexpr auto absent = reader::Presence::MayBeAbsent;
  // `namespace_` names its key by hand, since `namespace` is a C++ keyword and the member's
  // spelling differs from the JSON key.
  static constexpr std::array kFields{
      CORV_FIELD(S, path, absent, "Engine.IO path. Empty = `/socket.io/`."),
      field<&S::namespace_>("namespace", absent, "Namespace. Empty = `/`."),
      CORV_FIELD(S, version, absent),
      CORV_FIELD(S, auth_payload, absent, "JSON `auth` object sent with the namespace CONNECT (v3 / v4 servers)."),
      CORV_FIELD(S, listeners, absent,
                 "Event names to listen to; the log highlights them and can show only them."),
      CORV_FIELD(S, event_name, absent, "The emit composer."),
      CORV_FIELD(S, payload, absent),
      field<&S::payload_format>(
          "payload_format", absent,
          "`json`: one JSON argument (or several, see `spread_args`); `text`: one string argument."),
      CORV_FIELD(S, spread_args, absent,
                 "A JSON array payload is sent as separate arguments (`emit(\"e\", 1, 2)`)."),
      CORV_FIELD(S, request_ack, absent, "Ask the server for an acknowledgement."),
      CORV_FIELD(S, ack_timeout_ms, absent),
      omitted_when_empty_field<&S::disabled_payload_paths>(
          "disabled_payload_paths", "JSON pointers unticked in the emit payload; kept in `payload`, not sent."),
      omitted_when_empty_field<&S::disabled_auth_paths>(
          "disabled_auth_paths", "JSON pointers unticked in the auth payload; kept in `auth_payload`, not sent."),
  };
  static constexpr reader::RecordSpec<SocketIoSettings> kSpec{
      "SocketIoSettings", kFields,
      "Socket.IO-only settings of a request (QRX-503). The server is the request `url`\n"
      "(e.g. `http://localhost:3000`); query params and headers go with the handshake."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(SocketIoSettings)

std::size_t match_socketio_settings_field(std::string_view key) {
  // The 13 rows take positions 0 to 12, so an unknown key gives 13; adding a row changes that
  // number for callers.
  return reader::field_position(describe_record(reader::tag<SocketIoSettings>{}), key);
}

}  // namespace corvanite
