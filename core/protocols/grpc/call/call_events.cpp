#include "core/protocols/grpc/call/call_events.h"

#include <google/protobuf/descriptor.h>

#include <utility>

#include "core/protocols/grpc/json/message_decode.h"
#include "core/protocols/live/entry_batch.h"
#include "core/reader/record_table.h"
#include "core/util/utf8.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<GrpcErrorDetail>& describe_record(reader::tag<GrpcErrorDetail>) {
  static constexpr std::array kFields{
      field<&GrpcErrorDetail::type_url>("type_url"),
      field<&GrpcErrorDetail::json>("json", Presence::Defaulted, "Decoded when the type is in the loaded descriptors."),
      field<&GrpcErrorDetail::size>("size"),
  };
  static constexpr reader::RecordSpec<GrpcErrorDetail> kSpec{
      "GrpcErrorDetail", kFields, "One entry of `grpc-status-details-bin` (`google.rpc.Status.details`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcErrorDetail)

const reader::RecordSpec<GrpcStatusInfo>& describe_record(reader::tag<GrpcStatusInfo>) {
  static constexpr std::array kFields{
      field<&GrpcStatusInfo::code>("code", Presence::Defaulted, "`0` OK, `3` INVALID_ARGUMENT, `14` UNAVAILABLE, ..."),
      field<&GrpcStatusInfo::name>("name", Presence::Defaulted, "`OK`, `INVALID_ARGUMENT`, ..."),
      field<&GrpcStatusInfo::message>("message"),
      field<&GrpcStatusInfo::details>("details"),
      field<&GrpcStatusInfo::local>(
          "local", Presence::Defaulted,
          "`true` when Corvanite ended the call itself (cancel, local deadline, connection lost)\n"
          "instead of the server sending a status."),
  };
  static constexpr reader::RecordSpec<GrpcStatusInfo> kSpec{"GrpcStatusInfo", kFields,
                                                            "The final status of a call."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcStatusInfo)

const reader::RecordSpec<GrpcStreamMessage>& describe_record(reader::tag<GrpcStreamMessage>) {
  static constexpr std::array kFields{
      field<&GrpcStreamMessage::seq>("seq", Presence::Defaulted, "1-based, counting both directions."),
      field<&GrpcStreamMessage::direction>("direction"),
      field<&GrpcStreamMessage::kind>("kind"),
      field<&GrpcStreamMessage::at_ms>("at_ms", Presence::Defaulted, "Unix epoch milliseconds."),
      field<&GrpcStreamMessage::elapsed_ms>("elapsed_ms", Presence::Defaulted, "Milliseconds since the call started."),
      field<&GrpcStreamMessage::delta_ms>("delta_ms", Presence::Defaulted,
                                          "Milliseconds since the previous message (either direction)."),
      field<&GrpcStreamMessage::size>("size", Presence::Defaulted, "Exact protobuf size in bytes."),
      field<&GrpcStreamMessage::json>("json", Presence::Defaulted, "The message as pretty JSON (first 1 MB)."),
      field<&GrpcStreamMessage::json_truncated>("json_truncated"),
      field<&GrpcStreamMessage::decode_error>(
          "decode_error", Presence::Defaulted, "Set when the bytes could not be decoded with the method's output type."),
      field<&GrpcStreamMessage::hex>("hex", Presence::Defaulted, "First 4 KB as hex, only when decoding failed."),
      field<&GrpcStreamMessage::note>("note"),
  };
  static constexpr reader::RecordSpec<GrpcStreamMessage> kSpec{"GrpcStreamMessage", kFields,
                                                               "One message sent or received."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcStreamMessage)

const reader::RecordSpec<GrpcStats>& describe_record(reader::tag<GrpcStats>) {
  static constexpr std::array kFields{
      field<&GrpcStats::sent_messages>("sent_messages"),
      field<&GrpcStats::received_messages>("received_messages"),
      field<&GrpcStats::sent_bytes>("sent_bytes"),
      field<&GrpcStats::received_bytes>("received_bytes"),
      field<&GrpcStats::elapsed_ms>("elapsed_ms"),
  };
  static constexpr reader::RecordSpec<GrpcStats> kSpec{"GrpcStats", kFields, "Running totals of a call."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcStats)

const reader::RecordSpec<GrpcHeadersEvent>& describe_record(reader::tag<GrpcHeadersEvent>) {
  static constexpr std::array kFields{
      field<&GrpcHeadersEvent::metadata>("metadata"),
      field<&GrpcHeadersEvent::at_ms>("at_ms"),
  };
  static constexpr reader::RecordSpec<GrpcHeadersEvent> kSpec{"GrpcHeadersEvent", kFields,
                                                              "Response headers (initial metadata)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcHeadersEvent)

const reader::RecordSpec<GrpcMessagesEvent>& describe_record(reader::tag<GrpcMessagesEvent>) {
  static constexpr std::array kFields{
      field<&GrpcMessagesEvent::messages>("messages"),
      field<&GrpcMessagesEvent::stats>("stats"),
  };
  static constexpr reader::RecordSpec<GrpcMessagesEvent> kSpec{"GrpcMessagesEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcMessagesEvent)

const reader::RecordSpec<GrpcClosedEvent>& describe_record(reader::tag<GrpcClosedEvent>) {
  static constexpr std::array kFields{
      field<&GrpcClosedEvent::status>("status"),
      field<&GrpcClosedEvent::trailers>("trailers", Presence::Defaulted,
                                        "Trailing metadata (or the metadata of a trailers-only error)."),
      field<&GrpcClosedEvent::stats>("stats"),
  };
  static constexpr reader::RecordSpec<GrpcClosedEvent> kSpec{"GrpcClosedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcClosedEvent)

namespace {

//! The `type` of each event, in the order of GrpcEvent's alternatives.
inline constexpr std::array<std::string_view, 3> kGrpcEventTypes{"headers", "messages", "closed"};

std::vector<reader::TypeInfo> grpc_event_alternatives() {
  return {reader::Codec<GrpcHeadersEvent>::type(), reader::Codec<GrpcMessagesEvent>::type(),
          reader::Codec<GrpcClosedEvent>::type()};
}

}  // namespace

void write_grpc_event(reader::JsonWriter& w, const GrpcEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kGrpcEventTypes[event.index()]);
  std::visit(
      [&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
      event);
  w.end_object();
}

std::string grpc_event_json(const GrpcEvent& event) {
  std::size_t reserve = 128;
  if (const auto* batch = std::get_if<GrpcMessagesEvent>(&event)) {
    for (const auto& message : batch->messages) reserve += 320 + message.json.size() + message.hex.size();
  }
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  write_grpc_event(w, event);
  return w.take();
}

reader::TypeInfo grpc_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "GrpcEvent", nullptr, kGrpcEventTypes, nullptr};
  type.doc = "Events of a call, in order: `headers` (if the server sent any), `messages` ..., then one\n`closed`.";
  type.tag = "type";
  type.alternatives = &grpc_event_alternatives;
  return type;
}

GrpcBatch::GrpcBatch(GrpcEventSink sink, const google::protobuf::Descriptor* input,
                     const google::protobuf::Descriptor* output)
    : channel(std::move(sink)), input_type(input), output_type(output) {}

namespace {

void emit(GrpcBatch& batch, GrpcEvent event) {
  if (batch.channel) batch.channel(std::move(event));
}

}  // namespace

void flush_grpc_batch(GrpcBatch& batch) {
  if (!batch.pending) return;
  batch.pending = false;
  batch.pending_bytes = 0;
  batch.stats.elapsed_ms = elapsed_ms_between(batch.started, GrpcBatch::Clock::now());
  emit(batch, GrpcMessagesEvent{std::exchange(batch.entries, {}), batch.stats});
}

void push_grpc_message(GrpcBatch& batch, GrpcDirection direction, bool end_of_stream, std::string_view bytes,
                       std::optional<std::string> note) {
  const auto now = GrpcBatch::Clock::now();
  const double delta_ms = batch.last ? elapsed_ms_between(*batch.last, now) : 0.0;
  batch.last = now;
  GrpcStreamMessage record;
  record.seq = ++batch.seq;
  batch.pending = true;
  record.direction = direction;
  if (end_of_stream) {
    record.kind = GrpcEntryKind::EndOfStream;
  } else {
    const bool sent = direction == GrpcDirection::Sent;
    if (sent) {
      ++batch.stats.sent_messages;
      batch.stats.sent_bytes += bytes.size();
    } else {
      ++batch.stats.received_messages;
      batch.stats.received_bytes += bytes.size();
    }
    const google::protobuf::Descriptor* type = sent ? batch.input_type : batch.output_type;
    std::shared_ptr<GrpcMessageDecoder>& decoder = sent ? batch.sent_decoder : batch.received_decoder;
    if (type && !decoder) decoder = std::make_shared<GrpcMessageDecoder>(*type);
    auto json = type ? decoder->decode(bytes)
                     : std::expected<std::string, std::string>(std::unexpected("Could not decode the message: no type"));
    if (json) {
      if (json->size() > kGrpcMaxJsonBytes) {
        json->resize(utf8_prefix(*json, kGrpcMaxJsonBytes).size());
        record.json_truncated = true;
      }
      record.json = std::move(*json);
    } else {
      record.decode_error = std::move(json).error();
      record.hex = spaced_hex(bytes, kKeptHexBytes);
    }
    record.size = clipped_size(bytes.size());
  }
  const std::uint64_t weight = record.json.size() + record.hex.size();
  // The totals above already count this record, so a flush here reports it while the
  // record itself opens the next batch.
  if (batch.entries.size() >= kGrpcBatchMaxEntries || batch.pending_bytes + weight > kGrpcBatchMaxPendingBytes) {
    flush_grpc_batch(batch);
    batch.pending = true;
  }
  batch.pending_bytes += weight;
  record.at_ms = unix_now_ms();
  record.elapsed_ms = elapsed_ms_between(batch.started, now);
  record.delta_ms = delta_ms;
  record.note = std::move(note);
  batch.entries.push_back(std::move(record));
}

void send_grpc_headers(GrpcBatch& batch, std::vector<KeyValueRow> metadata) {
  flush_grpc_batch(batch);
  emit(batch, GrpcHeadersEvent{std::move(metadata), unix_now_ms()});
}

void close_grpc_batch(GrpcBatch& batch, GrpcStatusInfo status, std::vector<KeyValueRow> trailers) {
  flush_grpc_batch(batch);
  batch.stats.elapsed_ms = elapsed_ms_between(batch.started, GrpcBatch::Clock::now());
  emit(batch, GrpcClosedEvent{std::move(status), std::move(trailers), batch.stats});
}

}  // namespace corvanite
