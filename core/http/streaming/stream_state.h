#pragma once
// The state of one live stream and the steps that run it: opening (the `opened`
// message and the live decoder), making events, batching them within the batch
// limits, sending a batch at most every 50 ms with fresh progress, and cutting body
// pieces into events by mode. Owned by the task that reads the body: no locks.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/streaming/live_decoder.h"
#include "core/http/streaming/ndjson_lines.h"
#include "core/http/streaming/sse_parser.h"
#include "core/http/streaming/stream_mode.h"
#include "core/http/streaming/stream_types.h"
#include "core/runtime/feed_limits.h"

namespace corvanite {

//! A batch holds at most this many events...
inline constexpr std::size_t kMaxBatchEvents = kStreamFeedLimits.max_entries;
//! ... and at most this many bytes of event data.
inline constexpr std::uint64_t kMaxBatchDataBytes = kStreamFeedLimits.max_bytes;
//! Batches leave at most this often (the last one of a stream excepted).
inline constexpr std::chrono::milliseconds kBatchInterval = kStreamFeedLimits.period;

struct StreamState {
  using Clock = std::chrono::steady_clock;

  StreamMode mode = StreamMode::Chunked;
  StreamSink sink;
  StreamProgress progress;  //!< the live counters; timing fields refreshed at each batch
  std::unique_ptr<StreamDecoder> decoder;
  SseParser sse;
  NdjsonLines ndjson;
  std::vector<StreamEvent> batch;
  std::uint64_t batch_data_bytes = 0;
  std::uint32_t seq = 0;
  bool pending = false;  //!< something new (an event or a chunk) since the last batch
  bool closed = false;
  Clock::time_point opened_at{};
  std::optional<Clock::time_point> last_event_at;
  std::optional<Clock::time_point> last_batch_at;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> speed_samples;  //!< (instant, wire bytes)
};

//! What the opening step reads of the response head.
struct StreamHead {
  std::uint16_t status = 0;
  const StreamHeaders* headers = nullptr;
  std::string_view http_version;
  //! When the response head arrived: the origin of every elapsed time of the stream.
  std::chrono::steady_clock::time_point opened_at = std::chrono::steady_clock::now();
};

//! Sends `opened` (with the live decoder's note, if any) and returns the new state.
StreamState build_stream_opened(StreamSink sink, StreamMode mode, const StreamHead& head);

//! An event with its number and timing filled and its content fields empty.
StreamEvent new_stream_event(StreamState& state, StreamEventKind kind, std::string name, std::uint64_t bytes);

//! Counts the event and keeps it for the next batch, or counts it as dropped when the
//! batch is full (2000 events or 2 MiB of data).
void stream_batch_push(StreamState& state, StreamEvent event);

//! Sends the pending batch with fresh progress when something is pending and, unless
//! forced, 50 ms have passed since the last batch (or none was sent yet).
void stream_flush_if_due(StreamState& state, bool force,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

//! When the next batch is due, or none while nothing is pending.
std::optional<std::chrono::steady_clock::time_point> stream_flush_due_at(const StreamState& state);

//! Cuts a piece of (decoded) body into events by the stream's mode and pushes them;
//! `final` delivers what is unfinished at the end of a body that ended normally.
void stream_feed_bytes(StreamState& state, std::string_view piece, bool final);

//! Sends `closed` once, with the progress of the last batch.
void send_stream_closed(StreamState& state, StreamCloseReason reason, std::string message);

}  // namespace corvanite
