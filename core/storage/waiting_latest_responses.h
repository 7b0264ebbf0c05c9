#pragma once
// The latest responses that are not in the database yet: those of sends whose rows wait for
// the database (another program holds it), and those of entries kept aside at a stop that
// the start could not write back yet. Whoever reads a request's latest response looks here
// first (load_chain_response), so that during a hold a chained value is the newest answer,
// not the row from before it.
//
// Each is in the row's own columns (the header rows and cookies as the row's JSON texts),
// so it reads back as the row will once written. A request may have several waiting (sent
// twice in a hold); the reader takes the newest, as the write will.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/storage/waiting_records.h"

namespace corvanite {

//! What a request's latest response is found under, here as in the database: its
//! collection's id and its own (request ids repeat across collections).
std::string latest_response_key(std::string_view collection_id, std::string_view request_id);

//! One latest response not written yet, as its row will hold it.
struct WaitingLatestResponse {
  std::string collection_id;  //!< '' for an entry kept by a build that kept none
  std::string request_id;
  std::string recorded_at;  //!< when its send was recorded first (RFC 3339)
  std::uint16_t status_code = 0;
  std::string headers_json;
  std::string cookies_json;
  //! The whole body as the send received it (masked), in memory; null when it is in its
  //! body file (an entry kept aside), named by `body_sha256` and `body_size`.
  std::shared_ptr<const std::string> body;
  std::string body_sha256;
  std::uint64_t body_size = 0;
};

//! Listed under latest_response_key of their request (WaitingRecords::add with that key).
using WaitingLatestResponses = WaitingRecords<WaitingLatestResponse>;

//! Lists `response` under its request's key until the mark goes.
WaitingLatestResponses::Mark list_waiting_latest_response(const std::shared_ptr<WaitingLatestResponses>& registry,
                                                          std::shared_ptr<const WaitingLatestResponse> response);

}  // namespace corvanite
