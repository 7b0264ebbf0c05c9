#include "core/http/streaming/stream_types.h"

namespace corvanite {

std::string_view stream_mode_name(StreamMode mode) {
  switch (mode) {
    case StreamMode::Sse: return "sse";
    case StreamMode::Ndjson: return "ndjson";
    case StreamMode::Chunked: return "chunked";
    case StreamMode::Download: return "download";
  }
  return "chunked";
}

std::string_view stream_mode_display_name(StreamMode mode) {
  switch (mode) {
    case StreamMode::Sse: return "Sse";
    case StreamMode::Ndjson: return "Ndjson";
    case StreamMode::Chunked: return "Chunked";
    case StreamMode::Download: return "Download";
  }
  return "Chunked";
}

std::string_view stream_event_kind_name(StreamEventKind kind) {
  switch (kind) {
    case StreamEventKind::Sse: return "sse";
    case StreamEventKind::Line: return "line";
    case StreamEventKind::Chunk: return "chunk";
  }
  return "chunk";
}

std::string_view stream_close_reason_name(StreamCloseReason reason) {
  switch (reason) {
    case StreamCloseReason::Completed: return "completed";
    case StreamCloseReason::Cancelled: return "cancelled";
    case StreamCloseReason::TimedOut: return "timed_out";
    case StreamCloseReason::Truncated: return "truncated";
    case StreamCloseReason::Error: return "error";
  }
  return "error";
}

}  // namespace corvanite
