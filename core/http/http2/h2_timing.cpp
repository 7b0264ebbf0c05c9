/*
 * Finds the chunks of the capture that hold two boundary bytes on stream 1, and cuts the hop into
 * three adjoining phases at the times of those chunks. When a frame or its mark isn't found, the
 * instant measured by the caller stands in for it.
 */
#include "core/http/http2/h2_timing.h"

#include <algorithm>

#include "core/http/http2/frame_log.h"

namespace corvanite {

namespace {

using Clock = std::chrono::steady_clock;

// A mark covers a half-open range: one at offset 100 with length 50 holds byte 149 but not byte
// 150.
std::optional<Clock::time_point> mark_holding(const WireCaptureContent& capture, WireDirection direction,
                                              std::uint64_t byte) {
  for (const auto& mark : capture.marks) {
    if (mark.direction == direction && mark.offset <= byte && byte < mark.offset + mark.length) return mark.at;
  }
  return std::nullopt;
}

}  // namespace

H2TimingInstants h2_timing_instants(const WireCaptureContent& capture) {
  constexpr std::uint8_t kData = 0, kHeaders = 1, kEndStream = 0x1;
  H2TimingInstants out;
  for (const auto& frame : parse_h2_frames(capture.sent, WireDirection::Sent)) {
    if (frame.stream_id == 1 && (frame.type == kData || frame.type == kHeaders) && (frame.flags & kEndStream)) {
      // The 9 is the HTTP/2 frame header, which the length field leaves out: a frame at offset 100
      // with length 20 ends at byte 128.
      const std::uint64_t last_byte = frame.offset + 9 + frame.length - 1;
      out.last_sent = mark_holding(capture, WireDirection::Sent, last_byte);
      break;
    }
  }
  for (const auto& frame : parse_h2_frames(capture.received, WireDirection::Received)) {
    if (frame.stream_id == 1 && frame.type == kHeaders) {
      out.first_received = mark_holding(capture, WireDirection::Received, frame.offset);
      break;
    }
  }
  return out;
}

void fill_http2_phase_timings(TimingWaterfall& timing, const WireCaptureContent& capture, Clock::time_point sent_at,
                              Clock::time_point head_at, Clock::time_point end_at) {
  const H2TimingInstants instants = h2_timing_instants(capture);
  Clock::time_point write_end = instants.last_sent ? std::max(sent_at, *instants.last_sent) : sent_at;
  write_end = std::min(write_end, end_at);
  Clock::time_point first_byte = instants.first_received ? std::max(write_end, *instants.first_received) : head_at;
  first_byte = std::min(first_byte, end_at);
  // With sent_at at 0, last_sent at 300, first_received at 900 and end_at at 1500 microseconds,
  // the phases are 300, 600 and 600.
  timing.request_write_us = micros_between(sent_at, write_end);
  timing.ttfb_us = micros_between(write_end, first_byte);
  timing.content_download_us = micros_between(first_byte, end_at);
}

}  // namespace corvanite
