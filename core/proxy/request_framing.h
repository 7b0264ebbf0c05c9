#pragma once
// The framing of a request body that the proxy passes on: a body the origin could
// delimit otherwise than the proxy did (a Content-Length given twice or as a list, a
// transfer coding besides or instead of "chunked") is refused rather than forwarded
// changed, since the proxy frames every body anew and would hide that difference from
// the origin.

#include <optional>
#include <string_view>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

namespace corvanite {

inline constexpr std::string_view kSeveralContentLengthsText =
    "Corvanite proxy: the request's Content-Length is not a single number";
inline constexpr std::string_view kUnknownTransferCodingText =
    "Corvanite proxy: the request's Transfer-Encoding is not chunked alone";

//! The failure of a request whose chunked body does not read as chunked (a chunk size
//! that is no hexadecimal number, a chunk longer than its size, a bad trailer field): the
//! client's fault, which it is told with 400 and "Corvanite proxy: " before this text,
//! and the exchange's error.
inline constexpr std::string_view kMalformedChunkedBodyText = "the request's chunked body is malformed";

//! Whether the error of a read of a request body is its bytes that do not parse (rather
//! than a connection that ended or a wait that timed out).
bool is_malformed_body_error(const boost::system::error_code& error);

//! The 400 text for a request whose body framing the proxy does not pass on: more than
//! one Content-Length field, or one that is not digits alone ("4, 4"); Transfer-Encoding
//! fields whose codings are not exactly "chunked" ("gzip, chunked", "xchunked"). None
//! when the framing may pass.
std::optional<std::string_view> unforwardable_framing(const boost::beast::http::request_header<>& head);

}  // namespace corvanite
