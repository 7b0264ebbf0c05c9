#pragma once
// The MQTT section of a request tab. The broker is the tab's `url`; user name and password
// come from the tab's authentication.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/websocket_settings.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The fields' meanings are documented in their tables (mqtt_settings.cpp), which the
// generated bindings show; the comments here add only what C++ callers need.

struct MqttSubscription {
  std::string id;
  std::string topic;     //!< required when read; may hold `+` and `#`
  std::uint8_t qos = 0;  //!< readers take 0 to 255; users check
  bool enabled = true;
  bool operator==(const MqttSubscription&) const = default;
};

struct MqttSettings {
  std::string client_id;
  std::uint16_t keep_alive_secs = 60;
  bool clean_session = true;
  std::string username;
  std::string will_topic;
  std::string will_payload;
  std::uint8_t will_qos = 0;
  bool will_retain = false;
  std::vector<MqttSubscription> subscriptions;
  std::string publish_topic;
  std::string publish_payload;
  WsPayloadFormat publish_format = WsPayloadFormat::Text;
  std::uint8_t publish_qos = 0;
  bool publish_retain = false;
  std::vector<std::string> disabled_publish_paths;
  bool operator==(const MqttSettings&) const = default;
};

CORV_DECLARE_RECORD(MqttSubscription);
CORV_DECLARE_RECORD(MqttSettings);

CORV_DEFINE_READERS(MqttSettings, mqtt_settings)
//! `deserialize_mqtt_subscriptions` also reads the `filters` argument of `mqtt_subscribe`.
CORV_DEFINE_READERS(std::vector<MqttSubscription>, mqtt_subscriptions)

std::size_t match_mqtt_settings_field(std::string_view key);      //!< 15 for an unknown key
std::size_t match_mqtt_subscription_field(std::string_view key);  //!< 4 for an unknown key

}  // namespace corvanite
