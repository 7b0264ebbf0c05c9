/*
 * Turns a gRPC call's traffic into the events its channel carries, and describes those events for
 * JSON. Pushing, flushing, sending headers and closing share one GrpcBatch, which holds the
 * waiting records, totals, clock marks and decoders. A push appends one record, a flush moves the
 * gathered records into one event, and the headers and closed events flush first so that they
 * never overtake earlier records. Nothing here locks, so a batch must be used from one task at a
 * time, with the close last.
 */
#include "core/protocols/grpc/call/call_events.h"

#include <google/protobuf/descriptor.h>

#include <utility>

#include "core/protocols/grpc/json/message_decode.h"
#include "core/protocols/live/entry_batch.h"
#include "core/reader/union_table.h"
#include "core/util/utf8.h"

namespace corvanite {

using reader::Presence;

// Both tables have static storage, so the returned reference stays valid for the life of the
// program.
const reader::RecordSpec<GrpcErrorDetail>& describe_record(reader::tag<GrpcErrorDetail>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcErrorDetail, type_url),
      CORV_FIELD(GrpcErrorDetail, json, Presence::Defaulted, "Decoded when the type is in the loaded descriptors."),
      CORV_FIELD(GrpcErrorDetail, size),
  };
  static constexpr reader::RecordSpec<GrpcErrorDetail> kSpec{
      "GrpcErrorDetail", kFields, "One entry of `grpc-status-details-bin` (`google.rpc.Status.details`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcErrorDetail)

const reader::RecordSpec<GrpcStatusInfo>& describe_record(reader::tag<GrpcStatusInfo>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcStatusInfo, code, Presence::Defaulted, "`0` OK, `3` INVALID_ARGUMENT, `14` UNAVAILABLE, ..."),
      CORV_FIELD(GrpcStatusInfo, name, Presence::Defaulted, "`OK`, `INVALID_ARGUMENT`, ..."),
      CORV_FIELD(GrpcStatusInfo, message),
      CORV_FIELD(GrpcStatusInfo, details),
      CORV_FIELD(GrpcStatusInfo, local, Presence::Defaulted,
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
      CORV_FIELD(GrpcStreamMessage, seq, Presence::Defaulted, "1-based, counting both directions."),
      CORV_FIELD(GrpcStreamMessage, direction),
      CORV_FIELD(GrpcStreamMessage, kind),
      CORV_FIELD(GrpcStreamMessage, at_ms, Presence::Defaulted, "Unix epoch milliseconds."),
      CORV_FIELD(GrpcStreamMessage, elapsed_ms, Presence::Defaulted, "Milliseconds since the call started."),
      CORV_FIELD(GrpcStreamMessage, delta_ms, Presence::Defaulted,
                 "Milliseconds since the previous message (either direction)."),
      CORV_FIELD(GrpcStreamMessage, size, Presence::Defaulted, "Exact protobuf size in bytes."),
      CORV_FIELD(GrpcStreamMessage, json, Presence::Defaulted, "The message as pretty JSON (first 1 MB)."),
      CORV_FIELD(GrpcStreamMessage, json_truncated),
      CORV_FIELD(GrpcStreamMessage, decode_error, Presence::Defaulted, "Set when the bytes could not be decoded with the method's output type."),
      CORV_FIELD(GrpcStreamMessage, hex, Presence::Defaulted, "First 4 KB as hex, only when decoding failed."),
      CORV_FIELD(GrpcStreamMessage, note),
  };
  static constexpr reader::RecordSpec<GrpcStreamMessage> kSpec{"GrpcStreamMessage", kFields,
                                                               "One message sent or received."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcStreamMessage)

const reader::RecordSpec<GrpcStats>& describe_record(reader::tag<GrpcStats>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcStats, sent_messages),
      CORV_FIELD(GrpcStats, received_messages),
      CORV_FIELD(GrpcStats, sent_bytes),
      CORV_FIELD(GrpcStats, received_bytes),
      CORV_FIELD(GrpcStats, elapsed_ms),
  };
  static constexpr reader::RecordSpec<GrpcStats> kSpec{"GrpcStats", kFields, "Running totals of a call."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcStats)

const reader::RecordSpec<GrpcHeadersEvent>& describe_record(reader::tag<GrpcHeadersEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcHeadersEvent, metadata),
      CORV_FIELD(GrpcHeadersEvent, at_ms),
  };
  static constexpr reader::RecordSpec<GrpcHeadersEvent> kSpec{"GrpcHeadersEvent", kFields,
                                                              "Response headers (initial metadata)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcHeadersEvent)

const reader::RecordSpec<GrpcMessagesEvent>& describe_record(reader::tag<GrpcMessagesEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcMessagesEvent, messages),
      CORV_FIELD(GrpcMessagesEvent, stats),
  };
  static constexpr reader::RecordSpec<GrpcMessagesEvent> kSpec{"GrpcMessagesEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcMessagesEvent)

const reader::RecordSpec<GrpcClosedEvent>& describe_record(reader::tag<GrpcClosedEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcClosedEvent, status),
      CORV_FIELD(GrpcClosedEvent, trailers, Presence::Defaulted,
                 "Trailing metadata (or the metadata of a trailers-only error)."),
      CORV_FIELD(GrpcClosedEvent, stats),
  };
  static constexpr reader::RecordSpec<GrpcClosedEvent> kSpec{"GrpcClosedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcClosedEvent)

namespace {

//! The `type` of each event, in the order of GrpcEvent's alternatives.
inline constexpr std::array<std::string_view, 3> kGrpcEventTypes{"headers", "messages", "closed"};

}  // namespace

// Names match the variant by position: index 1 is both GrpcMessagesEvent and "messages". Moving or
// adding an alternative needs the same change in kGrpcEventTypes.
const reader::UnionSpec<GrpcEvent>& describe_union(reader::tag<GrpcEvent>) {
  static constexpr reader::UnionSpec<GrpcEvent> kSpec{"GrpcEvent", "type", kGrpcEventTypes,
      "Events of a call, in order: `headers` (if the server sent any), `messages` ..., then one\n`closed`."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(GrpcEvent)

std::string grpc_event_json(const GrpcEvent& event) {
  constexpr std::size_t kBase = 128;
  // For a headers or closed event get_if gives null, and the size hint stays at the base of 128.
  const auto* batch = std::get_if<GrpcMessagesEvent>(&event);
  // One allocation for most batches.
  const std::size_t hint = !batch ? kBase : reader::batch_size_hint(kBase, batch->messages, [](const auto& message) {
    return message.json.size() + message.hex.size();
  });
  return reader::union_json_text(event, hint);
}

// The call's clock starts here, through the default of `started`. Either type may be null; its
// messages are then recorded as hex with a decode error.
GrpcBatch::GrpcBatch(GrpcEventSink sink, const google::protobuf::Descriptor* input,
                     const google::protobuf::Descriptor* output)
    : channel(std::move(sink)), input_type(input), output_type(output) {}

namespace {

void emit(GrpcBatch& batch, GrpcEvent event) {
  // Calling an empty std::function throws, so without a sink the event is dropped while numbering
  // and totals go on.
  if (batch.channel) batch.channel(std::move(event));
}

}  // namespace

void flush_grpc_batch(GrpcBatch& batch) {
  // A tick with nothing new ends here, so an idle call sends no empty messages events.
  if (!batch.pending) return;
  batch.pending = false;
  batch.pending_bytes = 0;
  batch.stats.elapsed_ms = elapsed_ms_between(batch.started, GrpcBatch::Clock::now());
  // The exchange hands the records over and leaves `entries` empty for the next batch; the totals
  // are copied, since they run on to the end of the call.
  emit(batch, GrpcMessagesEvent{std::exchange(batch.entries, {}), batch.stats});
}

void push_grpc_message(GrpcBatch& batch, GrpcDirection direction, bool end_of_stream, std::string_view bytes,
                       std::optional<std::string> note) {
  const auto now = GrpcBatch::Clock::now();
  // The first record has no predecessor and gets 0. Records at 10 ms and 25 ms give 15 for the
  // second, whichever directions they had.
  const double delta_ms = batch.last ? elapsed_ms_between(*batch.last, now) : 0.0;
  batch.last = now;
  GrpcStreamMessage record;
  record.seq = ++batch.seq;
  batch.pending = true;
  record.direction = direction;
  if (end_of_stream) {
    // A half-close takes a number and moves `last` like a message, but adds nothing to the totals
    // and has no text, so its weight below is 0.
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
    // Bound by reference so that a decoder made just below is kept in the batch and serves later
    // messages of that direction.
    std::shared_ptr<GrpcMessageDecoder>& decoder = sent ? batch.sent_decoder : batch.received_decoder;
    if (type && !decoder) decoder = std::make_shared<GrpcMessageDecoder>(*type);
    // A null type may leave the decoder null too, so the type is tested first; a missing type then
    // takes the failed-decode path.
    auto json = type ? decoder->decode(bytes)
                     : std::expected<std::string, std::string>(std::unexpected("Could not decode the message: no type"));
    if (json) {
      if (json->size() > kGrpcMaxJsonBytes) {
        // The cut can land just under the limit: a three-byte character starting at offset 1048575
        // would have only one byte inside 1048576, so the text ends before it.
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
    // With 3.5 MiB pending, a 1 MiB record would make 4.5 MiB, over the limit of 4, so the older
    // records leave first and this one starts a batch of 1 MiB.
    flush_grpc_batch(batch);
    // The flush cleared the flag, yet this record is about to be appended. Left clear, the next
    // tick or the close would return early and leave it unsent.
    batch.pending = true;
  }
  batch.pending_bytes += weight;
  record.at_ms = unix_now_ms();
  // Uses the instant taken on entry, so decoding and flushing time is not counted; at_ms is read
  // after both, from the wall clock.
  record.elapsed_ms = elapsed_ms_between(batch.started, now);
  record.delta_ms = delta_ms;
  record.note = std::move(note);
  batch.entries.push_back(std::move(record));
}

void send_grpc_headers(GrpcBatch& batch, std::vector<KeyValueRow> metadata) {
  // Records made before the headers arrived, such as a request message, go out ahead of them.
  flush_grpc_batch(batch);
  emit(batch, GrpcHeadersEvent{std::move(metadata), unix_now_ms()});
}

void close_grpc_batch(GrpcBatch& batch, GrpcStatusInfo status, std::vector<KeyValueRow> trailers) {
  flush_grpc_batch(batch);
  // Needed again because the flush returns without touching the time when nothing was pending.
  batch.stats.elapsed_ms = elapsed_ms_between(batch.started, GrpcBatch::Clock::now());
  emit(batch, GrpcClosedEvent{std::move(status), std::move(trailers), batch.stats});
}

}  // namespace corvanite
