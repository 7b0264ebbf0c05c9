#pragma once
// The one-pass JSON pretty printer of views: tokens copied through as written (nothing
// decoded or re-escaped), two spaces per level, one member or element per line, and the
// multi-line objects and arrays recorded as folds. Expects checked JSON.

#include <string_view>
#include <vector>

#include "core/processing/large_body/view_store.h"
#include "core/processing/large_body/view_writer.h"

namespace corvanite {

//! Writes the pretty text of `json` and appends its folds, in ascending order of start.
//! Stops and returns false once the text would pass `max_bytes`: indentation grows with
//! depth, so a small, deeply nested body would otherwise fill the disk.
bool pretty_print_json_view(std::string_view json, ViewWriter& out, std::vector<ViewFold>& folds,
                            std::uint64_t max_bytes);

}  // namespace corvanite
