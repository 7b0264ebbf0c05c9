#pragma once
// Header rows of a mock server's answers: the CORS rows every answer of a server with
// CORS on carries (and its preflight answers), and the appending of rendered rows to an
// outgoing answer, which leaves out, without a word, a row that would break the head.

#include <cstddef>
#include <optional>
#include <string>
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

//! The name of the first row append_header_rows keeps whose name or value is longer than
//! an answer's head may carry (answer_field_fits), or none.
std::optional<std::string_view> first_overlong_header_row(const VariablePairs& rows);

//! The head of an answer with `status`, `rows` (appended as append_header_rows does), a
//! Date, the connection's keep-alive and a Content-Length of `body_bytes`, written into
//! `out` byte for byte as the HTTP library would write that answer (each value without
//! spaces and tabs at its ends, as the library keeps it), without building it:
//! for a status of 200 or more other than 204, 205 and 304, whose kept rows name none of
//! Date, Content-Length, Transfer-Encoding and Connection, and that repeat a name only
//! right after its row (the library writes a name's rows together). False (and `out`
//! left as it is) for any other answer: the library then builds it. `version` is 10 or 11.
bool write_plain_answer_head(unsigned status, unsigned version, bool keep_alive, const VariablePairs& rows,
                             std::size_t body_bytes, std::string& out);

//! The lines the head above writes for `rows`, made once for rows that do not change;
//! nothing when an answer with these rows is not written that way.
std::optional<std::string> plain_head_rows(const VariablePairs& rows);

//! The head above with the rows' lines made by plain_head_rows.
bool write_plain_answer_head(unsigned status, unsigned version, bool keep_alive, std::string_view row_lines,
                             std::size_t body_bytes, std::string& out);

}  // namespace corvanite
