#pragma once
// Compact JSON text of a parsed value: no spaces or line breaks, members in document
// order, a number as its source text when it has one (so values pass through unchanged).

#include <string>

#include "core/reader/value.h"

namespace corvanite::jsonpath {

//! Appends the compact text of `value` to `out`. Strings escape only `"`, `\` and
//! U+0000 to U+001F (`\b \t \n \f \r`, else `\u00xx`).
void append_compact_json(std::string& out, const reader::Value& value);

std::string compact_json(const reader::Value& value);

}  // namespace corvanite::jsonpath
