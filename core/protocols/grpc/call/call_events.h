#pragma once
// What a gRPC call shows its tab: every message sent or received as a numbered, timed
// record with its JSON, the running totals, the response headers and the final status,
// as the `GrpcEvent`s of the call's channel; and the batch that collects the records and
// sends them on the call's tick, when it is full, and before the headers and the end.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/models/rows.h"
#include "core/protocols/grpc/wire/status.h"
#include "core/reader/record_reader.h"

namespace google::protobuf {
class Descriptor;
}  // namespace google::protobuf

namespace corvanite {

class GrpcMessageDecoder;

enum class GrpcDirection : std::uint8_t { Sent, Received };
inline constexpr std::array<std::string_view, 2> kGrpcDirectionNames{"sent", "received"};

enum class GrpcEntryKind : std::uint8_t { Message, EndOfStream };
inline constexpr std::array<std::string_view, 2> kGrpcEntryKindNames{"message", "end_of_stream"};
inline constexpr std::array<std::string_view, 2> kGrpcEntryKindDocs{"", "The client finished sending (half-close)."};

constexpr reader::EnumSpec describe_enum(reader::tag<GrpcDirection>) { return {"GrpcDirection", kGrpcDirectionNames}; }
constexpr reader::EnumSpec describe_enum(reader::tag<GrpcEntryKind>) {
  return {"GrpcEntryKind", kGrpcEntryKindNames, {}, kGrpcEntryKindDocs};
}

//! One message sent or received.
struct GrpcStreamMessage {
  std::uint32_t seq = 0;  //!< 1-based, one counter for both directions
  GrpcDirection direction = GrpcDirection::Sent;
  GrpcEntryKind kind = GrpcEntryKind::Message;
  double at_ms = 0;       //!< Unix epoch milliseconds, microseconds as the fraction
  double elapsed_ms = 0;  //!< since the call started
  double delta_ms = 0;    //!< since the previous record of either direction
  std::uint32_t size = 0; //!< protobuf bytes, clipped to u32; 0 for the half-close
  std::string json;       //!< pretty JSON, at most 1 MiB
  bool json_truncated = false;
  std::optional<std::string> decode_error;
  std::string hex;        //!< the first 4 KiB as spaced hex when decoding failed
  std::optional<std::string> note;
  bool operator==(const GrpcStreamMessage&) const = default;
};

//! Running totals of a call.
struct GrpcStats {
  std::uint32_t sent_messages = 0;
  std::uint32_t received_messages = 0;
  std::uint64_t sent_bytes = 0;      //!< protobuf bytes, without the 5-byte prefix
  std::uint64_t received_bytes = 0;
  double elapsed_ms = 0;             //!< from the call's start to the last flush
  bool operator==(const GrpcStats&) const = default;
};

//! The three events of a call's channel, told apart by `type`.
struct GrpcHeadersEvent {
  std::vector<KeyValueRow> metadata;
  double at_ms = 0;
  bool operator==(const GrpcHeadersEvent&) const = default;
};
struct GrpcMessagesEvent {
  std::vector<GrpcStreamMessage> messages;
  GrpcStats stats;
  bool operator==(const GrpcMessagesEvent&) const = default;
};
struct GrpcClosedEvent {
  GrpcStatusInfo status;
  std::vector<KeyValueRow> trailers;
  GrpcStats stats;
};
using GrpcEvent = std::variant<GrpcHeadersEvent, GrpcMessagesEvent, GrpcClosedEvent>;

//! Where a call's events go: the invoke command builds it around its `onEvent` channel. A
//! delivery that fails is dropped without a report; the call goes on.
using GrpcEventSink = std::function<void(GrpcEvent)>;

CORV_DECLARE_RECORD(GrpcErrorDetail);
CORV_DECLARE_RECORD(GrpcStatusInfo);
CORV_DECLARE_RECORD(GrpcStreamMessage);
CORV_DECLARE_RECORD(GrpcStats);
CORV_DECLARE_RECORD(GrpcHeadersEvent);
CORV_DECLARE_RECORD(GrpcMessagesEvent);
CORV_DECLARE_RECORD(GrpcClosedEvent);

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(GrpcEvent);

//! The compact JSON text of one event, as the channel carries it.
std::string grpc_event_json(const GrpcEvent& event);

//! A `messages` event goes out before its batch would hold more records than this...
inline constexpr std::size_t kGrpcBatchMaxEntries = 1000;
//! ...or more JSON and hex text than this (4 MiB).
inline constexpr std::uint64_t kGrpcBatchMaxPendingBytes = 4ull * 1024 * 1024;
//! A record keeps at most this much JSON (1 MiB), cut on a character boundary.
inline constexpr std::size_t kGrpcMaxJsonBytes = 1024 * 1024;

//! The buffer in front of a call's channel, owned by the call task alone.
struct GrpcBatch {
  using Clock = std::chrono::steady_clock;
  GrpcBatch(GrpcEventSink sink, const google::protobuf::Descriptor* input,
            const google::protobuf::Descriptor* output);

  std::vector<GrpcStreamMessage> entries;  //!< not sent yet
  Clock::time_point started = Clock::now();
  std::optional<Clock::time_point> last;   //!< the previous record's instant
  GrpcEventSink channel;
  const google::protobuf::Descriptor* input_type = nullptr;
  const google::protobuf::Descriptor* output_type = nullptr;
  //! The decoders of the two types, made at the first message of each.
  std::shared_ptr<GrpcMessageDecoder> sent_decoder;
  std::shared_ptr<GrpcMessageDecoder> received_decoder;
  std::uint64_t pending_bytes = 0;  //!< JSON and hex text of `entries`
  GrpcStats stats;
  std::uint32_t seq = 0;            //!< the last number given out
  bool pending = false;             //!< records added since the last flush
};

//! Records one message (or, with `end_of_stream`, the client's half-close, which counts
//! nothing), flushing first when the batch is full.
void push_grpc_message(GrpcBatch& batch, GrpcDirection direction, bool end_of_stream, std::string_view bytes,
                       std::optional<std::string> note);

//! Sends the pending records and the totals as one `messages` event; nothing when none are
//! pending.
void flush_grpc_batch(GrpcBatch& batch);

//! Flushes, then sends the `headers` event.
void send_grpc_headers(GrpcBatch& batch, std::vector<KeyValueRow> metadata);

//! Flushes, then sends the one `closed` event with the final totals.
void close_grpc_batch(GrpcBatch& batch, GrpcStatusInfo status, std::vector<KeyValueRow> trailers);

}  // namespace corvanite
