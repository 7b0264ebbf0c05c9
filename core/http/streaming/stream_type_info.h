#pragma once
// The field tables of the live stream's records: they write the `onStream` messages
// (stream_json) and describe them to the typed command list, so that the generated
// bindings announce exactly the members that are sent.

#include <array>
#include <string_view>

#include "core/http/streaming/stream_types.h"
#include "core/reader/record_reader.h"

namespace corvanite {

inline constexpr std::array<std::string_view, 4> kStreamModeDocs{
    "`text/event-stream`", "`application/x-ndjson`, `application/jsonl`, ...: one event per line.",
    "Body of unknown length (chunked / HTTP/2 without `Content-Length`): one event per network chunk.",
    "Large or binary body: progress only."};
constexpr reader::EnumSpec describe_enum(reader::tag<StreamMode>) {
  return {"StreamMode", kStreamModeNames, {}, kStreamModeDocs};
}

constexpr reader::EnumSpec describe_enum(reader::tag<StreamEventKind>) {
  return {"StreamEventKind", kStreamEventKindNames};
}

inline constexpr std::array<std::string_view, 5> kStreamCloseReasonDocs{
    "The server finished the body.", "Cancelled by the user (the socket was dropped).",
    "The request timeout ended a finite stream.", "The in-memory body limit was reached.",
    "The connection failed mid-stream."};
constexpr reader::EnumSpec describe_enum(reader::tag<StreamCloseReason>) {
  return {"StreamCloseReason", kStreamCloseReasonNames, {}, kStreamCloseReasonDocs};
}

CORV_DECLARE_RECORD(StreamEvent);
CORV_DECLARE_RECORD(StreamProgress);
CORV_DECLARE_RECORD(StreamOpened);
CORV_DECLARE_RECORD(StreamBatch);
CORV_DECLARE_RECORD(StreamClosed);

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(StreamMessage);

}  // namespace corvanite
