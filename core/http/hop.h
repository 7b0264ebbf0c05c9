#pragma once
// One HTTP request and its response over one fresh connection: name resolution, TCP
// connect (one address at a time), the HTTP/1.1 exchange with its wire capture, the
// body and the per-phase timings. Nothing is pooled or reused.

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/http/hop_types.h"

namespace corvanite {

class Runtime;

//! Cancelling the wait (or destroying it) releases everything the hop holds.
boost::asio::awaitable<Result<HopResponse>> transport_send_hop(Runtime& runtime, HopRequest request);

}  // namespace corvanite
