#pragma once
// Searching a view's text for a literal or a regular expression, in 8 MiB windows, with
// hits as (row, UTF-16 start column, UTF-16 end column).

#include <string_view>

#include "core/error.h"
#include "core/processing/large_body/view_store.h"

namespace corvanite {

inline constexpr std::size_t kSearchWindowBytes = 8 * 1024 * 1024;
//! Limit on a compiled pattern's memory.
inline constexpr std::int64_t kRegexMemoryBytes = 32 * 1024 * 1024;

Result<ViewSearchResult> search_view_file(const ResponseView& view, std::string_view query, bool is_regex,
                                          bool case_sensitive);

}  // namespace corvanite
