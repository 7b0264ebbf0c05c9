#pragma once
// Lays a JSON body out with two-space indentation without parsing it, so `{{templates}}`
// in value positions and `//` line comments survive, then tells whether the body, each
// template standing for a value, is valid JSON.

#include <string_view>

#include "core/processing/json_format/formatted_body.h"

namespace corvanite {

//! Never fails: invalid JSON is laid out all the same and reported in the result.
FormattedBody reindent_json_text(std::string_view text);

}  // namespace corvanite
