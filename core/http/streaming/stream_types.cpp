/*
 * Turns the stream enums into text, by array index for the JSON names and by switch for the
 * telemetry names.
 */
#include "core/http/streaming/stream_types.h"

namespace corvanite {

std::string_view stream_mode_name(StreamMode mode) { return kStreamModeNames[static_cast<std::size_t>(mode)]; }

std::string_view stream_mode_display_name(StreamMode mode) {
  switch (mode) {
    case StreamMode::Sse: return "Sse";
    case StreamMode::Ndjson: return "Ndjson";
    case StreamMode::Chunked: return "Chunked";
    case StreamMode::Download: return "Download";
  }
  // Reached only for a value outside the four enumerators; without it the function would end with
  // no result.
  return "Chunked";
}

std::string_view stream_event_kind_name(StreamEventKind kind) {
  return kStreamEventKindNames[static_cast<std::size_t>(kind)];
}

std::string_view stream_close_reason_name(StreamCloseReason reason) {
  return kStreamCloseReasonNames[static_cast<std::size_t>(reason)];
}

}  // namespace corvanite
