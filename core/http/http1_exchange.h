#pragma once
// The HTTP/1.1 stretch of a hop over a connected socket (internal to the hop).

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "core/error.h"
#include "core/http/hop_types.h"

namespace corvanite {

class HopStream;

struct ExchangeTarget {
  std::string host;  //!< without brackets
  std::uint16_t port = 0;
};

//! A plain request through an HTTP proxy: absolute-form target and its credentials.
struct ProxyForward {
  std::optional<std::string> proxy_authorization;
};

//! Write, first-byte and download durations from the capture's time marks, bounded by
//! the hop's own instants (request handed over, head received, reading ended).
void fill_http1_phase_timings(TimingWaterfall& timing, const WireCaptureContent& capture,
                              std::chrono::steady_clock::time_point sent_at,
                              std::chrono::steady_clock::time_point head_at,
                              std::chrono::steady_clock::time_point end_at);

//! Sends the request and reads the response; `response` arrives with the set-up fields
//! (dns, timing so far, warnings) filled and leaves complete.
boost::asio::awaitable<Result<HopResponse>> run_http1_exchange(HopStream stream, const HopRequest& request,
                                                               ExchangeTarget target, HopResponse response,
                                                               std::optional<ProxyForward> forward = std::nullopt);

}  // namespace corvanite
