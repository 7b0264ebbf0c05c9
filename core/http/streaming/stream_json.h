#pragma once
// The compact JSON text of a stream message, written by the records' field tables with
// the message's `type` first: every key present, `null` for an absent value and for a
// double that is not finite, and doubles in their shortest form ("30", not "30.0").

#include <string>

#include "core/http/streaming/stream_types.h"

namespace corvanite {

std::string stream_message_json(const StreamMessage& message);

}  // namespace corvanite
