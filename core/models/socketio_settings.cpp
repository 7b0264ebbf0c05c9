#include "core/models/socketio_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<SocketIoSettings>& describe_record(reader::tag<SocketIoSettings>) {
  using S = SocketIoSettings;
  static constexpr std::array kFields{
      field<&S::path>("path"),
      field<&S::namespace_>("namespace"),
      field<&S::version>("version"),
      field<&S::auth_payload>("auth_payload"),
      field<&S::listeners>("listeners"),
      field<&S::event_name>("event_name"),
      field<&S::payload>("payload"),
      field<&S::payload_format>("payload_format"),
      field<&S::spread_args>("spread_args"),
      field<&S::request_ack>("request_ack"),
      field<&S::ack_timeout_ms>("ack_timeout_ms"),
      omitted_when_empty_field<&S::disabled_payload_paths>("disabled_payload_paths"),
      omitted_when_empty_field<&S::disabled_auth_paths>("disabled_auth_paths"),
  };
  static constexpr reader::RecordSpec<SocketIoSettings> kSpec{"SocketIoSettings", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(SocketIoSettings)

std::size_t match_socketio_settings_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<SocketIoSettings>{}), key);
}

}  // namespace corvanite
