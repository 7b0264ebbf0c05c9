#pragma once
// The latest response of each saved request, kept in `chain_responses` for the chained
// values of later sends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/http/stored_result.h"

namespace corvanite {

struct Storage;

//! Bodies above this size are stored empty with `body_dropped` set (16 MiB).
inline constexpr std::size_t kMaxChainBodyBytes = 16'777'216;

//! A latest-response row's columns as they are written: the header rows and the cookies
//! as JSON texts, the body (empty when it was dropped) and whether it was dropped. What
//! reads the row back (load_chain_response) and what reads a response not written yet
//! (recorded_response_of) decode these same texts.
struct ChainResponseColumns {
  std::string headers_json;
  std::string cookies_json;
  std::string_view body;  //!< into the stored copy's bytes
  bool body_dropped = false;
};
Result<ChainResponseColumns> chain_response_columns(const StoredResponse& stored);

//! Whether a response recorded first at `incoming_at` takes the place of the row recorded
//! first at `stored_at` (both RFC 3339), `now` being the clock's time. A time that does
//! not read, or lies ahead of `now` (a clock set back since), counts as older than every
//! other, so that such a row is replaced by the next response rather than kept for
//! ever; between two such times, and between equal ones, the later write wins.
bool replaces_latest_response(std::string_view stored_at, std::string_view incoming_at,
                              std::chrono::system_clock::time_point now);

//! Upserts the latest response of the request `request_id` of the collection
//! `collection_id` (each collection keeps its own: request ids repeat across collections)
//! with `status_code`, recorded first at
//! `recorded_at` (RFC 3339): the header rows, the cookies it set and the body as the
//! stores keep them (`stored`, from the send's StorageMask: what the server answered, a
//! later send chains these values). A row recorded later (replaces_latest_response) is
//! left as it is. A failure is returned as an error value (StorageError with SQLite's
//! text; Internal for a poisoned lock) for the caller to try again or tell; recording
//! never fails a send.
Status record_chain_response(const Storage& storage, const std::string& collection_id, const std::string& request_id,
                             std::uint16_t status_code, const StoredResponse& stored, const std::string& recorded_at);

}  // namespace corvanite
