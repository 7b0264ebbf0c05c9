#pragma once
// A saved request's latest recorded response (one `chain_responses` row) as read back,
// and the one value a chained reference takes out of it: a JSONPath's first match in the
// body, a response header or a cookie the response set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/chaining/chain_refs.h"
#include "core/error.h"
#include "core/http/stored_result.h"
#include "core/models/rows.h"

namespace corvanite {

struct Storage;
struct CollectionStore;

struct RecordedResponse {
  std::string request_id;
  std::string recorded_at;  //!< RFC 3339 as stored, not checked
  std::uint16_t status_code = 0;
  std::vector<KeyValueRow> headers;                          //!< response order
  std::vector<std::pair<std::string, std::string>> cookies;  //!< (name, value), in the order set
  std::string body;                                          //!< empty when it was not kept
  bool body_dropped = false;  //!< the body was over 16 MiB and was not kept
};

//! The latest response of the request `request_id` of the collection `collection_id`, none
//! when it was never recorded there: the one of its sends (or of an entry kept aside at the
//! last stop) that waits for the database when one does (WaitingLatestResponses: another
//! program holds the database, and this is the newest answer), else its row. A row kept
//! before latest responses were kept per collection (its collection '') stands in for it
//! only while `earlier_row_usable` (earlier_response_row_usable). Every reader of latest
//! responses reads them here. A poisoned lock gives Internal, a database failure
//! StorageError, a waiting body file that is not the one named SerializationError; a
//! header or cookie column that does not decode reads as an empty list.
Result<std::optional<RecordedResponse>> load_chain_response(const Storage& storage, std::string_view collection_id,
                                                            std::string_view request_id, bool earlier_row_usable);

//! Whether a latest response kept before they were kept per collection may stand for the
//! request `request_id`: only while one registered collection at most holds that id, so
//! that one collection never reads another's answer.
bool earlier_response_row_usable(const CollectionStore* store, std::string_view request_id);

//! The latest response a reference to `request_id` reads from a request of
//! `own_collection`: that of the request the id names from there (chain_reach.h); none when
//! it was never recorded. An id two files of `own_collection` hold, nothing telling which
//! keeps it, is refused (refuse_shared_request_id). Another collection's request the user
//! has not allowed `own_collection` to read is refused with chain_outside_error, and nothing
//! is read.
Result<std::optional<RecordedResponse>> load_referenced_response(const Storage& storage, const CollectionStore* store,
                                                                 const std::optional<std::string>& own_collection,
                                                                 std::string_view request_id);

//! The response a send has just recorded (or whose row still waits for the database) as
//! load_chain_response reads its row back once written: the same columns
//! (chain_response_columns), decoded the same way, without the database. For the value
//! of an upstream request just sent, which must be its answer, not an older row.
Result<RecordedResponse> recorded_response_of(std::string request_id, std::uint16_t status_code,
                                              const StoredResponse& stored, std::string recorded_at);

//! A JSONPath written without its root as the evaluator reads it: "$..." unchanged,
//! "[0].id" as "$[0].id", anything else (the empty text too) behind "$.".
std::string normalize_chain_path(std::string_view path);

//! The value for `source` and `path`: a header's value (name trimmed, ASCII case folded,
//! first row wins, `enabled` ignored), a cookie's value (trimmed name, exact case, first
//! set wins), or the first match of the JSONPath in the body: a string unquoted, any other
//! value as compact JSON in the response's member order.
Result<std::string> extract_chain_value(const RecordedResponse& response, ChainSource source, std::string_view path);

//! Whole seconds from `recorded_at` to now, 0 when it lies ahead, the largest value when
//! it is not RFC 3339.
std::uint64_t recorded_age_secs(std::string_view recorded_at);

}  // namespace corvanite
