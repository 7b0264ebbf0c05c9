#pragma once
// A query or form text as the rows the inspector and request drafts show.

#include <string_view>
#include <vector>

#include "core/models/rows.h"

namespace corvanite {

//! The application/x-www-form-urlencoded parser of the WHATWG URL standard: one row per
//! non-empty `&` piece, in text order, duplicates kept; `id` and `description` empty and
//! `enabled` true. A leading `?` is part of the first name: callers pass the text after it.
std::vector<KeyValueRow> query_to_key_value_rows(std::string_view text);

}  // namespace corvanite
