#pragma once
// Turns a request tab's body fields and header rows into what goes on the wire: the body
// bytes with their default content type, and the header pairs. Body files are read
// whole, before any connection is opened, so an unreadable file fails the send early.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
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
#include "core/url/form_urlencoded.h"

namespace corvanite {

class Runtime;

//! Largest request body the engine builds (bodies are held whole in memory): 1 GiB.
//! Body files are measured before they are read, so a larger file is refused at once.
inline constexpr std::uint64_t kMaxRequestBodyBytes = 1'073'741'824;

//! The body of one execution, shared (never copied) by every hop, the signer and the
//! recorded result.
struct RequestBody {
  std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
  //! The default `Content-Type`; the request head sends it only for a non-empty body
  //! and only when no header row names `Content-Type`.
  std::optional<std::string> content_type;
};

//! The body of the enabled URL-encoded rows with a key, as it is sent.
std::string url_encoded_body(const std::vector<KeyValueRow>& rows);

//! The form-data body as it is sent with `boundary`, but for the content of its file
//! parts, which is left out: each keeps its head, with its field and file names.
std::string multipart_body_without_files(const std::vector<FormDataField>& fields, const std::string& boundary);

//! "----CorvaniteFormBoundary" and 32 lower-case hex digits of a fresh random UUID.
std::string new_multipart_boundary();

//! The media type of a file by its extension (ASCII case-insensitive), else
//! "application/octet-stream".
std::string_view mime_type_for_path(std::string_view path);

//! Backslashes doubled, then double quotes escaped, then CR and LF each made one space.
std::string quote_disposition_value(std::string_view text);

//! Every CR and every LF becomes one space (CR LF becomes two).
std::string replace_line_breaks(std::string_view text);

//! The compact JSON payload of a GraphQL body: "query", then "variables" (only when the
//! trimmed variables are not blank), then "operationName" (only when not blank).
Result<std::string> build_graphql_body(const RequestTabState& request);

//! The whole of a regular file of at most `max_bytes` bytes (read_checked_file), or the
//! failure text: the system's "<error text> (os error N)", "it is a FIFO, not a regular
//! file" (also for a directory, a device or a socket), "it is N bytes; request bodies are
//! limited to 1 GiB", or "the read was stopped" when `stop` became true.
std::expected<std::string, std::string> read_body_file(const std::string& path,
                                                       std::uint64_t max_bytes = kMaxRequestBodyBytes,
                                                       const std::atomic<bool>* stop = nullptr);

//! The body by `body_mode`. Blocking: reads the body files one after another, the
//! whole body at most kMaxRequestBodyBytes; stops early when `stop` becomes true.
Result<RequestBody> build_request_body_now(const RequestTabState& request, std::string boundary,
                                           const std::atomic<bool>* stop = nullptr);

//! Whether the body is built at once on the caller's thread (no body files to read, and
//! text small enough that a hand-off would cost more than the work).
bool builds_request_body_at_once(const RequestTabState& request);

//! The same for the send, a form-data body with a new boundary every time: in the
//! runtime's body-file lane when the mode reads files (binary, form data) or the text is
//! large, else at once on the caller's thread (a hand-off would cost more than the work).
//! A timeout or cancel of the send stops the file reads.
boost::asio::awaitable<Result<RequestBody>> build_request_body(Runtime& runtime, RequestTabState request);

//! One header row: nothing for a disabled row or a blank key, else the lower-case name
//! and the trimmed value, or the invalid-name / invalid-value error naming the key as typed.
Result<std::optional<HeaderPair>> header_field_from_row(const KeyValueRow& row);

//! Every row through `header_field_from_row`, in row order; the first error stops it.
Result<std::vector<HeaderPair>> header_pairs_from_rows(const std::vector<KeyValueRow>& rows);

//! Pairs back into enabled rows with empty ids and descriptions.
std::vector<KeyValueRow> rows_from_header_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace corvanite
