#pragma once
// How the live stream's records are described to the typed command list, so that the
// generated bindings know what the `onStream` channel carries. The messages themselves
// are written by stream_json, not by the record framework.

#include "core/http/streaming/stream_types.h"
#include "core/reader/record_reader.h"

namespace corvanite {

constexpr reader::EnumSpec describe_enum(reader::tag<StreamMode>) { return {"StreamMode", kStreamModeNames}; }

constexpr reader::EnumSpec describe_enum(reader::tag<StreamEventKind>) {
  return {"StreamEventKind", kStreamEventKindNames};
}

constexpr reader::EnumSpec describe_enum(reader::tag<StreamCloseReason>) {
  return {"StreamCloseReason", kStreamCloseReasonNames};
}

const reader::RecordSpec<StreamEvent>& describe_record(reader::tag<StreamEvent>);
const reader::RecordSpec<StreamProgress>& describe_record(reader::tag<StreamProgress>);
const reader::RecordSpec<StreamOpened>& describe_record(reader::tag<StreamOpened>);
const reader::RecordSpec<StreamBatch>& describe_record(reader::tag<StreamBatch>);
const reader::RecordSpec<StreamClosed>& describe_record(reader::tag<StreamClosed>);

//! `StreamMessage`: the three messages inline, tagged by `type`.
reader::TypeInfo stream_message_type();

}  // namespace corvanite

namespace corvanite::reader {

//! Described only: stream messages are never read back, and stream_json writes them.
template <>
struct Codec<StreamMessage> {
  static TypeInfo type() { return stream_message_type(); }
};

}  // namespace corvanite::reader
