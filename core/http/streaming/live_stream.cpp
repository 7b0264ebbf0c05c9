/*
 * Follows one response as a live stream, from its head to its closing message. open decides
 * whether the response streams at all and publishes the kind in the shared control, on_wire_bytes
 * turns each network piece into events, and close picks the reason for the end, flushes and
 * reports it. The control is shared with whoever asks for the stop: stop_live_stream acts only
 * while a live kind is published there, so open sets it and end_reading clears it.
 */
#include "core/http/streaming/live_stream.h"

#include <fmt/format.h>

#include "core/http/stream_control.h"

namespace corvanite {

std::optional<LiveStream> LiveStream::open(const HopRequest& request, std::uint16_t status,
                                           const StreamHeaders& headers, std::string_view http_version,
                                           Clock::time_point head_at) {
  // Both the context and its control may be absent; the stream then runs without a way to be
  // stopped.
  const std::shared_ptr<StreamControl> control = request.context ? request.context->control : nullptr;
  const StreamEligibility facts{static_cast<bool>(request.on_stream), request.method,
                                request.network.follow_redirects, request.digest_challenge_pending, status};
  std::optional<StreamMode> mode;
  if (response_may_stream(facts, headers)) mode = detect_stream_mode(headers);
  if (!mode) {
    // Storing this even when nothing streams makes stop_live_stream return false for this
    // response, whatever the control held before.
    if (control) control->stream_state.store(kNoLiveStream);
    return std::nullopt;
  }
  StreamState state = build_stream_opened(request.on_stream, *mode, StreamHead{status, &headers, http_version, head_at});
  LiveStream live(std::move(state), request.context, request.network.timeout_ms);
  live.control_ = control;
  const bool open_ended = *mode == StreamMode::Sse || *mode == StreamMode::Ndjson;
  if (control) control->stream_state.store(open_ended ? kOpenEndedStream : kFiniteStream);
  if (live.context_) {
    emit_telemetry_event(*live.context_, "Streaming",
                         fmt::format("Live {} stream opened", stream_mode_display_name(*mode)), 0);
  }
  return live;
}

void LiveStream::push_decoder_error(const std::string& reason) {
  StreamEvent event = new_stream_event(state_, StreamEventKind::Chunk, "decoder-error", 0);
  event.data = fmt::format("Live decompression failed ({}); showing raw bytes from here on.", reason);
  stream_batch_push(state_, std::move(event));
}

// wire_bytes counts what came over the network and bytes_received what the events were made from.
// A piece of 1,000 bytes that decodes to 5,000 adds 1,000 and 5,000; if its decoding fails, it
// adds 1,000 to both.
void LiveStream::on_wire_bytes(std::string_view bytes, Clock::time_point now) {
  StreamProgress& progress = state_.progress;
  progress.wire_bytes += bytes.size();
  ++progress.chunks;
  state_.pending = true;
  if (state_.decoder) {
    std::string decoded;
    auto written = state_.decoder->write(bytes, [&decoded](std::string_view out) { decoded.append(out); });
    if (written) {
      progress.bytes_received += decoded.size();
      stream_feed_bytes(state_, decoded, false);
    } else {
      // From here on the events show raw bytes; what was decoded of this piece before
      // the failure is dropped with the decoder, and the whole piece goes on raw.
      state_.decoder.reset();
      // Pushed before the raw bytes are fed, so the notice stands ahead of the events it explains.
      // The error text belongs to the result, not to the decoder just destroyed.
      push_decoder_error(written.error());
    }
  }
  // A second test rather than an else, because the decoder may have been dropped just above and
  // this same piece must then go on raw.
  if (!state_.decoder) {
    progress.bytes_received += bytes.size();
    stream_feed_bytes(state_, bytes, false);
  }
  stream_flush_if_due(state_, false, now);
}

bool LiveStream::stop_requested() const { return control_ && control_->stop_signalled.load(); }

// Detaches the stream from the control, once; later calls do nothing. The reason is copied into
// timed_out_ for close to use, a stop that takes the lock after the waker is removed finds none to
// call, and clearing the state makes further stop requests return false.
void LiveStream::end_reading() {
  if (reading_ended_) return;
  reading_ended_ = true;
  if (!control_) return;
  timed_out_ = shared_state_read(*control_) == StopReason::TimedOut;
  set_stop_waker(*control_, {});
  control_->stream_state.store(kNoLiveStream);
}

std::optional<std::string> LiveStream::close(const LiveStreamEnd& end, std::uint64_t body_bytes_kept,
                                             Clock::time_point end_at) {
  // Must come before the reason is chosen, since it sets timed_out_; it has no effect if the
  // reader already called it.
  end_reading();
  if (state_.closed) return std::nullopt;
  StreamCloseReason reason = StreamCloseReason::Completed;
  // An interruption outranks a read error, and a read error outranks truncation, so a timeout that
  // also broke the read is reported as a timeout. The error text is dereferenced below only for
  // the Error reason, which is chosen here only when that text is present.
  if (end.interrupted) reason = timed_out_ ? StreamCloseReason::TimedOut : StreamCloseReason::Cancelled;
  else if (end.read_error) reason = StreamCloseReason::Error;
  else if (end.truncated) reason = StreamCloseReason::Truncated;

  // A last line or event without its terminator counts only when the body ended
  // normally; it is delivered before the summary so that the summary counts it.
  if (reason == StreamCloseReason::Completed) stream_feed_bytes(state_, {}, true);

  // An end time not later than the opening counts as 0.0 seconds rather than a negative duration.
  const double seconds = end_at > state_.opened_at ? std::chrono::duration<double>(end_at - state_.opened_at).count() : 0.0;
  const std::string summary =
      fmt::format("{} event(s), {} bytes in {:.1f} s", state_.progress.events, state_.progress.bytes_received, seconds);
  std::string message;
  switch (reason) {
    case StreamCloseReason::TimedOut:
      message = fmt::format("Request timeout ({} ms) reached; connection closed after {}", timeout_ms_, summary);
      break;
    case StreamCloseReason::Cancelled: message = fmt::format("Cancelled: connection closed after {}", summary); break;
    case StreamCloseReason::Error: message = fmt::format("{} (after {})", *end.read_error, summary); break;
    case StreamCloseReason::Truncated:
      message = fmt::format("Body limit reached after {}; connection closed", summary);
      break;
    case StreamCloseReason::Completed: message = fmt::format("Stream completed: {}", summary); break;
  }
  // Only endings that cut the response short by a stop or an error give the caller a warning; for
  // a truncated or completed stream the message goes out with the closing event and telemetry
  // alone.
  std::optional<std::string> warning;
  if (reason == StreamCloseReason::TimedOut || reason == StreamCloseReason::Cancelled ||
      reason == StreamCloseReason::Error) {
    warning = fmt::format("{}. The response below holds everything received until then.", message);
  }
  // Marked pending and flushed by force, so that what is still batched is handed over ahead of the
  // closing event.
  state_.pending = true;
  stream_flush_if_due(state_, true, end_at);
  send_stream_closed(state_, reason, message);
  if (context_) emit_telemetry_event(*context_, "Streaming", message, body_bytes_kept);
  return warning;
}

}  // namespace corvanite
