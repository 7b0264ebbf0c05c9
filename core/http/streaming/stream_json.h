#pragma once
// The compact JSON text of a stream message, written in one pass into a growable
// buffer: keys in their fixed order, every key present, `null` for an absent value and
// for a double that is not finite.

#include <string>

#include "core/http/streaming/stream_types.h"

namespace corvanite {

std::string stream_message_json(const StreamMessage& message);

}  // namespace corvanite
