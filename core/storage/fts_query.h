#pragma once
#include <string>
#include <string_view>

namespace corvanite {

//! The full-text query for what the user typed: every run of letters, numbers and "_"
//! becomes a quoted prefix phrase ("tok"*), joined with " AND ". Nothing typed can add an
//! operator, a column filter or a quote. Empty when the text has no such run.
std::string build_fts_query(std::string_view text);

}  // namespace corvanite
