#pragma once
// The HTTP/2 stretch of a hop over a connected stream (internal to the hop).

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/http/hop_types.h"
#include "core/http/http1_exchange.h"

namespace corvanite {

class HopStream;

//! Opens an HTTP/2 connection (prior knowledge, or after ALPN chose "h2"), sends the one
//! request and reads the response; `response` arrives with the set-up fields filled
//! and leaves complete.
boost::asio::awaitable<Result<HopResponse>> run_http2_exchange(HopStream stream, const HopRequest& request,
                                                               ExchangeTarget target, HopResponse response);

}  // namespace corvanite
