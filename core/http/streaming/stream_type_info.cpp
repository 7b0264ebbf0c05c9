#include "core/http/streaming/stream_type_info.h"

#include <vector>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

namespace {
constexpr auto present = Presence::Defaulted;
}  // namespace

const reader::RecordSpec<StreamEvent>& describe_record(reader::tag<StreamEvent>) {
  static constexpr std::array kFields{
      field<&StreamEvent::seq>("seq"),
      field<&StreamEvent::kind>("kind"),
      field<&StreamEvent::at_ms>("at_ms", present, "Arrival time, Unix epoch milliseconds."),
      field<&StreamEvent::elapsed_ms>("elapsed_ms", present, "Milliseconds since the response head arrived."),
      field<&StreamEvent::delta_ms>("delta_ms", present, "Milliseconds since the previous event."),
      field<&StreamEvent::bytes>("bytes", present, "Bytes of the event on the wire (after decompression)."),
      field<&StreamEvent::event>("event", present, "SSE `event:` (default `message`), `line` or `chunk`."),
      field<&StreamEvent::id>("id", present, "SSE last event id."),
      field<&StreamEvent::retry_ms>("retry_ms", present, "SSE `retry:` in ms."),
      field<&StreamEvent::data>("data", present,
                                "SSE `data:` / line / chunk text (lossy UTF-8), at most [`EVENT_DATA_CAP`] bytes."),
      field<&StreamEvent::data_truncated>("data_truncated"),
      field<&StreamEvent::hex>("hex", present, "First bytes as hex (chunks only)."),
      field<&StreamEvent::is_binary>("is_binary"),
      field<&StreamEvent::is_json>("is_json"),
  };
  static constexpr reader::RecordSpec<StreamEvent> kSpec{"StreamEvent", kFields,
                                                         "One SSE event, NDJSON line or network chunk."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamEvent)

const reader::RecordSpec<StreamProgress>& describe_record(reader::tag<StreamProgress>) {
  static constexpr std::array kFields{
      field<&StreamProgress::bytes_received>("bytes_received", present, "Decoded bytes received so far."),
      field<&StreamProgress::wire_bytes>("wire_bytes", present, "Bytes on the wire (before decompression)."),
      field<&StreamProgress::total_bytes>("total_bytes", present, "`Content-Length` when known."),
      field<&StreamProgress::percent>("percent", present, "0-100 when the total is known."),
      field<&StreamProgress::speed_bps>("speed_bps", present, "Current speed (last ~1 s), wire bytes per second."),
      field<&StreamProgress::avg_bps>("avg_bps", present, "Average speed since the head arrived."),
      field<&StreamProgress::elapsed_ms>("elapsed_ms"),
      field<&StreamProgress::events>("events"),
      field<&StreamProgress::chunks>("chunks"),
      field<&StreamProgress::events_dropped>("events_dropped", present,
                                             "Events not sent live because a batch was full (still in the body)."),
  };
  static constexpr reader::RecordSpec<StreamProgress> kSpec{"StreamProgress", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamProgress)

const reader::RecordSpec<StreamOpened>& describe_record(reader::tag<StreamOpened>) {
  static constexpr std::array kFields{
      field<&StreamOpened::mode>("mode"),
      field<&StreamOpened::status_code>("status_code"),
      field<&StreamOpened::content_type>("content_type"),
      field<&StreamOpened::content_length>("content_length"),
      field<&StreamOpened::content_encoding>("content_encoding"),
      field<&StreamOpened::http_version>("http_version"),
      field<&StreamOpened::at_ms>("at_ms", present, "Unix epoch ms."),
      field<&StreamOpened::note>("note", present, "e.g. \"Compressed with 'snappy': events show raw bytes\"."),
  };
  static constexpr reader::RecordSpec<StreamOpened> kSpec{"StreamOpened", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamOpened)

const reader::RecordSpec<StreamBatch>& describe_record(reader::tag<StreamBatch>) {
  static constexpr std::array kFields{
      field<&StreamBatch::events>("events"),
      field<&StreamBatch::progress>("progress"),
  };
  static constexpr reader::RecordSpec<StreamBatch> kSpec{"StreamBatch", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamBatch)

const reader::RecordSpec<StreamClosed>& describe_record(reader::tag<StreamClosed>) {
  static constexpr std::array kFields{
      field<&StreamClosed::reason>("reason"),
      field<&StreamClosed::message>("message"),
      field<&StreamClosed::progress>("progress"),
  };
  static constexpr reader::RecordSpec<StreamClosed> kSpec{"StreamClosed", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamClosed)

namespace {

//! The `type` of each message, in the order of StreamMessage's alternatives.
inline constexpr std::array<std::string_view, 3> kStreamMessageTypes{"opened", "batch", "closed"};

std::vector<reader::TypeInfo> stream_message_alternatives() {
  return {reader::Codec<StreamOpened>::type(), reader::Codec<StreamBatch>::type(),
          reader::Codec<StreamClosed>::type()};
}

}  // namespace

void write_stream_message(reader::JsonWriter& w, const StreamMessage& message) {
  w.begin_object();
  w.key("type");
  w.text(kStreamMessageTypes[message.index()]);
  std::visit([&](const auto& m) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(m)>>{}), m); },
             message);
  w.end_object();
}

reader::TypeInfo stream_message_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "StreamMessage", nullptr, kStreamMessageTypes, nullptr};
  type.doc = "A message on the live stream channel.";
  type.tag = "type";
  type.alternatives = &stream_message_alternatives;
  return type;
}

}  // namespace corvanite
