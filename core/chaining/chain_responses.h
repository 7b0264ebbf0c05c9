#pragma once
// The latest response of each saved request, kept in `chain_responses` for the chained
// values of later sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/http/execution_result.h"
#include "core/http/stored_result.h"

namespace corvanite {

struct Storage;

//! Bodies above this size are stored empty with `body_dropped` set (16 MiB).
inline constexpr std::size_t kMaxChainBodyBytes = 16'777'216;

//! Upserts the request's latest response (its id and status from `result`): the header
//! rows, the cookies it set and the body as the stores keep them (`stored`, from the
//! send's StorageMask: what the server answered, a later send chains these values).
//! A failure is returned as an error value (StorageError with SQLite's text; Internal for
//! a poisoned lock) for the caller to try again or tell; recording never fails a send.
Status record_chain_response(const Storage& storage, const HttpExecutionResult& result, const StoredResponse& stored);
//! The same for the response of `request_id` recorded first at `recorded_at` (RFC 3339):
//! a row recorded later already (by that time) is left as it is.
Status record_chain_response(const Storage& storage, const std::string& request_id, std::uint16_t status_code,
                             const StoredResponse& stored, const std::string& recorded_at);

}  // namespace corvanite
