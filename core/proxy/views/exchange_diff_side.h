#pragma once
// A captured exchange as one side of a response comparison: its response's status, heads
// and body (its content coding undone), labelled by its number, method and URL.

#include <string_view>

#include "core/error.h"
#include "core/processing/diff/diff_types.h"

namespace corvanite {

struct ProxyServer;

//! The side of `exchange_id`; `label` trimmed, or "#<seq> <METHOD> <url>" when blank.
//! Fails with NotFound for an exchange no longer stored and InvalidConfig for a tunnel,
//! whose response was never seen. Blocking: decoding a body is CPU work for the pool.
Result<DiffSide> proxy_exchange_diff_side(ProxyServer& server, std::string_view exchange_id, std::string_view label);

}  // namespace corvanite
