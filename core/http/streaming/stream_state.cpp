#include "core/http/streaming/stream_state.h"

#include <algorithm>
#include <limits>

#include "core/http/streaming/event_data.h"

namespace corvanite {

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) {
  if (d < Clock::duration::zero()) return 0;
  return std::chrono::duration<double, std::milli>(d).count();
}

double wall_clock_ms() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1000.0;
}

std::uint32_t saturate_u32(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

//! A sink that cannot deliver never changes the stream.
void deliver(const StreamState& state, const StreamMessage& message) {
  if (!state.sink) return;
  try {
    state.sink(message);
  } catch (...) {
  }
}

void push_text_event(StreamState& state, StreamEventKind kind, std::string name, std::uint64_t bytes,
                     std::string_view source) {
  StreamEvent event = new_stream_event(state, kind, std::move(name), bytes);
  CappedData capped = cap_event_data(source);
  event.data = std::move(capped.text);
  event.data_truncated = capped.truncated;
  event.is_json = data_is_json(event.data, event.data_truncated);
  stream_batch_push(state, std::move(event));
}

}  // namespace

StreamState build_stream_opened(StreamSink sink, StreamMode mode, const StreamHead& head) {
  static const StreamHeaders kNoHeaders;
  const StreamHeaders& headers = head.headers ? *head.headers : kNoHeaders;
  StreamOpened opened;
  opened.mode = mode;
  opened.status_code = head.status;
  opened.content_type = visible_ascii_value(find_stream_header(headers, "content-type")).value_or("");
  opened.content_length = stream_content_length(headers);
  opened.content_encoding = visible_ascii_value(find_stream_header(headers, "content-encoding"));
  opened.http_version = std::string(head.http_version);
  opened.at_ms = wall_clock_ms();
  LiveDecoderChoice choice = choose_live_decoder(opened.content_encoding);
  opened.note = choice.note;

  StreamState state;
  state.mode = mode;
  state.sink = std::move(sink);
  state.progress.total_bytes = opened.content_length;
  if (choice.decoder) state.decoder = StreamDecoder::create(*choice.decoder);
  state.opened_at = head.opened_at;
  state.speed_samples.emplace_back(head.opened_at, 0);
  deliver(state, opened);
  return state;
}

StreamEvent new_stream_event(StreamState& state, StreamEventKind kind, std::string name, std::uint64_t bytes) {
  const auto now = Clock::now();
  StreamEvent event;
  event.seq = ++state.seq;
  event.kind = kind;
  event.at_ms = wall_clock_ms();
  event.elapsed_ms = millis(now - state.opened_at);
  event.delta_ms = millis(now - state.last_event_at.value_or(state.opened_at));
  event.bytes = saturate_u32(bytes);
  event.event = std::move(name);
  state.last_event_at = now;
  return event;
}

void stream_batch_push(StreamState& state, StreamEvent event) {
  ++state.progress.events;
  state.pending = true;
  const std::uint64_t size = event.data.size();
  if (state.batch.size() < kMaxBatchEvents && state.batch_data_bytes + size <= kMaxBatchDataBytes) {
    state.batch_data_bytes += size;
    state.batch.push_back(std::move(event));
  } else {
    ++state.progress.events_dropped;
  }
}

std::optional<Clock::time_point> stream_flush_due_at(const StreamState& state) {
  if (!state.pending) return std::nullopt;
  if (!state.last_batch_at) return state.opened_at;  // at once
  return *state.last_batch_at + kBatchInterval;
}

void stream_flush_if_due(StreamState& state, bool force, Clock::time_point now) {
  if (!state.pending) return;
  if (!force && state.last_batch_at && now - *state.last_batch_at < kBatchInterval) return;
  StreamProgress& p = state.progress;
  const double elapsed_s = std::max(0.0, std::chrono::duration<double>(now - state.opened_at).count());
  p.elapsed_ms = elapsed_s * 1000.0;
  p.percent.reset();
  if (p.total_bytes && *p.total_bytes != 0) {
    p.percent = std::min(100.0, static_cast<double>(p.wire_bytes) / static_cast<double>(*p.total_bytes) * 100.0);
  }
  p.avg_bps = elapsed_s > 0 ? static_cast<double>(p.wire_bytes) / elapsed_s : 0.0;
  // The speed covers about the last second: old samples go while two newer remain.
  state.speed_samples.emplace_back(now, p.wire_bytes);
  while (state.speed_samples.size() > 2 && now - state.speed_samples[1].first > std::chrono::seconds(1)) {
    state.speed_samples.pop_front();
  }
  const auto& [oldest_at, oldest_bytes] = state.speed_samples.front();
  const double window_s = std::chrono::duration<double>(now - oldest_at).count();
  p.speed_bps = window_s > 0 ? static_cast<double>(p.wire_bytes - oldest_bytes) / window_s : 0.0;

  StreamBatch batch;
  batch.events = std::move(state.batch);
  batch.progress = p;
  state.batch.clear();
  state.batch_data_bytes = 0;
  state.pending = false;
  state.last_batch_at = now;
  deliver(state, batch);
}

void stream_feed_bytes(StreamState& state, std::string_view piece, bool final) {
  switch (state.mode) {
    case StreamMode::Sse: {
      std::vector<SseEvent> events;
      state.sse.feed(piece, final, events);
      for (SseEvent& sse : events) {
        StreamEvent event = new_stream_event(state, StreamEventKind::Sse, std::move(sse.event), sse.bytes);
        event.id = std::move(sse.id);
        event.retry_ms = sse.retry;
        CappedData capped = cap_event_data(sse.data);
        event.data = std::move(capped.text);
        event.data_truncated = capped.truncated;
        event.is_json = data_is_json(event.data, event.data_truncated);
        stream_batch_push(state, std::move(event));
      }
      break;
    }
    case StreamMode::Ndjson: {
      std::vector<std::string> lines;
      state.ndjson.feed(piece, final, lines);
      for (const std::string& line : lines) {
        push_text_event(state, StreamEventKind::Line, "line", static_cast<std::uint64_t>(line.size()) + 1, line);
      }
      break;
    }
    case StreamMode::Chunked: {
      if (piece.empty()) break;
      if (chunk_is_binary(piece)) {
        StreamEvent event = new_stream_event(state, StreamEventKind::Chunk, "chunk", piece.size());
        event.is_binary = true;
        event.hex = chunk_hex_preview(piece);
        stream_batch_push(state, std::move(event));
      } else {
        StreamEvent event = new_stream_event(state, StreamEventKind::Chunk, "chunk", piece.size());
        CappedData capped = cap_event_data(piece);
        event.data = std::move(capped.text);
        event.data_truncated = capped.truncated;
        event.is_json = data_is_json(event.data, event.data_truncated);
        event.hex = chunk_hex_preview(piece);
        stream_batch_push(state, std::move(event));
      }
      break;
    }
    case StreamMode::Download:
      break;  // progress only
  }
}

void send_stream_closed(StreamState& state, StreamCloseReason reason, std::string message) {
  if (state.closed) return;
  state.closed = true;
  deliver(state, StreamClosed{reason, std::move(message), state.progress});
}

}  // namespace corvanite
