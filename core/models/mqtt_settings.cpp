#include "core/models/mqtt_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<MqttSubscription>& describe_record(reader::tag<MqttSubscription>) {
  constexpr auto absent = reader::Presence::MayBeAbsent;
  static constexpr std::array kFields{
      CORV_FIELD(MqttSubscription, id, absent),
      CORV_FIELD(MqttSubscription, topic, reader::Presence::Required),
      CORV_FIELD(MqttSubscription, qos, absent, "0, 1 or 2."),
      CORV_FIELD(MqttSubscription, enabled, absent, "Subscribed automatically right after connecting."),
  };
  static constexpr reader::RecordSpec<MqttSubscription> kSpec{
      "MqttSubscription", kFields, "One topic filter of an MQTT request (`sensors/#`, `home/+/temp`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MqttSubscription)

const reader::RecordSpec<MqttSettings>& describe_record(reader::tag<MqttSettings>) {
  using M = MqttSettings;
  constexpr auto absent = reader::Presence::MayBeAbsent;
  static constexpr std::array kFields{
      CORV_FIELD(M, client_id, absent, "Empty = a random `corvanite-xxxxxxxx` id per connection."),
      CORV_FIELD(M, keep_alive_secs, absent,
                 "Seconds between keep-alive pings. `0` turns keep-alive off."),
      CORV_FIELD(M, clean_session, absent),
      field<&M::username>(
          "username", absent,
          "Username sent with token-style auth (Bearer / JWT / OAuth 2.0 put the token in the password)."),
      CORV_FIELD(M, will_topic, absent, "Last Will topic. Empty = no Last Will."),
      CORV_FIELD(M, will_payload, absent),
      CORV_FIELD(M, will_qos, absent),
      CORV_FIELD(M, will_retain, absent),
      CORV_FIELD(M, subscriptions, absent),
      CORV_FIELD(M, publish_topic, absent, "The publish composer."),
      CORV_FIELD(M, publish_payload, absent),
      CORV_FIELD(M, publish_format, absent),
      CORV_FIELD(M, publish_qos, absent),
      CORV_FIELD(M, publish_retain, absent),
      omitted_when_empty_field<&M::disabled_publish_paths>(
          "disabled_publish_paths", "JSON pointers unticked in the publish payload; kept in `publish_payload`, not sent."),
  };
  static constexpr reader::RecordSpec<MqttSettings> kSpec{
      "MqttSettings", kFields,
      "MQTT-only settings of a request (QRX-503). The broker is the request `url`\n"
      "(`mqtt://host:1883`, `mqtts://host:8883`); username / password come from the Auth tab."};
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
