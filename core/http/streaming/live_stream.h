#pragma once
// What an HTTP exchange (HTTP/1.1 or HTTP/2) calls to show a response live while it
// reads the body: `open` after the response head, `on_wire_bytes` for every data piece
// read (after cutting it to the body limit), `on_flush_timer` when `flush_due_at`
// comes, `stop_requested` to learn of a cancel or time limit, and `close` once when
// reading ends. Plain bytes and head fields only: no transport types.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/hop_types.h"
#include "core/http/streaming/stream_state.h"

namespace corvanite {

struct StreamControl;

//! How reading ended.
struct LiveStreamEnd {
  bool interrupted = false;  //!< the execution asked the stream to stop (cancel or time limit)
  bool truncated = false;    //!< the body passed the in-memory limit
  std::optional<std::string> read_error;  //!< "Response body read failed: ..."
};

class LiveStream {
 public:
  using Clock = std::chrono::steady_clock;

  //! A live stream when the request has a sink and the response qualifies (never for
  //! HEAD, 204/304, a followed redirect, a pending Digest 401, or a body read whole);
  //! sends `opened`, marks the execution as streaming and reports "Streaming". Without
  //! a stream the execution is marked as reading whole.
  static std::optional<LiveStream> open(const HopRequest& request, std::uint16_t status, const StreamHeaders& headers,
                                        std::string_view http_version, Clock::time_point head_at);

  //! One data piece as read from the wire (already cut to what the body keeps).
  void on_wire_bytes(std::string_view bytes, Clock::time_point now = Clock::now());

  //! When a batch is due; none while nothing is pending.
  std::optional<Clock::time_point> flush_due_at() const { return stream_flush_due_at(state_); }
  void on_flush_timer(Clock::time_point now = Clock::now()) { stream_flush_if_due(state_, false, now); }

  //! The execution's stop signal was given (a cancel, or the time limit of a finite stream).
  bool stop_requested() const;
  //! The execution's stop control, for a reader that waits on its waker.
  const std::shared_ptr<StreamControl>& control() const { return control_; }

  //! Ends reading once: takes the stop reason and marks the execution as no longer
  //! streaming (a later cancel then aborts the execution).
  void end_reading();

  //! Closes the stream once (sends the last batch and `closed`, reports "Streaming"),
  //! and returns the warning the result gets for a cancelled, timed-out or failed stream.
  std::optional<std::string> close(const LiveStreamEnd& end, std::uint64_t body_bytes_kept, Clock::time_point end_at);

  const StreamState& state() const { return state_; }

 private:
  LiveStream(StreamState state, std::shared_ptr<TelemetryContext> context, std::uint32_t timeout_ms)
      : state_(std::move(state)), context_(std::move(context)), timeout_ms_(timeout_ms) {}

  void push_decoder_error(const std::string& reason);

  StreamState state_;
  std::shared_ptr<TelemetryContext> context_;
  std::shared_ptr<StreamControl> control_;
  std::uint32_t timeout_ms_ = 0;
  bool reading_ended_ = false;
  bool timed_out_ = false;  //!< the stop reason, taken when reading ended
};

}  // namespace corvanite
