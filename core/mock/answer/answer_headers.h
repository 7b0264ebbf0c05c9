#pragma once
// Header rows of a mock server's answers: the CORS rows every answer of a server with
// CORS on carries (and its preflight answers), and the appending of rendered rows to an
// outgoing answer, which leaves out, without a word, a row that would break the head.

#include <string_view>

#include <boost/beast/http/fields.hpp>

#include "core/storage/variable_scopes.h"

namespace corvanite {

//! Access-Control-Allow-Origin (the request's Origin, or "*" when it has none or it is
//! empty), Access-Control-Allow-Methods and Access-Control-Expose-Headers, in that order;
//! then, when the origin is reflected, "Vary: Origin".
VariablePairs cors_header_rows(std::string_view origin);

//! Appends each row in order, its name in lower case, after any earlier value of the same
//! name. A row is left out when its name is not an HTTP token, or when its value holds a
//! byte below 0x20 other than the tab, or 0x7F (a rendered line break, say).
void append_header_rows(boost::beast::http::fields& headers, const VariablePairs& rows);

}  // namespace corvanite
