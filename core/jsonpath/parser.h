#pragma once
// The RFC 9535 query syntax, with its five function extensions (length, count, match,
// search, value) and their type rules. The whole text must be one query: no white space
// before `$` or after the last segment.

#include <string_view>

#include "core/error.h"
#include "core/jsonpath/query.h"

namespace corvanite::jsonpath {

//! The parsed query, or InvalidConfig with a message that names what is wrong and its
//! byte offset ("expected `]` at 7").
Result<Query> parse_query(std::string_view text);

}  // namespace corvanite::jsonpath
