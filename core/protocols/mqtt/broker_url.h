#pragma once
// Where an MQTT tab's URL points: host, port and whether the connection speaks TLS, read
// from mqtt://, tcp://, mqtts://, ssl://, tls:// or mqtt+ssl:// URLs (mqtt:// when no
// scheme is written), and the display form of that address.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

//! The public broker the empty-URL hints name.
inline constexpr std::string_view kPublicTestBroker = "test.mosquitto.org";
inline constexpr std::uint16_t kMqttPort = 1883;
inline constexpr std::uint16_t kMqttTlsPort = 8883;

struct MqttBrokerAddress {
  std::string host;  //!< an IPv6 address without its brackets
  std::uint16_t port = kMqttPort;
  bool tls = false;
  bool operator==(const MqttBrokerAddress&) const = default;
};

//! The broker of a URL. InvalidConfig for an empty text, a URL that does not parse, a
//! WebSocket or unknown scheme, a missing host and a path other than "/". A query, a
//! fragment and credentials written into the URL are ignored.
Result<MqttBrokerAddress> parse_mqtt_broker_url(std::string_view text);

//! "mqtt://host:port" ("mqtts" with TLS), an IPv6 host in brackets.
std::string mqtt_broker_display_url(const MqttBrokerAddress& address);

}  // namespace corvanite
