#pragma once
// The JSON pass of the body toggles: a tolerant scanner (templates where values or keys
// stand, bare words, trailing commas) that checks structure only, and the removals that
// leave valid JSON behind (commas go with their member, emptied containers become {} or []).

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/processing/body_toggles/text_edit.h"

namespace corvanite::body_toggles {

//! The removals of the unticked members, or InvalidConfig "The JSON body is not valid
//! JSON (line L, column C: detail), so unticked keys cannot be removed. ..." for the first
//! problem that stops the scan. Iterative: nesting depth is bounded only by memory.
Result<std::vector<TextEdit>> json_toggle_edits(std::string_view text, const PathSet& paths);

//! Every member of every object and array, in text order (the sites an editor shows).
Result<std::vector<ToggleSite>> json_toggle_sites(std::string_view text);

}  // namespace corvanite::body_toggles
