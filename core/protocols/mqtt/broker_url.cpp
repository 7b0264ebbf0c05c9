#include "core/protocols/mqtt/broker_url.h"

#include <fmt/core.h>

#include "core/url/url.h"
#include "core/util/text.h"

namespace corvanite {

Result<MqttBrokerAddress> parse_mqtt_broker_url(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Enter a broker URL, e.g. mqtt://localhost:45127 or mqtt://{}:1883", kPublicTestBroker));
  }
  // A bare "localhost:1884" needs a scheme before parsing, or "localhost" could be read as one.
  // The default is the plain form, so TLS has to be asked for with an explicit scheme.
  const std::string full =
      trimmed.find("://") == std::string_view::npos ? "mqtt://" + std::string(trimmed) : std::string(trimmed);
  auto parsed = url::parse_url(full);
  if (!parsed) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid broker URL '{}': {}", trimmed, parsed.error()));
  }
  MqttBrokerAddress address;
  const std::string& scheme = parsed->scheme;
  if (scheme == "mqtt" || scheme == "tcp") {
    address.tls = false;
  } else if (scheme == "mqtts" || scheme == "ssl" || scheme == "tls" || scheme == "mqtt+ssl") {
    address.tls = true;
  } else if (scheme == "ws" || scheme == "wss") {
    return make_error(CoreErrorKind::InvalidConfig,
                      "MQTT over WebSockets is not supported yet; use mqtt:// (port 1883) or mqtts:// (port 8883)");
  } else {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Unsupported URL scheme '{}://'. Use mqtt:// or mqtts://", scheme));
  }
  std::string host = parsed->host.value_or("");
  // The host is kept without brackets, and mqtt_broker_display_url puts them back. Stripping comes
  // before the empty check, so a host of nothing but brackets is refused as missing.
  if (host.starts_with('[')) host.erase(0, 1);
  if (host.ends_with(']')) host.pop_back();
  if (host.empty()) return make_error(CoreErrorKind::InvalidConfig, fmt::format("Broker URL '{}' has no host", trimmed));
  const std::string path = parsed->pathname();
  if (!path.empty() && path != "/") {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Broker URL '{}' has a path; MQTT brokers are addressed by host and port only", trimmed));
  }
  address.host = std::move(host);
  address.port = parsed->port.value_or(address.tls ? kMqttTlsPort : kMqttPort);
  return address;
}

std::string mqtt_broker_display_url(const MqttBrokerAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}", address.tls ? "mqtts" : "mqtt", ipv6 ? "[" : "", address.host, ipv6 ? "]" : "",
                     address.port);
}

}  // namespace corvanite
