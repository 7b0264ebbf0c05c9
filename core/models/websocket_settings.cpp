#include "core/models/websocket_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<WsMessageTemplate>& describe_record(reader::tag<WsMessageTemplate>) {
  static constexpr std::array kFields{
      field<&WsMessageTemplate::id>("id"),
      field<&WsMessageTemplate::name>("name", reader::Presence::Required),
      field<&WsMessageTemplate::format>("format"),
      field<&WsMessageTemplate::payload>("payload"),
  };
  static constexpr reader::RecordSpec<WsMessageTemplate> kSpec{"WsMessageTemplate", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WsMessageTemplate)

const reader::RecordSpec<WebSocketSettings>& describe_record(reader::tag<WebSocketSettings>) {
  using W = WebSocketSettings;
  static constexpr std::array kFields{
      field<&W::subprotocols>("subprotocols"),
      field<&W::templates>("templates"),
      field<&W::draft>("draft"),
      field<&W::draft_format>("draft_format"),
      field<&W::auto_ping_secs>("auto_ping_secs"),
      field<&W::reconnect>("reconnect"),
      field<&W::max_message_mb>("max_message_mb"),
      field<&W::hide_control_frames>("hide_control_frames"),
      omitted_when_empty_field<&W::disabled_draft_paths>("disabled_draft_paths"),
  };
  static constexpr reader::RecordSpec<WebSocketSettings> kSpec{"WebSocketSettings", kFields};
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
