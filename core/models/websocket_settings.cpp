/*
 * Holds the constant field tables of the WebSocket settings and of the saved messages nested in
 * them, and defines the JSON codecs of both from these tables. The lookups at the end take their
 * answers from the same tables or from the enum's names, so a key or variant is spelled in one
 * place only.
 */
#include "core/models/websocket_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<WsMessageTemplate>& describe_record(reader::tag<WsMessageTemplate>) {
  // `name` is the one Required row: a template without it is refused, while `id`, `format` and
  // `payload` may be missing.
  static constexpr std::array kFields{
      CORV_FIELD(WsMessageTemplate, id, Presence::MayBeAbsent),
      CORV_FIELD(WsMessageTemplate, name, Presence::Required),
      CORV_FIELD(WsMessageTemplate, format, Presence::MayBeAbsent),
      CORV_FIELD(WsMessageTemplate, payload, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<WsMessageTemplate> kSpec{"WsMessageTemplate", kFields,
                                                               "A saved WebSocket message, re-sent with one click."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsMessageTemplate)

const reader::RecordSpec<WebSocketSettings>& describe_record(reader::tag<WebSocketSettings>) {
  using W = WebSocketSettings;
  constexpr auto absent = Presence::MayBeAbsent;
  // A zero in `auto_ping_secs` or `max_message_mb` has its own meaning (off, and the default
  // size); the table doesn't replace it, so code that uses the record has to.
  static constexpr std::array kFields{
      CORV_FIELD(W, subprotocols, absent, "Offered in `Sec-WebSocket-Protocol`, in order of preference."),
      CORV_FIELD(W, templates, absent, "Saved message templates."),
      CORV_FIELD(W, draft, absent, "The message currently in the composer."),
      CORV_FIELD(W, draft_format, absent),
      CORV_FIELD(W, auto_ping_secs, absent,
                 "Send a ping frame every this many seconds while connected (0 = off)."),
      CORV_FIELD(W, reconnect, absent,
                 "Reconnect after the connection drops (the frontend schedules the attempts)."),
      CORV_FIELD(W, max_message_mb, absent, "Largest message accepted, in MB (0 = the 64 MB default)."),
      CORV_FIELD(W, hide_control_frames, absent, "Hide ping / pong / close frames in the message log."),
      omitted_when_empty_field<&W::disabled_draft_paths>(
          "disabled_draft_paths", "Paths unticked in the composer draft (JSON pointers); kept in `draft`, not sent."),
  };
  static constexpr reader::RecordSpec<WebSocketSettings> kSpec{"WebSocketSettings", kFields,
                                                               "WebSocket-only settings of a request (QRX-501)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebSocketSettings)

std::size_t match_websocket_settings_field(std::string_view key) {
  // Nine rows give positions 0 to 8, and 9 means that no row has the key.
  return reader::field_position(describe_record(reader::tag<WebSocketSettings>{}), key);
}

std::size_t match_ws_message_template_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<WsMessageTemplate>{}), key);
}

// Unlike the field lookups, an unknown name can't be told by a number past the end, so it comes
// back as an error in the Result; "limited" gives `WsReconnect::Limited`.
Result<WsReconnect> match_ws_reconnect_variant(std::string_view name) {
  return reader::variant_of<WsReconnect>(name);
}

}  // namespace corvanite
