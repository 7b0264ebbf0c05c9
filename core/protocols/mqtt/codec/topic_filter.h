#pragma once
// The rule every topic filter to subscribe to must pass.

#include <string_view>

#include "core/error.h"

namespace corvanite {

//! Passes a filter that is not empty, under 65,536 bytes, free of NUL, with '#' only as
//! the whole last level and '+' only as a whole level; else InvalidConfig with the reason.
Status check_mqtt_topic_filter(std::string_view filter);

}  // namespace corvanite
