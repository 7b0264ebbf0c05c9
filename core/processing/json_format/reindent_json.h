#pragma once
// Lays a JSON body out with two-space indentation without parsing it, so `{{templates}}`
// in value positions and `//` line comments survive, then tells whether the body, each
// template standing for a value, is valid JSON.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/processing/json_format/formatted_body.h"

namespace corvanite {

//! A layout this size is always kept, however many times its input it is: compact JSON
//! with short values grows by a line break and two spaces a level at every comma, so an
//! ordinary 40 KB body of numbers ten levels deep lays out in about 480 KB. Measured on the
//! tests' build (-Og): 712 KB of such a body laid out to 8 MiB took 633 ms, against 588 ms
//! for the same walk that gives it back unlaid (the walk over the input costs the time,
//! the layout little more). What the bound holds back is memory: the layout, the reply's
//! JSON text of it and the editor's copy each take about its size, some 24 MiB here.
inline constexpr std::size_t kLayoutAlwaysKeptBytes = 8u << 20;
//! Past kLayoutAlwaysKeptBytes, how many times its input's size a layout may take before
//! the body comes back as written. Ordinary bodies lay out within about 2.5 times their
//! size (minified API answers, collections nested a few levels deep); valid JSON at the
//! nesting bound grows about 130 times and a run of commas 258 times, which would make a
//! 16 MiB paste a layout of 2 to 4 GiB.
inline constexpr std::size_t kMaxLayoutGrowth = 8;

//! The most bytes the layout of an input of `input_bytes` may take.
constexpr std::size_t layout_budget(std::size_t input_bytes) {
  return std::max(kLayoutAlwaysKeptBytes, input_bytes * kMaxLayoutGrowth);
}

//! Never fails: invalid JSON is laid out all the same and reported in the result, a body
//! whose brackets nest deeper than kMaxJsonNesting (json_nesting.h) or never close
//! included. A body, valid or not, whose layout would pass its layout_budget, which no
//! ordinary body comes near, comes back as written: a valid one then says so in `error`
//! (layout_left_out_text).
FormattedBody reindent_json_text(std::string_view text);

//! Why a valid body came back as written: "The layout would take more than {budget} KB,
//! the most a body of {input} KB is laid out in; the body is left as written".
std::string layout_left_out_text(std::size_t input_bytes);

//! `reindent_json_text(text).valid_json`, found without laying the body out; a body that
//! nests too deep is refused at the bracket that opens past the bound.
bool is_valid_json_body(std::string_view text);

}  // namespace corvanite
