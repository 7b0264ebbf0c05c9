#include "core/models/mqtt_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<MqttSubscription>& describe_record(reader::tag<MqttSubscription>) {
  static constexpr std::array kFields{
      field<&MqttSubscription::id>("id"),
      field<&MqttSubscription::topic>("topic", reader::Presence::Required),
      field<&MqttSubscription::qos>("qos"),
      field<&MqttSubscription::enabled>("enabled"),
  };
  static constexpr reader::RecordSpec<MqttSubscription> kSpec{"MqttSubscription", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MqttSubscription)

const reader::RecordSpec<MqttSettings>& describe_record(reader::tag<MqttSettings>) {
  using M = MqttSettings;
  static constexpr std::array kFields{
      field<&M::client_id>("client_id"),
      field<&M::keep_alive_secs>("keep_alive_secs"),
      field<&M::clean_session>("clean_session"),
      field<&M::username>("username"),
      field<&M::will_topic>("will_topic"),
      field<&M::will_payload>("will_payload"),
      field<&M::will_qos>("will_qos"),
      field<&M::will_retain>("will_retain"),
      field<&M::subscriptions>("subscriptions"),
      field<&M::publish_topic>("publish_topic"),
      field<&M::publish_payload>("publish_payload"),
      field<&M::publish_format>("publish_format"),
      field<&M::publish_qos>("publish_qos"),
      field<&M::publish_retain>("publish_retain"),
      omitted_when_empty_field<&M::disabled_publish_paths>("disabled_publish_paths"),
  };
  static constexpr reader::RecordSpec<MqttSettings> kSpec{"MqttSettings", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MqttSettings)

std::size_t match_mqtt_settings_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<MqttSettings>{}), key);
}

std::size_t match_mqtt_subscription_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<MqttSubscription>{}), key);
}

}  // namespace corvanite
