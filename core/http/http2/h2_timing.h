#pragma once
// The write, first-byte and download phases of an HTTP/2 hop, from the capture's time
// marks: when the request's last frame left and when the response's first HEADERS came.

#include <chrono>
#include <optional>

#include "core/http/hop_types.h"
#include "core/http/wire_capture.h"

namespace corvanite {

struct H2TimingInstants {
  //! The chunk holding the last byte of the first sent DATA or HEADERS frame on stream 1
  //! that ends the stream.
  std::optional<std::chrono::steady_clock::time_point> last_sent;
  //! The chunk holding the first byte of the first received HEADERS frame on stream 1.
  std::optional<std::chrono::steady_clock::time_point> first_received;
};

H2TimingInstants h2_timing_instants(const WireCaptureContent& capture);

//! Fills request_write_us, ttfb_us and content_download_us, bounded by the hop's own
//! instants (request handed over, head received, reading ended).
void fill_http2_phase_timings(TimingWaterfall& timing, const WireCaptureContent& capture,
                              std::chrono::steady_clock::time_point sent_at,
                              std::chrono::steady_clock::time_point head_at,
                              std::chrono::steady_clock::time_point end_at);

}  // namespace corvanite
