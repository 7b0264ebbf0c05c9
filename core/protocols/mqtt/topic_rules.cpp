/*
 * Checks a publish topic and a QoS number before use, returning an InvalidConfig error for the
 * first rule that is broken.
 */
#include "core/protocols/mqtt/topic_rules.h"

#include <fmt/core.h>

namespace corvanite {

Status check_mqtt_topic(std::string_view topic) {
  if (topic.empty()) {
    return make_error(CoreErrorKind::InvalidConfig, "Enter a topic to publish to, e.g. corvanite/test/room1");
  }
  // MQTT sends a string's length as 16 bits, so the limit counts bytes, not characters: 65,535
  // passes and 65,536 fails.
  if (topic.size() >= 65'536) return make_error(CoreErrorKind::InvalidConfig, "A topic can be at most 65,535 bytes");
  if (topic.find('\0') != std::string_view::npos) {
    return make_error(CoreErrorKind::InvalidConfig, "A topic cannot contain the NUL character");
  }
  // A wildcard is refused at any position, so "a+b" fails as well as "a/+/b".
  if (topic.find_first_of("+#") != std::string_view::npos) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' contains a wildcard (+ or #); publish to a concrete topic such as "
                                  "corvanite/test/room1",
                                  topic));
  }
  return {};
}

Result<std::uint8_t> parse_mqtt_qos(std::uint8_t qos) {
  if (qos > 2) return make_error(CoreErrorKind::InvalidConfig, fmt::format("QoS must be 0, 1 or 2 (got {})", qos));
  return qos;
}

}  // namespace corvanite
