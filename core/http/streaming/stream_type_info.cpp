/*
 * Holds the field tables of five live stream records and the union table of StreamMessage. Each
 * describe_record overload builds its table from CORV_FIELD rows and returns a reference to it,
 * chosen by the tag type; the CORV_DEFINE macro after it supplies the codecs for the same type.
 * The records nest: StreamBatch carries StreamEvent items, StreamBatch and StreamClosed both carry
 * a StreamProgress, and the union spans the opened, batch and closed messages. A member added to a
 * struct in stream_types.h needs a row here too, or it stays out of the table.
 */
#include "core/http/streaming/stream_type_info.h"

#include <vector>

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

namespace {
// Passed where a row has a doc text, since the text comes after the presence argument; rows
// without a text use the two-argument form.
constexpr auto present = Presence::Defaulted;
}  // namespace

const reader::RecordSpec<StreamEvent>& describe_record(reader::tag<StreamEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(StreamEvent, seq),
      CORV_FIELD(StreamEvent, kind),
      CORV_FIELD(StreamEvent, at_ms, present, "Arrival time, Unix epoch milliseconds."),
      CORV_FIELD(StreamEvent, elapsed_ms, present, "Milliseconds since the response head arrived."),
      CORV_FIELD(StreamEvent, delta_ms, present, "Milliseconds since the previous event."),
      CORV_FIELD(StreamEvent, bytes, present, "Bytes of the event on the wire (after decompression)."),
      CORV_FIELD(StreamEvent, event, present, "SSE `event:` (default `message`), `line` or `chunk`."),
      CORV_FIELD(StreamEvent, id, present, "SSE last event id."),
      CORV_FIELD(StreamEvent, retry_ms, present, "SSE `retry:` in ms."),
      CORV_FIELD(StreamEvent, data, present,
                 "SSE `data:` / line / chunk text (lossy UTF-8), at most [`EVENT_DATA_CAP`] bytes."),
      CORV_FIELD(StreamEvent, data_truncated),
      CORV_FIELD(StreamEvent, hex, present, "First bytes as hex (chunks only)."),
      CORV_FIELD(StreamEvent, is_binary),
      CORV_FIELD(StreamEvent, is_json),
  };
  static constexpr reader::RecordSpec<StreamEvent> kSpec{"StreamEvent", kFields,
                                                         "One SSE event, NDJSON line or network chunk."};
  // The table is static, so the returned reference stays valid after the call, and being constexpr
  // it does not depend on the order in which source files are initialised.
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamEvent)

const reader::RecordSpec<StreamProgress>& describe_record(reader::tag<StreamProgress>) {
  static constexpr std::array kFields{
      CORV_FIELD(StreamProgress, bytes_received, present, "Decoded bytes received so far."),
      CORV_FIELD(StreamProgress, wire_bytes, present, "Bytes on the wire (before decompression)."),
      CORV_FIELD(StreamProgress, total_bytes, present, "`Content-Length` when known."),
      CORV_FIELD(StreamProgress, percent, present, "0-100 when the total is known."),
      CORV_FIELD(StreamProgress, speed_bps, present, "Current speed (last ~1 s), wire bytes per second."),
      CORV_FIELD(StreamProgress, avg_bps, present, "Average speed since the head arrived."),
      CORV_FIELD(StreamProgress, elapsed_ms),
      CORV_FIELD(StreamProgress, events),
      CORV_FIELD(StreamProgress, chunks),
      CORV_FIELD(StreamProgress, events_dropped, present,
                 "Events not sent live because a batch was full (still in the body)."),
  };
  static constexpr reader::RecordSpec<StreamProgress> kSpec{"StreamProgress", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamProgress)

const reader::RecordSpec<StreamOpened>& describe_record(reader::tag<StreamOpened>) {
  static constexpr std::array kFields{
      CORV_FIELD(StreamOpened, mode),
      CORV_FIELD(StreamOpened, status_code),
      CORV_FIELD(StreamOpened, content_type),
      CORV_FIELD(StreamOpened, content_length),
      CORV_FIELD(StreamOpened, content_encoding),
      CORV_FIELD(StreamOpened, http_version),
      CORV_FIELD(StreamOpened, at_ms, present, "Unix epoch ms."),
      CORV_FIELD(StreamOpened, note, present, "e.g. \"Compressed with 'snappy': events show raw bytes\"."),
  };
  static constexpr reader::RecordSpec<StreamOpened> kSpec{"StreamOpened", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamOpened)

const reader::RecordSpec<StreamBatch>& describe_record(reader::tag<StreamBatch>) {
  // The progress member has the same type as the one in StreamClosed, so a change to the
  // StreamProgress table alters both messages.
  static constexpr std::array kFields{
      CORV_FIELD(StreamBatch, events),
      CORV_FIELD(StreamBatch, progress),
  };
  static constexpr reader::RecordSpec<StreamBatch> kSpec{"StreamBatch", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamBatch)

const reader::RecordSpec<StreamClosed>& describe_record(reader::tag<StreamClosed>) {
  static constexpr std::array kFields{
      CORV_FIELD(StreamClosed, reason),
      CORV_FIELD(StreamClosed, message),
      CORV_FIELD(StreamClosed, progress),
  };
  static constexpr reader::RecordSpec<StreamClosed> kSpec{"StreamClosed", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamClosed)

namespace {

//! The `type` of each message, in the order of StreamMessage's alternatives.
inline constexpr std::array<std::string_view, 3> kStreamMessageTypes{"opened", "batch", "closed"};

}  // namespace

// Names and alternatives are paired by position: 0 is StreamOpened and "opened", 1 is StreamBatch
// and "batch", 2 is StreamClosed and "closed". Reordering the variant without the names would
// label messages with another type.
const reader::UnionSpec<StreamMessage>& describe_union(reader::tag<StreamMessage>) {
  // The tag sits beside the record's own fields in one object, so none of the three records may
  // have a member called "type".
  static constexpr reader::UnionSpec<StreamMessage> kSpec{"StreamMessage", "type", kStreamMessageTypes,
      "A message on the live stream channel."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(StreamMessage)

}  // namespace corvanite
