#pragma once
// The parts of a multipart/form-data body (RFC 7578 over RFC 2046's framing), read in one
// pass over the body as it was captured: each part's facts and a view of its content.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture/webhook_part.h"

namespace corvanite {

//! One part and its whole content.
struct CapturedPart {
  WebhookPart part;
  std::string_view content;  //!< inside the parsed body: valid while the body's buffer lives
};

//! The parts in body order, or why the body cannot be split.
using MultipartParts = std::expected<std::vector<CapturedPart>, std::string>;

//! Splits `body` by the boundary of `content_type`, which must be multipart/form-data with
//! a `boundary` parameter (quoted or not; a repeated one is read as its last writing). A
//! preamble before the first boundary and an epilogue after the closing one are skipped.
//! Each part gets its `name` and `filename` from Content-Disposition (`filename*` in
//! UTF-8 or ISO-8859-1 wins over `filename`), its Content-Type written back canonically
//! (none when the header does not parse), its headers one row per value with the values
//! of one name together, and, when it is text-like (no Content-Type, text/*, a JSON or an
//! XML type) and UTF-8, its text cut on a character boundary at 65,536 bytes.
//! The error texts: "Invalid multipart Content-Type: <reason>", "Malformed multipart
//! body: <reason>" when the next part cannot be read, "Malformed multipart part '<name>':
//! <reason>" when a part's content has no end. A failure gives no parts. No limit applies
//! to the body, a part or the number of parts; the body is read where it is, never copied.
MultipartParts parse_multipart_parts(std::string_view content_type, std::string_view body);

}  // namespace corvanite
