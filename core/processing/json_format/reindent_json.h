#pragma once
// Lays a JSON body out with two-space indentation without parsing it, so `{{templates}}`
// in value positions and `//` line comments survive, then tells whether the body, each
// template standing for a value, is valid JSON.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "core/processing/json_format/formatted_body.h"

namespace corvanite {

//! How many times its input's size a layout may take before the body comes back as
//! written. Ordinary bodies lay out within about 2.5 times their size (minified API
//! answers, collections nested a few levels deep). A compact body grows by a line break and
//! two spaces a level at every comma: valid JSON at the nesting bound about 130 times, a
//! run of commas 258 times, which would make a 16 MiB paste a layout of 2 to 4 GiB.
inline constexpr std::size_t kMaxLayoutGrowth = 8;
//! A layout this small is kept however many times its input it is: a short body nested
//! ten deep grows past the multiple and still costs nothing to show.
inline constexpr std::size_t kLayoutAlwaysKeptBytes = 64 * 1024;

//! The most bytes the layout of an input of `input_bytes` may take.
constexpr std::size_t layout_budget(std::size_t input_bytes) {
  return std::max(kLayoutAlwaysKeptBytes, input_bytes * kMaxLayoutGrowth);
}

//! Never fails: invalid JSON is laid out all the same and reported in the result. A body
//! whose brackets nest deeper than kMaxJsonNesting (json_nesting.h) is not valid JSON and
//! comes back as written; so does a body, valid or not, whose layout would pass its
//! layout_budget, which no ordinary body comes near.
FormattedBody reindent_json_text(std::string_view text);

//! `reindent_json_text(text).valid_json`, found without laying the body out; a body that
//! nests too deep is refused at the bracket that opens past the bound.
bool is_valid_json_body(std::string_view text);

}  // namespace corvanite
