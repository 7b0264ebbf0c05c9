#pragma once
// Undoes a response's content codings (gzip, deflate, br, zstd, in any stacked order).
// Each step's output is bounded, so a small compressed answer cannot make the engine
// allocate more than the body limit; a failure never fails the request: the caller
// keeps the raw bytes and shows the message as a warning.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/hop_types.h"

namespace corvanite {

using SharedBytes = std::shared_ptr<const std::string>;

//! The decoded body, or the one-line reason it could not be decoded.
using DecodedBody = std::expected<SharedBytes, std::string>;

//! The codings of a `Content-Encoding` value in header order: split at commas, each
//! trimmed of Unicode white space, empty pieces dropped, ASCII lower-cased.
std::vector<std::string> split_content_codings(std::string_view header);

//! Undoes the codings last-listed first. "identity" passes the bytes on; "deflate" is
//! zlib data, and raw DEFLATE data when the zlib decoder refuses it. Each step keeps at
//! most `max_output` bytes and stops there; `cut_at_limit` (when given) tells whether
//! any step was stopped so before its data ended. Errors: "unsupported
//! Content-Encoding '<name>'" and "failed to decode '<name>' body: <decoder text>";
//! nothing decoded survives an error. Blocking (CPU-bound).
DecodedBody decode_content(SharedBytes raw, std::string_view content_encoding,
                           std::uint64_t max_output = kMaxResponseBodyBytes, bool* cut_at_limit = nullptr);

//! `decode_content` on the blocking pool.
boost::asio::awaitable<DecodedBody> read_decoded_body(boost::asio::thread_pool& pool, SharedBytes raw,
                                                      std::string content_encoding,
                                                      std::uint64_t max_output = kMaxResponseBodyBytes,
                                                      bool* cut_at_limit = nullptr);

}  // namespace corvanite
