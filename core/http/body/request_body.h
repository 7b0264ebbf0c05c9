#pragma once
// Turns a request tab's body fields and header rows into what goes on the wire: the body
// bytes with their default content type, and the header pairs. Body files are read
// whole, before any connection is opened, so an unreadable file fails the send early.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/http/hop_types.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"

namespace corvanite {

//! The body of one execution, shared (never copied) by every hop, the signer and the
//! recorded result.
struct RequestBody {
  std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
  //! The default `Content-Type`; the request head sends it only for a non-empty body
  //! and only when no header row names `Content-Type`.
  std::optional<std::string> content_type;
};

//! "----CorvaniteFormBoundary" and 32 lower-case hex digits of a fresh random UUID.
std::string new_multipart_boundary();

//! The media type of a file by its extension (ASCII case-insensitive), else
//! "application/octet-stream".
std::string_view mime_type_for_path(std::string_view path);

//! Backslashes doubled, then double quotes escaped, then CR and LF each made one space.
std::string quote_disposition_value(std::string_view text);

//! Every CR and every LF becomes one space (CR LF becomes two).
std::string replace_line_breaks(std::string_view text);

//! The application/x-www-form-urlencoded byte serializer: letters, digits and `*-._`
//! kept, space to `+`, every other byte `%XX` (upper-case hex).
std::string form_urlencode(std::string_view text);

//! The compact JSON payload of a GraphQL body: "query", then "variables" (only when the
//! trimmed variables are not blank), then "operationName" (only when not blank).
Result<std::string> build_graphql_body(const RequestTabState& request);

//! The whole file, or "<system error text> (os error N)" as the failure text.
std::expected<std::string, std::string> read_body_file(const std::string& path);

//! The body by `body_mode`. Blocking: reads the body files one after another.
Result<RequestBody> build_request_body_now(const RequestTabState& request, std::string boundary);

//! The same for the send, with a new boundary for every call: on the blocking pool when
//! the mode reads files (binary, form data) or the text is large, else at once on the
//! caller's thread (a hand-off to the pool would cost more than the work). `request`
//! must outlive the wait.
boost::asio::awaitable<Result<RequestBody>> build_request_body(boost::asio::thread_pool& pool,
                                                               const RequestTabState& request);

//! One header row: nothing for a disabled row or a blank key, else the lower-case name
//! and the trimmed value, or the invalid-name / invalid-value error naming the key as typed.
Result<std::optional<HeaderPair>> header_field_from_row(const KeyValueRow& row);

//! Every row through `header_field_from_row`, in row order; the first error stops it.
Result<std::vector<HeaderPair>> header_pairs_from_rows(const std::vector<KeyValueRow>& rows);

//! Pairs back into enabled rows with empty ids and descriptions.
std::vector<KeyValueRow> rows_from_header_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace corvanite
