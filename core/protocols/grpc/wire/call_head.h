#pragma once
// The header block of a gRPC request: the call's metadata less the keys the protocol
// reserves, `grpc-timeout` for a deadline, then the protocol's own fields.

#include <cstdint>
#include <string>
#include <vector>

#include "core/http/hop_types.h"
#include "core/protocols/grpc/call_request.h"

namespace corvanite {

inline constexpr std::string_view kGrpcAcceptEncoding = "gzip,identity";

//! A deadline in the finest unit (n, u, m, S, M, H) whose value has at most 8 digits:
//! 50 ms gives "50000000n", 5000 ms "5000000u".
std::string grpc_timeout_value(std::uint32_t deadline_ms);

//! The request's header rows (without pseudo-headers): the metadata (binary values in
//! base64 without padding) with `grpc-timeout` at its end when `deadline_ms` is not 0,
//! less te, content-type, grpc-message, grpc-message-type and grpc-status; then te,
//! content-type and grpc-accept-encoding.
std::vector<HeaderPair> grpc_request_headers(const GrpcMetadata& metadata, std::uint32_t deadline_ms);

}  // namespace corvanite
