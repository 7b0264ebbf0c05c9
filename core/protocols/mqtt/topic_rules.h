#pragma once
// The rules a topic to publish to and a QoS number must pass; the rule for topic filters
// is the codec's `check_mqtt_topic_filter`, shared with the demo broker.

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/protocols/mqtt/codec/topic_filter.h"

namespace corvanite {

//! Passes a topic that is not empty, under 65,536 bytes, free of NUL and of the
//! wildcards `+` and `#`; else InvalidConfig with the reason.
Status check_mqtt_topic(std::string_view topic);

//! 0, 1 and 2 as they are; any other number: InvalidConfig "QoS must be 0, 1 or 2 (got N)".
Result<std::uint8_t> parse_mqtt_qos(std::uint8_t qos);

}  // namespace corvanite
