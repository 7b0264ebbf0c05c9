#pragma once
// The header rows and timing rows of a comparison, and the ignore suggestions drawn from
// its changes.

#include <string>
#include <string_view>
#include <vector>

#include "core/processing/diff/diff_types.h"

namespace corvanite {

//! Whether `name` matches the glob as a whole: `*` matches any run of characters (none
//! included), every other character only itself. Never a regular expression.
bool header_glob_matches(std::string_view glob, std::string_view name);

//! One row per header name of either side (names trimmed and compared in ASCII lower
//! case, values of one name joined by line feeds), sorted by key, with the counts.
void diff_header_rows(const std::vector<KeyValueRow>& left, const std::vector<KeyValueRow>& right,
                      const std::vector<std::string>& ignore_headers, std::vector<HeaderDiffRow>& rows,
                      DiffCounts& counts);

//! The phase rows when either side has a waterfall, then always "Total".
std::vector<TimingDiffRow> diff_timing_rows(const DiffSideSummary& left, const DiffSideSummary& right);

//! At most 8 ignore paths for modified members whose names look per-request.
std::vector<std::string> suggest_ignore_paths(const std::vector<StructuralChange>& changes,
                                              const std::vector<std::string>& ignore_paths);
//! At most 8 header names of changed, non-ignored rows that look per-request.
std::vector<std::string> suggest_ignore_headers(const std::vector<HeaderDiffRow>& rows);

}  // namespace corvanite
