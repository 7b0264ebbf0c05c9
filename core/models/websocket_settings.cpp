#include "core/models/websocket_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<WsMessageTemplate>& describe_record(reader::tag<WsMessageTemplate>) {
  static constexpr std::array kFields{
      field<&WsMessageTemplate::id>("id", Presence::MayBeAbsent),
      field<&WsMessageTemplate::name>("name", Presence::Required),
      field<&WsMessageTemplate::format>("format", Presence::MayBeAbsent),
      field<&WsMessageTemplate::payload>("payload", Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<WsMessageTemplate> kSpec{"WsMessageTemplate", kFields,
                                                               "A saved WebSocket message, re-sent with one click."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsMessageTemplate)

const reader::RecordSpec<WebSocketSettings>& describe_record(reader::tag<WebSocketSettings>) {
  using W = WebSocketSettings;
  constexpr auto absent = Presence::MayBeAbsent;
  static constexpr std::array kFields{
      field<&W::subprotocols>("subprotocols", absent, "Offered in `Sec-WebSocket-Protocol`, in order of preference."),
      field<&W::templates>("templates", absent, "Saved message templates."),
      field<&W::draft>("draft", absent, "The message currently in the composer."),
      field<&W::draft_format>("draft_format", absent),
      field<&W::auto_ping_secs>("auto_ping_secs", absent,
                                "Send a ping frame every this many seconds while connected (0 = off)."),
      field<&W::reconnect>("reconnect", absent,
                           "Reconnect after the connection drops (the frontend schedules the attempts)."),
      field<&W::max_message_mb>("max_message_mb", absent, "Largest message accepted, in MB (0 = the 64 MB default)."),
      field<&W::hide_control_frames>("hide_control_frames", absent, "Hide ping / pong / close frames in the message log."),
      omitted_when_empty_field<&W::disabled_draft_paths>(
          "disabled_draft_paths", "Paths unticked in the composer draft (JSON pointers); kept in `draft`, not sent."),
  };
  static constexpr reader::RecordSpec<WebSocketSettings> kSpec{"WebSocketSettings", kFields,
                                                               "WebSocket-only settings of a request (QRX-501)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebSocketSettings)

std::size_t match_websocket_settings_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<WebSocketSettings>{}), key);
}

std::size_t match_ws_message_template_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<WsMessageTemplate>{}), key);
}

Result<WsReconnect> match_ws_reconnect_variant(std::string_view name) {
  return reader::variant_of<WsReconnect>(name);
}

}  // namespace corvanite
