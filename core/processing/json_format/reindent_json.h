#pragma once
// Lays a JSON body out with two-space indentation without parsing it, so `{{templates}}`
// in value positions and `//` line comments survive, then tells whether the body, each
// template standing for a value, is valid JSON.

#include <string_view>

#include "core/processing/json_format/formatted_body.h"

namespace corvanite {

//! Never fails: invalid JSON is laid out all the same and reported in the result. A body
//! whose brackets nest deeper than kMaxJsonNesting (json_nesting.h) is not valid JSON and
//! comes back as written, so that the layout stays within a fixed multiple of the input.
FormattedBody reindent_json_text(std::string_view text);

//! `reindent_json_text(text).valid_json`, found without laying the body out; a body that
//! nests too deep is refused at the bracket that opens past the bound.
bool is_valid_json_body(std::string_view text);

}  // namespace corvanite
